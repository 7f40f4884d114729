// The top layer, writing side: the document's records in order, each from its
// original bytes unless a command changed its object, plus the records of
// objects that commands created.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/db/database.h"
#include "host/dxf/document.h"

namespace dxf {

// Where the writer's bytes go. A sink that fails keeps failing quietly; the
// caller asks it afterwards.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void put(std::string_view bytes) = 0;
  // An unchanged run of the document: `bytes` stand at `offset` of the file
  // it was read from. A sink that writes a file may copy them from there.
  virtual void putRun(std::string_view bytes, std::uint64_t offset) {
    (void)offset;
    put(bytes);
  }
};

class StringSink : public Sink {
 public:
  explicit StringSink(std::string& out) : mOut(out) {}
  void put(std::string_view bytes) override { mOut.append(bytes); }

 private:
  std::string& mOut;
};

// Writes the drawing of `db`, read from `doc`. New handles for SEQENDs of new
// block references are taken from the database's handle seed first, so that
// $HANDSEED, written first, is above them.
void writeDocument(AcDbDatabase& db, const Document& doc, Sink& sink);

}  // namespace dxf
