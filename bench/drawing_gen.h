// A synthetic AC1015 drawing of the shape the cut tool leaves: block
// references sitting in gaps of cut lines, among ordinary geometry on a grid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BenchDrawingShape {
  long entities = 10000;  // model-space entities in all (INSERTs and pieces included)
  double cell = 10.0;     // grid pitch; one item (a gap or a lone entity) per cell
};

struct BenchDrawing {
  std::string dxf;                        // the whole file, LF line ends
  std::vector<std::string> blockHandles;  // the INSERTs' handles, in file order
  double blockRadius = 1.0;               // the block's outline is a circle of this radius
};

// Builds the drawing. A tenth of the entities (at least one) are INSERTs of
// block "GAP" (a circle of radius 1 around its base point), each between two
// LINE pieces that end on that circle; the rest are LINEs, LWPOLYLINEs and
// CIRCLEs, one per cell. Every coordinate is written shortest-exact, so the
// drawing reads back to the same doubles. Never fails.
BenchDrawing makeBenchDrawing(const BenchDrawingShape& shape);
