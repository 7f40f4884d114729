// The ADS calls: result buffers, entity and selection-set names, entity data,
// registered applications and selection sets. Status codes: RTNORM on success;
// RTERROR, RTCAN or RTREJ otherwise. A call that fails leaves its outputs as
// they were.
#pragma once

#include "host/db/object.h"
#include "host/host_api.h"

typedef double ads_real;
typedef ads_real ads_point[3];
typedef long ads_name[2];

struct ads_binary {
  short clen;
  char* buf;
};

union ads_u_val {
  ads_real rreal;
  ads_real rpoint[3];
  short rint;
  char* rstring;
  long rlname[2];
  long rlong;
  ads_binary rbinary;
};

struct resbuf {
  resbuf* rbnext;
  short restype;
  ads_u_val resval;
};

// Status codes.
constexpr int RTNORM = 5100;
constexpr int RTERROR = -5001;
constexpr int RTCAN = -5002;
constexpr int RTREJ = -5003;

// Result type codes.
constexpr int RTNONE = 5000;
constexpr int RTREAL = 5001;
constexpr int RTPOINT = 5002;
constexpr int RTSHORT = 5003;
constexpr int RTANG = 5004;
constexpr int RTSTR = 5005;
constexpr int RTENAME = 5006;
constexpr int RTPICKS = 5007;
constexpr int RTORINT = 5008;
constexpr int RT3DPOINT = 5009;
constexpr int RTLONG = 5010;
constexpr int RTVOID = 5014;
constexpr int RTLB = 5016;
constexpr int RTLE = 5017;
constexpr int RTDOTE = 5018;
constexpr int RTNIL = 5019;
constexpr int RTDXF0 = 5020;
constexpr int RTT = 5021;
constexpr int RTRESBUF = 5023;

// A new list from (type, value) pairs ended by 0 or RTNONE. The type is a
// result type code or a DXF group code; RTLB, RTLE, RTDOTE and -3 take no
// value; RTDXF0 stands for group 0 (the node's restype is then 0). Points are
// passed as const double*; strings are copied. nullptr for an unknown type.
HOST_API resbuf* acutBuildList(int rtype, ...);
HOST_API resbuf* acutNewRb(int v);
// Releases the node, every node after it, and their strings. RTNORM.
HOST_API int acutRelRb(resbuf* rb);
// Frees a string the host handed out (layer(), linetype()).
HOST_API void acutDelString(char*& str);

// Entity names: RTNORM, or RTERROR for a name that names no object.
HOST_API int acdbGetObjectId(AcDbObjectId& objId, const ads_name objName);
HOST_API int acdbGetAdsName(ads_name& objName, AcDbObjectId objId);
// The entity with that handle text (any case), also an erased one; RTERROR
// for an invalid text or an unknown handle.
HOST_API int acdbHandEnt(const char* handle, ads_name entres);

// The entity's groups (-1, 0, 330, 5, 100 markers, 8, ...), then, when any of
// the requested applications (registered names, wildcards allowed) has XData,
// one -3 group and each such application's 1001 run. nullptr on failure.
HOST_API resbuf* acdbEntGetX(const ads_name ent, const resbuf* apps);
HOST_API resbuf* acdbEntGet(const ads_name ent);
// Erases the entity, or restores it when it was erased: RTNORM, RTERROR for
// an unknown name, an object open for write, a non-entity, or an entity on a
// locked layer.
HOST_API int acdbEntDel(const ads_name ent);
// Asks for the entity to be regenerated; the host records each request
// (host/accounting.h). RTERROR for an unknown name.
HOST_API int acdbEntUpd(const ads_name ent);
// Adds the name to the APPID table: RTNORM; RTERROR when it is there already
// (any letter case) or is not a valid name.
HOST_API int acdbRegApp(const char* appname);

// Selection. Modes "X" (whole drawing, filter), "P" (previous set), "C" and
// "W" (crossing and window: corners pt1 and pt2 in the current UCS, the
// rectangle taken in its x-y plane; entities on layers that are off or
// frozen are left out), "L" (last entity), "A" (as "X", without the
// entities of frozen layers); a filter list applies to every mode. RTNORM
// and a new set, which becomes the previous selection set; RTERROR when
// nothing is selected (no set made, ss untouched), when the filter is
// malformed, or when 128 sets are alive already.
HOST_API int acedSSGet(const char* str, const void* pt1, const void* pt2, const resbuf* filter,
                       ads_name ss);
HOST_API int acedSSFree(const ads_name ss);
HOST_API int acedSSLength(const ads_name ss, long* len);
HOST_API int acedSSName(const ads_name ss, long i, ads_name entres);
// Host side: a selection set of these ids (also made previous), for the host's commands.
HOST_API int hostSSFromIds(const AcDbObjectId* ids, long count, ads_name ss);

// Points between the current UCS and the world (WCS). With vec true the
// point is a displacement: the origin plays no part. True on success.
HOST_API bool acdbUcs2Wcs(const ads_point p, ads_point q, bool vec);
HOST_API bool acdbWcs2Ucs(const ads_point p, ads_point q, bool vec);
// Carries pt from one coordinate system to another, each an RTSHORT resbuf:
// 0 the world, 1 the current UCS. disp non-zero: pt is a displacement.
// RTNORM; RTERROR for any other system (view, paper space, an entity's own)
// or when no drawing is open.
HOST_API int acedTrans(const ads_point pt, const resbuf* from, const resbuf* to, int disp,
                       ads_point result);

// Writes the text to the command line (the host's prompt sink). RTNORM.
HOST_API int acedPrompt(const char* str);
