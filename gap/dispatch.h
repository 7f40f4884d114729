// Turning one block's gap table into rejoins and extensions.
#pragma once

#include "gap/gap_table.h"

// Removes repeated records (same entityId, segmentStart and segmentEnd; the
// first of each group stays, order kept), then hands every later collinear
// record whose piece propertiesMatch the record being paired to rejoinPair
// with it, and every record left without a partner to extendToPoint with its
// blockPoint. Records handed on have `available` cleared; the results of the
// rejoin operations are not used. Changes the drawing only through them.
void dispatchGapPieces(GapTable& table);
