// Reading and writing drawings as DXF files (ASCII or binary, every release).
//
// Reading is strict and positioned: a file that cannot be read gives one
// DxfReadError naming the file, the line (ASCII) or byte offset (binary) and
// what was expected. Writing is lossless: every record that no command changed
// is written from its original bytes, so a drawing opened and saved with no
// change is byte-identical to its input. Saving is atomic: a temporary file in
// the target's folder, flushed, then renamed over the target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/database.h"
#include "host/host_api.h"

struct HOST_API DxfReadError {
  std::string file;
  long line = 0;                // 1-based line of an ASCII file; 0 when not known
  long byteOffset = -1;         // byte offset in a binary file; -1 for ASCII
  std::string expected;         // what the reader expected there
  std::string message() const;  // "FILE: line N: expected ..." or "FILE: byte N: expected ..."
};

struct HOST_API DxfReadResult {
  std::unique_ptr<AcDbDatabase> db;  // null when error is set
  std::optional<DxfReadError> error;
  std::vector<std::string> warnings;  // e.g. handles that were missing or already used
};

// How a drawing is read. `indexWhileReading`: the spatial index's boxes are
// made as the entities are read, while each is at hand, instead of at the
// first selection by area, which must then reach every entity again; for a
// drawing that commands will edit. One only opened and saved needs no index,
// whose boxes take 32 bytes an entity.
struct HOST_API DxfReadOptions {
  bool indexWhileReading = false;
};

HOST_API DxfReadResult dxfReadDrawing(const std::string& path, const DxfReadOptions& options = {});
HOST_API DxfReadResult dxfReadDrawingFromBytes(std::string_view bytes, const std::string& name,
                                               const DxfReadOptions& options = {});

// A new empty drawing, written as AC1015.
HOST_API std::unique_ptr<AcDbDatabase> dxfNewDrawing();

struct HOST_API DxfWriteError {
  std::string path;
  std::string message;
};

// The drawing's DXF text (or binary bytes, when it was read from binary DXF).
// It tells no failure: a large drawing's unchanged records come from its
// file, and only a save (host/dxf/save.h) refuses a file that was written
// into since it was read.
HOST_API std::string dxfWriteDrawingToBytes(AcDbDatabase& db);

// Saves the drawing to `path` atomically (host/dxf/save.h): on failure the
// target is as it was, and the message names any file the save could not
// remove. A link is written through to the file it names; a target that is
// no regular file is refused. Warnings, when given, receive what went wrong
// after the target was replaced (a folder that could not be flushed).
HOST_API std::optional<DxfWriteError> dxfWriteDrawing(AcDbDatabase& db, const std::string& path,
                                                      std::vector<std::string>* warnings = nullptr);
