// Geometry kernel: points, vectors, transforms and the 2-D curves the module
// intersects. Every tolerant comparison takes an AcGeTol, which defaults to
// the process-wide AcGeContext::gTol (equalPoint = equalVector = 1e-10).
//
// Degenerate input never yields NaN or a crash: see each declaration.
#pragma once

#include "host/host_api.h"

class AcGeMatrix3d;
class AcGeVector2d;
class AcGeVector3d;

// Tolerances: two points are equal when their distance is <= equalPoint();
// two vectors are equal when their difference is <= equalVector().
class HOST_API AcGeTol {
 public:
  AcGeTol();  // 1e-12 for both, the platform's default-constructed value
  double equalPoint() const { return mEqualPoint; }
  double equalVector() const { return mEqualVector; }
  void setEqualPoint(double val) { mEqualPoint = val; }
  void setEqualVector(double val) { mEqualVector = val; }

 private:
  double mEqualPoint;
  double mEqualVector;
};

struct HOST_API AcGeContext {
  static AcGeTol gTol;  // 1e-10 for both; modules never change it
};

class HOST_API AcGeVector2d {
 public:
  AcGeVector2d() : x(0.0), y(0.0) {}
  AcGeVector2d(double xx, double yy) : x(xx), y(yy) {}
  static const AcGeVector2d kIdentity;  // (0, 0)
  static const AcGeVector2d kXAxis;
  static const AcGeVector2d kYAxis;

  AcGeVector2d& set(double xx, double yy);
  double length() const;
  double lengthSqrd() const;
  double dotProduct(const AcGeVector2d& v) const;
  // Unit vector; a zero-length vector is returned unchanged (0, 0).
  AcGeVector2d normal(const AcGeTol& tol = AcGeContext::gTol) const;
  AcGeVector2d& normalize(const AcGeTol& tol = AcGeContext::gTol);
  // Counter-clockwise angle from the x axis in [0, 2pi); 0 for a zero vector.
  double angle() const;
  bool isZeroLength(const AcGeTol& tol = AcGeContext::gTol) const;
  bool isParallelTo(const AcGeVector2d& v, const AcGeTol& tol = AcGeContext::gTol) const;
  bool isEqualTo(const AcGeVector2d& v, const AcGeTol& tol = AcGeContext::gTol) const;

  AcGeVector2d operator+(const AcGeVector2d& v) const { return {x + v.x, y + v.y}; }
  AcGeVector2d operator-(const AcGeVector2d& v) const { return {x - v.x, y - v.y}; }
  AcGeVector2d operator-() const { return {-x, -y}; }
  AcGeVector2d operator*(double s) const { return {x * s, y * s}; }
  AcGeVector2d& operator+=(const AcGeVector2d& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  bool operator==(const AcGeVector2d& v) const { return isEqualTo(v); }
  bool operator!=(const AcGeVector2d& v) const { return !isEqualTo(v); }
  double operator[](unsigned i) const { return i == 0 ? x : y; }
  double& operator[](unsigned i) { return i == 0 ? x : y; }

  double x, y;
};

class HOST_API AcGePoint2d {
 public:
  AcGePoint2d() : x(0.0), y(0.0) {}
  AcGePoint2d(double xx, double yy) : x(xx), y(yy) {}
  static const AcGePoint2d kOrigin;

  AcGePoint2d& set(double xx, double yy);
  AcGeVector2d asVector() const { return {x, y}; }
  double distanceTo(const AcGePoint2d& p) const;
  // |this - p| <= tol.equalPoint()
  bool isEqualTo(const AcGePoint2d& p, const AcGeTol& tol = AcGeContext::gTol) const;

  AcGePoint2d operator+(const AcGeVector2d& v) const { return {x + v.x, y + v.y}; }
  AcGePoint2d operator-(const AcGeVector2d& v) const { return {x - v.x, y - v.y}; }
  AcGeVector2d operator-(const AcGePoint2d& p) const { return {x - p.x, y - p.y}; }
  AcGePoint2d& operator+=(const AcGeVector2d& v) {
    x += v.x;
    y += v.y;
    return *this;
  }
  // Equality within AcGeContext::gTol, as on the platform.
  bool operator==(const AcGePoint2d& p) const { return isEqualTo(p); }
  bool operator!=(const AcGePoint2d& p) const { return !isEqualTo(p); }
  double operator[](unsigned i) const { return i == 0 ? x : y; }
  double& operator[](unsigned i) { return i == 0 ? x : y; }

  double x, y;
};

class HOST_API AcGeVector3d {
 public:
  AcGeVector3d() : x(0.0), y(0.0), z(0.0) {}
  AcGeVector3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  static const AcGeVector3d kIdentity;  // (0, 0, 0)
  static const AcGeVector3d kXAxis;
  static const AcGeVector3d kYAxis;
  static const AcGeVector3d kZAxis;

  AcGeVector3d& set(double xx, double yy, double zz);
  double length() const;
  double lengthSqrd() const;
  double dotProduct(const AcGeVector3d& v) const;
  AcGeVector3d crossProduct(const AcGeVector3d& v) const;
  AcGeVector3d normal(const AcGeTol& tol = AcGeContext::gTol) const;  // zero stays zero
  AcGeVector3d& normalize(const AcGeTol& tol = AcGeContext::gTol);
  bool isZeroLength(const AcGeTol& tol = AcGeContext::gTol) const;
  bool isEqualTo(const AcGeVector3d& v, const AcGeTol& tol = AcGeContext::gTol) const;
  // Applies the linear part of the transform (rotation and scale, no translation).
  AcGeVector3d& transformBy(const AcGeMatrix3d& m);

  AcGeVector3d operator+(const AcGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
  AcGeVector3d operator-(const AcGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
  AcGeVector3d operator-() const { return {-x, -y, -z}; }
  AcGeVector3d operator*(double s) const { return {x * s, y * s, z * s}; }
  bool operator==(const AcGeVector3d& v) const { return isEqualTo(v); }
  bool operator!=(const AcGeVector3d& v) const { return !isEqualTo(v); }
  double operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : z); }

  double x, y, z;
};

class HOST_API AcGePoint3d {
 public:
  AcGePoint3d() : x(0.0), y(0.0), z(0.0) {}
  AcGePoint3d(double xx, double yy, double zz) : x(xx), y(yy), z(zz) {}
  static const AcGePoint3d kOrigin;

  AcGePoint3d& set(double xx, double yy, double zz);
  AcGeVector3d asVector() const { return {x, y, z}; }
  double distanceTo(const AcGePoint3d& p) const;
  bool isEqualTo(const AcGePoint3d& p, const AcGeTol& tol = AcGeContext::gTol) const;
  // Applies the whole affine transform in place (the bottom row is taken as
  // 0 0 0 1: there is no projective divide).
  AcGePoint3d& transformBy(const AcGeMatrix3d& m);

  AcGePoint3d operator+(const AcGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
  AcGePoint3d operator-(const AcGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
  AcGeVector3d operator-(const AcGePoint3d& p) const { return {x - p.x, y - p.y, z - p.z}; }
  AcGePoint3d& operator+=(const AcGeVector3d& v) {
    x += v.x;
    y += v.y;
    z += v.z;
    return *this;
  }
  bool operator==(const AcGePoint3d& p) const { return isEqualTo(p); }
  bool operator!=(const AcGePoint3d& p) const { return !isEqualTo(p); }
  double operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }
  double& operator[](unsigned i) { return i == 0 ? x : (i == 1 ? y : z); }

  double x, y, z;
};

// x, y, z are consecutive doubles: the ADS calls take points as double arrays.
inline const double* asDblArray(const AcGePoint3d& p) { return &p.x; }
inline double* asDblArray(AcGePoint3d& p) { return &p.x; }

struct HOST_API AcGeScale3d {
  AcGeScale3d() : sx(1.0), sy(1.0), sz(1.0) {}
  AcGeScale3d(double x, double y, double z) : sx(x), sy(y), sz(z) {}
  double sx, sy, sz;
};

// A 3-D affine transform, row-major; points are column vectors (p' = M p).
class HOST_API AcGeMatrix3d {
 public:
  AcGeMatrix3d();  // identity
  static const AcGeMatrix3d kIdentity;

  static AcGeMatrix3d translation(const AcGeVector3d& v);
  static AcGeMatrix3d rotation(double angle, const AcGeVector3d& axis,
                               const AcGePoint3d& center = AcGePoint3d::kOrigin);
  static AcGeMatrix3d scaling(double s, const AcGePoint3d& center = AcGePoint3d::kOrigin);
  static AcGeMatrix3d scaling(const AcGeScale3d& s,
                              const AcGePoint3d& center = AcGePoint3d::kOrigin);
  // Columns x, y, z and origin: carries a local frame into the world.
  static AcGeMatrix3d alignCoordSys(const AcGePoint3d& origin, const AcGeVector3d& xAxis,
                                    const AcGeVector3d& yAxis, const AcGeVector3d& zAxis);
  // The frame of an entity normal by the arbitrary-axis rule (OCS to WCS).
  static AcGeMatrix3d planeToWorld(const AcGeVector3d& normal);

  AcGeMatrix3d& setToIdentity();
  AcGeMatrix3d& setToTranslation(const AcGeVector3d& v);
  AcGeMatrix3d operator*(const AcGeMatrix3d& m) const;  // (this * m): m applied first
  AcGeMatrix3d& preMultBy(const AcGeMatrix3d& left);    // this = left * this
  AcGeMatrix3d& postMultBy(const AcGeMatrix3d& right);  // this = this * right
  // Identity when singular: for an affine matrix, when |det| of the 3x3 part is
  // at most 1e-12 times the product of its column lengths (scale-free, so a
  // block at scale 1e-9 still inverts); otherwise on an exactly zero pivot.
  AcGeMatrix3d inverse() const;
  double det() const;
  AcGeVector3d translation() const;
  // The transform's scale factor: for a uniform scale, its factor. For a
  // non-uniform matrix, the largest column length of the 3x3 part, so a circle
  // carried by it is never smaller than the image of its widest axis.
  double scale() const;
  bool isUniScaledOrtho(const AcGeTol& tol = AcGeContext::gTol) const;
  bool isEqualTo(const AcGeMatrix3d& m, const AcGeTol& tol = AcGeContext::gTol) const;
  bool operator==(const AcGeMatrix3d& m) const { return isEqualTo(m); }
  double operator()(unsigned row, unsigned col) const { return entry[row][col]; }
  double& operator()(unsigned row, unsigned col) { return entry[row][col]; }

  double entry[4][4];
};

class HOST_API AcGeCurve2d {
 public:
  virtual ~AcGeCurve2d() = default;
  // Distance of the point from the curve within tol.equalPoint().
  virtual bool isOn(const AcGePoint2d& pnt, const AcGeTol& tol = AcGeContext::gTol) const = 0;
  virtual AcGePoint2d closestPointTo(const AcGePoint2d& pnt,
                                     const AcGeTol& tol = AcGeContext::gTol) const = 0;
};

class HOST_API AcGeLinearEnt2d : public AcGeCurve2d {
 public:
  // A point on the line and the direction from it (start to end, not unit).
  AcGePoint2d pointOnLine() const { return mPoint; }
  AcGeVector2d direction() const;  // unit; (0, 0) for a degenerate line
  bool isParallelTo(const AcGeLinearEnt2d& line, const AcGeTol& tol = AcGeContext::gTol) const;
  // Both lie on one unbounded line: both defining points of the shorter entity
  // lie within tol.equalPoint() of the line through the longer one. Judged by
  // distance, not angle, so it is symmetric, refuses a long entity that drifts
  // off the line, and accepts a short piece whose ends lie on it to within
  // rounding. False when either entity is degenerate.
  bool isColinearTo(const AcGeLinearEnt2d& line, const AcGeTol& tol = AcGeContext::gTol) const;
  // True with the single crossing point when the two entities meet in one point,
  // each taken within its bounds widened by tol.equalPoint(); false when parallel,
  // collinear, degenerate or apart.
  bool intersectWith(const AcGeLinearEnt2d& line, AcGePoint2d& intPnt,
                     const AcGeTol& tol = AcGeContext::gTol) const;

  bool isOn(const AcGePoint2d& pnt, const AcGeTol& tol = AcGeContext::gTol) const override;
  AcGePoint2d closestPointTo(const AcGePoint2d& pnt,
                             const AcGeTol& tol = AcGeContext::gTol) const override;
  virtual bool isBounded() const = 0;

 protected:
  AcGePoint2d mPoint;   // start
  AcGePoint2d mEnd;     // end, kept exactly: start + delta can differ by a rounding step
  AcGeVector2d mDelta;  // end - start
};

// The unbounded line through two points. A line through equal points is
// degenerate: isOn then asks whether the point equals that point.
class HOST_API AcGeLine2d : public AcGeLinearEnt2d {
 public:
  AcGeLine2d();  // the x axis
  AcGeLine2d(const AcGePoint2d& p, const AcGePoint2d& q);
  AcGeLine2d& set(const AcGePoint2d& p, const AcGePoint2d& q);
  bool isBounded() const override { return false; }
};

class HOST_API AcGeLineSeg2d : public AcGeLinearEnt2d {
 public:
  AcGeLineSeg2d();  // (0,0) to (1,0)
  AcGeLineSeg2d(const AcGePoint2d& p, const AcGePoint2d& q);
  AcGeLineSeg2d& set(const AcGePoint2d& p, const AcGePoint2d& q);
  AcGePoint2d startPoint() const { return mPoint; }
  AcGePoint2d endPoint() const { return mEnd; }  // q exactly, as passed to set
  AcGePoint2d midPoint() const;
  double length() const;
  bool isBounded() const override { return true; }
};

// A circular arc, always stored counter-clockwise from startAng() to endAng()
// measured from refVec(); a full circle runs from 0 to 2pi. startAng() lies in
// [0, 2pi) and endAng() = startAng() + sweep with the sweep in (0, 2pi].
//
// Degenerate input never gives NaN: a zero radius, a bulge arc whose ends are
// equal within gTol (or whose bulge is 0 or not finite), and three points of
// which two are equal or which are collinear within gTol all give the
// zero-radius arc at the start point with both angles 0, a single point that
// isOn, closestPointTo and intersectWith treat as such.
class HOST_API AcGeCircArc2d : public AcGeCurve2d {
 public:
  AcGeCircArc2d();  // the unit circle
  // The full circle; a negative radius is taken by its size.
  AcGeCircArc2d(const AcGePoint2d& center, double radius);
  // Angles counter-clockwise from refVec (unit x when zero). Clockwise: the arc
  // runs clockwise from startAngle to endAngle and is stored counter-clockwise
  // from endAngle to startAngle. Equal angles, or a span of a full turn or
  // more, give the whole circle.
  AcGeCircArc2d(const AcGePoint2d& center, double radius, double startAngle, double endAngle,
                const AcGeVector2d& refVec = AcGeVector2d::kXAxis, bool isClockWise = false);
  // The arc from startPoint through pnt to endPoint; when that runs clockwise
  // it is stored counter-clockwise from endPoint to startPoint.
  AcGeCircArc2d(const AcGePoint2d& startPoint, const AcGePoint2d& pnt, const AcGePoint2d& endPoint);
  // bulgeFlag false: bulge = tan(included angle / 4), positive counter-clockwise
  // from startPoint to endPoint. bulgeFlag true: bulge is the signed distance from
  // the chord's midpoint to the arc's midpoint. A negative bulge is the clockwise
  // arc, stored counter-clockwise from endPoint to startPoint. The two points
  // are kept exactly, so the arc's ends match the polyline's vertices even when
  // a tiny bulge puts the centre far away.
  AcGeCircArc2d(const AcGePoint2d& startPoint, const AcGePoint2d& endPoint, double bulge,
                bool bulgeFlag);

  AcGePoint2d center() const { return mCenter; }
  double radius() const { return mRadius; }
  double startAng() const { return mStartAng; }
  double endAng() const { return mEndAng; }
  AcGeVector2d refVec() const { return mRefVec; }
  bool isClockWise() const { return false; }
  // A full turn: the ends coincide within tol and the arc sweeps over half a turn.
  bool isClosed(const AcGeTol& tol = AcGeContext::gTol) const;
  AcGePoint2d startPoint() const;
  AcGePoint2d endPoint() const;
  // The point at an angle measured from refVec().
  AcGePoint2d evalPoint(double angle) const;
  // Meeting points with a line or segment, within tol.equalPoint() of both:
  // a segment counts up to equalPoint beyond its ends, an arc point counts when
  // it lies in the arc's range or within equalPoint of an arc end, and a line
  // within equalPoint of tangency gives one point (the foot on the line).
  // numInt is 0, 1 or 2, points in order along the line; true when numInt > 0.
  // A degenerate (zero-length) segment meets nothing, as with two segments.
  bool intersectWith(const AcGeLinearEnt2d& line, int& numInt, AcGePoint2d& p1, AcGePoint2d& p2,
                     const AcGeTol& tol = AcGeContext::gTol) const;
  bool isOn(const AcGePoint2d& pnt, const AcGeTol& tol = AcGeContext::gTol) const override;
  // The radial projection when it falls on the arc, else the nearer end; the
  // start point for the centre of a full circle.
  AcGePoint2d closestPointTo(const AcGePoint2d& pnt,
                             const AcGeTol& tol = AcGeContext::gTol) const override;

 private:
  AcGePoint2d mCenter;
  double mRadius;
  double mStartAng;
  double mEndAng;
  AcGeVector2d mRefVec;
  AcGePoint2d mStartPoint;  // exact ends: the tests near an arc's end use them
  AcGePoint2d mEndPoint;
};

// An elliptical arc. Its angles are parameters: a point is projected along
// the minor axis onto the circle of the major radius, and the angle of that
// projection is measured counter-clockwise from the major axis. The curve is
// center + majorRadius cos(t) majorAxis + minorRadius sin(t) minorAxis for t
// from startAng() to endAng(), stored as for AcGeCircArc2d (start in [0, 2pi),
// sweep in (0, 2pi], equal angles the whole ellipse).
//
// The axes are used as given, only made unit: axes that are not perpendicular
// (the image of an ellipse under a skewing transform) describe that image, so
// parameters carried through a transform stay valid. An ellipse whose frame is
// singular (a radius within gTol of zero, a zero axis, or parallel axes) is
// degenerate: intersectWith finds nothing, isOn holds only within tolerance of
// its start or end point, and closestPointTo gives the nearer of the two.
class HOST_API AcGeEllipArc2d : public AcGeCurve2d {
 public:
  AcGeEllipArc2d(const AcGePoint2d& cent, const AcGeVector2d& majorAxis,
                 const AcGeVector2d& minorAxis, double majorRadius, double minorRadius,
                 double startAngle, double endAngle);

  AcGePoint2d center() const { return mCenter; }
  AcGeVector2d majorAxis() const { return mMajor; }  // unit
  AcGeVector2d minorAxis() const { return mMinor; }  // unit
  double majorRadius() const { return mMajorRadius; }
  double minorRadius() const { return mMinorRadius; }
  double startAng() const { return mStartAng; }
  double endAng() const { return mEndAng; }
  AcGePoint2d evalPoint(double param) const;
  AcGePoint2d startPoint() const { return evalPoint(mStartAng); }
  AcGePoint2d endPoint() const { return evalPoint(mEndAng); }
  // As AcGeCircArc2d::intersectWith; an arc point counts when its parameter
  // lies in the arc's range or it lies within equalPoint of an arc end.
  bool intersectWith(const AcGeLinearEnt2d& line, int& numInt, AcGePoint2d& p1, AcGePoint2d& p2,
                     const AcGeTol& tol = AcGeContext::gTol) const;
  bool isOn(const AcGePoint2d& pnt, const AcGeTol& tol = AcGeContext::gTol) const override;
  AcGePoint2d closestPointTo(const AcGePoint2d& pnt,
                             const AcGeTol& tol = AcGeContext::gTol) const override;

 private:
  AcGePoint2d mCenter;
  AcGeVector2d mMajor;
  AcGeVector2d mMinor;
  double mMajorRadius;
  double mMinorRadius;
  double mStartAng;
  double mEndAng;
};
