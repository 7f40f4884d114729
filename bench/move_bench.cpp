// One MOVE of one block, in process, at 10^4, 10^5 and 10^6 entities, split
// into its parts: the snapshot of every insertion point, the
// previous-selection bracket, the gap analysis of the moved block, the
// crossing selection the gap analysis starts from, and the whole MOVE
// through the host's command line with the module loaded. BlockPass is the
// floor of the snapshot: one read-only pass over every block reference.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/drawing_gen.h"
#include "gap/candidates.h"
#include "host/accounting.h"
#include "host/arx.h"
#include "host/dxf/drawing_io.h"
#include "host/ed/command_line.h"
#include "shell/previous_selection.h"
#include "shell/snapshot.h"

namespace {

struct LoadedDrawing {
  long entities = 0;
  std::unique_ptr<AcDbDatabase> db;
  std::vector<AcDbObjectId> blocks;
  std::vector<std::string> handles;
  std::size_t nextFresh = 0;  // the gap analyses and MOVEs each take a block not yet joined
  std::size_t nextAny = 0;    // the read-only benchmarks cycle through all blocks
};

LoadedDrawing& drawingOf(long entities) {
  static LoadedDrawing loaded;
  if (loaded.entities == entities) return loaded;
  hostSetCurDwg(nullptr);
  loaded = LoadedDrawing{};
  BenchDrawingShape shape;
  shape.entities = entities;
  BenchDrawing drawing = makeBenchDrawing(shape);
  DxfReadResult read = dxfReadDrawingFromBytes(drawing.dxf, "bench.dxf");
  if (!read.db) throw std::runtime_error(read.error ? read.error->message() : "unreadable");
  loaded.entities = entities;
  loaded.db = std::move(read.db);
  for (const std::string& h : drawing.blockHandles) {
    loaded.blocks.push_back(loaded.db->getAcDbObjectId(AcDbHandle(h.c_str())));
    loaded.handles.push_back(h);
  }
  hostSetCurDwg(loaded.db.get());
  return loaded;
}

// A block whose gap is still open, so its analysis finds and joins both
// pieces; a joined block would give a cheaper analysis that finds nothing.
std::size_t takeFreshBlock(benchmark::State& state, LoadedDrawing& d) {
  if (d.nextFresh == d.blocks.size()) state.SkipWithError("no block with an open gap left");
  return d.nextFresh < d.blocks.size() ? d.nextFresh++ : 0;
}

std::size_t takeAnyBlock(LoadedDrawing& d) { return d.nextAny++ % d.blocks.size(); }

void checkBalanced(benchmark::State& state) {
  HostCounters c = hostCounters();
  if (c.openObjects || c.liveResbufs || c.liveSelectionSets)
    state.SkipWithError("host counters not back at zero");
}

resbuf* insertFilter() { return acutBuildList(RTDXF0, "INSERT", RTNONE); }

void BM_Snapshot(benchmark::State& state) {
  drawingOf(state.range(0));
  for (auto _ : state) snapshotInsertionPoints();
  checkBalanced(state);
}

// The floor of the snapshot: every block reference selected, opened for
// read and its insertion point taken, nothing written.
void passOverEveryBlock() {
  resbuf* filter = insertFilter();
  ads_name ss;
  long count = 0;
  if (acedSSGet("X", nullptr, nullptr, filter, ss) == RTNORM) {
    acedSSLength(ss, &count);
    for (long i = 0; i < count; ++i) {
      ads_name ent;
      AcDbObjectId id;
      AcDbObject* obj = nullptr;
      acedSSName(ss, i, ent);
      acdbGetObjectId(id, ent);
      if (acdbOpenAcDbObject(obj, id, AcDb::kForRead) != Acad::eOk) continue;
      if (auto* ref = AcDbBlockReference::cast(obj)) benchmark::DoNotOptimize(ref->position());
      obj->close();
    }
    acedSSFree(ss);
  }
  acutRelRb(filter);
}

void BM_BlockPass(benchmark::State& state) {
  drawingOf(state.range(0));
  for (auto _ : state) passOverEveryBlock();
  checkBalanced(state);
}

// The bracket around one watcher step, with one block as the user's previous selection.
void BM_PreviousSelectionBracket(benchmark::State& state) {
  LoadedDrawing& d = drawingOf(state.range(0));
  for (auto _ : state) {
    ads_name ss;
    hostSSFromIds(&d.blocks[takeAnyBlock(d)], 1, ss);
    acedSSFree(ss);
    markPreviousSelection();
    restorePreviousSelection();
  }
  checkBalanced(state);
}

// The gap analysis of one block, at its own place (a zero displacement):
// both pieces are found and joined, as after a real MOVE.
// The block is moved away untimed first: a block that did not move is not
// analysed, so the analysis looks back at where it stood.
void BM_GapAnalysis(benchmark::State& state) {
  LoadedDrawing& d = drawingOf(state.range(0));
  const AcGeVector2d back(0, -20);
  for (auto _ : state) {
    state.PauseTiming();
    const AcDbObjectId block = d.blocks[takeFreshBlock(state, d)];
    hostTranslateEntities({block}, AcGeVector3d(0, 20, 0));
    state.ResumeTiming();
    rejoinAroundBlock(block, &back);
  }
  checkBalanced(state);
}

// A crossing selection over one block's extents: the gap analysis's candidate search.
void selectAroundAnyBlock(LoadedDrawing& d) {
  AcDbObject* obj = nullptr;
  if (acdbOpenAcDbObject(obj, d.blocks[takeAnyBlock(d)], AcDb::kForRead) != Acad::eOk) return;
  AcGePoint3d p = AcDbBlockReference::cast(obj)->position();
  obj->close();
  ads_point lo = {p.x - 1.0, p.y - 1.0, 0}, hi = {p.x + 1.0, p.y + 1.0, 0};
  ads_name ss;
  if (acedSSGet("C", lo, hi, nullptr, ss) == RTNORM) acedSSFree(ss);
}

void BM_CrossingSelection(benchmark::State& state) {
  LoadedDrawing& d = drawingOf(state.range(0));
  // The spatial index is built by the first query after a load or after other
  // benchmarks' writes; that one-time build is in WholeMove, not here.
  selectAroundAnyBlock(d);
  for (auto _ : state) selectAroundAnyBlock(d);
  checkBalanced(state);
}

struct QueuedAnswers : PromptInput {
  std::deque<std::string> answers;
  PromptAnswer next() override {
    PromptAnswer a;
    if (answers.empty()) return a;
    a.kind = PromptAnswer::kText;
    a.text = answers.front();
    answers.pop_front();
    return a;
  }
};

bool loadModuleOnce() {
  static bool loaded = acrxDynamicLinker->loadModule(LINMEND_BUILD_DIR "/linmend.arx");
  return loaded;
}

std::vector<AcDbObjectId> previousSelection() {
  std::vector<AcDbObjectId> ids;
  ads_name ss;
  long count = 0;
  if (acedSSGet("P", nullptr, nullptr, nullptr, ss) != RTNORM) return ids;
  acedSSLength(ss, &count);
  for (long i = 0; i < count; ++i) {
    ads_name ent;
    AcDbObjectId id;
    if (acedSSName(ss, i, ent) == RTNORM && acdbGetObjectId(id, ent) == RTNORM) ids.push_back(id);
  }
  acedSSFree(ss);
  return ids;
}

// The whole MOVE of one block by (0,20) as the user types it, watcher and
// all. Each is timed right after a block pass, reported as "PairedBlockPass":
// the two then meet the machine in the same state, where timed minutes apart
// their ratio went with whatever else the host was doing.
void BM_WholeMove(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  LoadedDrawing& d = drawingOf(state.range(0));
  if (!loadModuleOnce()) {
    state.SkipWithError("cannot load linmend.arx");
    return;
  }
  std::chrono::duration<double, std::micro> passes{0};
  for (auto _ : state) {
    QueuedAnswers input;
    input.answers = {"MOVE", "H", d.handles[takeFreshBlock(state, d)], "", "0,0", "0,20"};
    std::vector<AcDbObjectId> previous = previousSelection();
    const Clock::time_point start = Clock::now();
    passOverEveryBlock();
    const Clock::time_point passEnd = Clock::now();
    // The pass's selection replaced the previous selection set, which the
    // MOVE's watcher tags: it is put back as the last MOVE left it.
    if (!previous.empty()) {
      ads_name ss;
      if (hostSSFromIds(previous.data(), static_cast<long>(previous.size()), ss) == RTNORM)
        acedSSFree(ss);
    }
    const Clock::time_point moveStart = Clock::now();
    CommandOutcome outcome = hostRunNextCommand(input);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - moveStart).count());
    passes += passEnd - start;
    if (outcome.status != CommandStatus::kCompleted) {
      state.SkipWithError(("MOVE did not complete: " + outcome.message).c_str());
      break;
    }
  }
  state.counters["PairedBlockPass"] =
      benchmark::Counter(passes.count(), benchmark::Counter::kAvgIterations);
  checkBalanced(state);
}

}  // namespace

int main(int argc, char** argv) {
  hostSetPromptSink([](const char*) {});
  benchmark::Initialize(&argc, argv);
  // Drawing size outermost, so each drawing is generated and read once.
  for (long n : {10000L, 100000L, 1000000L}) {
    const std::string size = "/" + std::to_string(n);
    auto reg = [&](const char* name, void (*fn)(benchmark::State&)) {
      return benchmark::RegisterBenchmark((name + size).c_str(), fn)
          ->Arg(n)
          ->Unit(benchmark::kMicrosecond);
    };
    reg("Snapshot", BM_Snapshot);
    reg("BlockPass", BM_BlockPass);
    reg("PreviousSelectionBracket", BM_PreviousSelectionBracket);
    reg("CrossingSelection", BM_CrossingSelection);
    // Fixed counts: each of these uses up blocks with an open gap (n / 10 in
    // all), in every repetition the command line asks for (five in the bench).
    reg("GapAnalysis", BM_GapAnalysis)->Iterations(100);
    reg("WholeMove", BM_WholeMove)
        ->Iterations(n <= 10000    ? 50
                     : n <= 100000 ? 20
                                   : 5)
        ->UseManualTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
