// Test helper: the points a curve's intersectWith reports, as a list.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "host/ge/ge.h"

// Checks that the result flag agrees with the count and that the count is
// never more than two.
template <class Curve>
std::vector<AcGePoint2d> meetingPoints(const Curve& curve, const AcGeLinearEnt2d& line) {
  int n = -1;
  AcGePoint2d p1(-99, -99), p2(-99, -99);
  bool met = curve.intersectWith(line, n, p1, p2);
  EXPECT_EQ(met, n > 0);
  EXPECT_GE(n, 0);
  EXPECT_LE(n, 2);
  std::vector<AcGePoint2d> out;
  if (n > 0) out.push_back(p1);
  if (n > 1) out.push_back(p2);
  return out;
}
