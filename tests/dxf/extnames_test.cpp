// Long application names: a drawing is opened as this release opens it, so a
// file without $EXTNAMES (an R12 file, or one without a HEADER) takes names
// of up to 255 characters; only an explicit $EXTNAMES 0 keeps the old rule.
#include <gtest/gtest.h>

#include <string>

#include "host/ads/ads.h"
#include "host/dxf/drawing_io.h"

namespace {

struct ExtNamesCase {
  const char* name;
  std::string text;
  bool extNames;
};

TEST(ExtNames, FollowTheHeaderOrDefaultToLongNames) {
  const std::string entities = "0\nSECTION\n2\nENTITIES\n0\nENDSEC\n0\nEOF\n";
  const ExtNamesCase cases[] = {
      {"no header", entities, true},
      {"R12 header", "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1009\n0\nENDSEC\n" + entities, true},
      {"explicit 0",
       "0\nSECTION\n2\nHEADER\n9\n$ACADVER\n1\nAC1015\n9\n$EXTNAMES\n290\n0\n0\nENDSEC\n" +
           entities,
       false},
  };
  for (const ExtNamesCase& c : cases) {
    DxfReadResult r = dxfReadDrawingFromBytes(c.text, "x.dxf");
    ASSERT_TRUE(r.db) << c.name << ": " << (r.error ? r.error->message() : "");
    EXPECT_EQ(r.db->extNames(), c.extNames) << c.name;
    // The module's 36-character application name registers exactly when long names are on.
    hostSetCurDwg(r.db.get());
    EXPECT_EQ(acdbRegApp("TarvixLinmendSaveBlockInsertionPoint") == RTNORM, c.extNames) << c.name;
    hostSetCurDwg(nullptr);
  }
}

}  // namespace
