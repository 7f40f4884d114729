// gen_drawing: writes a synthetic AC1015 benchmark drawing.
//
//   gen_drawing N OUT.dxf [SCRIPT.scr]
//
// N model-space entities, a tenth of them block references in gaps of cut
// lines. With SCRIPT, also writes a script that MOVEs the middle block by
// (0,20), for the main job of the benchmarks.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "bench/drawing_gen.h"

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: gen_drawing N OUT.dxf [SCRIPT.scr]\n");
    return 1;
  }
  BenchDrawingShape shape;
  shape.entities = std::atol(argv[1]);
  BenchDrawing drawing = makeBenchDrawing(shape);
  std::ofstream out(argv[2], std::ios::binary);
  out.write(drawing.dxf.data(), static_cast<std::streamsize>(drawing.dxf.size()));
  if (!out.flush()) {
    std::perror(argv[2]);
    return 1;
  }
  if (argc == 4) {
    std::ofstream script(argv[3], std::ios::binary);
    const std::string& h = drawing.blockHandles[drawing.blockHandles.size() / 2];
    script << "MOVE\nH\n" << h << "\n\n0,0\n0,20\n";
    if (!script.flush()) {
      std::perror(argv[3]);
      return 1;
    }
  }
  return 0;
}
