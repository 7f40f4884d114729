// Circles and elliptical arcs carried by a transform that does not keep
// circles round: a non-uniform scale, or a block plane tilted against world
// x-y.
#pragma once

#include "host/arx.h"

// The elliptical arc c + a cos t + b sin t for t from `startParam` to
// `endParam`, where a and b are conjugate semi-diameters: the images of two
// perpendicular radii of a circle (or of an ellipse's two axes) under an
// affine map. The arc is given to the kernel by its principal axes, which
// are perpendicular, the major one first, with its parameters shifted to
// match, so that every t names the same point as before. An end parameter at
// or before the start is taken one turn later.
AcGeEllipArc2d ellipArcFromConjugates(const AcGePoint2d& center, const AcGeVector2d& a,
                                      const AcGeVector2d& b, double startParam, double endParam);
