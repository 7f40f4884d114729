// The drawing API: reading (split, then load) and writing to bytes.
#include "host/dxf/drawing_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/dxf/document.h"
#include "host/dxf/load.h"
#include "host/dxf/new_drawing.h"
#include "host/dxf/writer.h"

namespace {

DxfReadError positioned(const dxf::Document& doc, const dxf::ScanError& e) {
  DxfReadError err;
  err.file = doc.name;
  err.expected = e.expected;
  if (doc.encoding == dxf::Encoding::kAscii) err.line = e.line;
  else err.byteOffset = static_cast<long>(e.offset);
  return err;
}

DxfReadResult readDocument(std::string bytes, const std::string& name) {
  DxfReadResult result;
  // Record offsets are 32-bit lengths over 64-bit offsets; a record is never near 4 GB,
  // but the whole file is kept below it so every length fits.
  if (bytes.size() >= (std::size_t(1) << 32)) {
    result.error = DxfReadError{name, 0, -1, "a file smaller than 4 GB"};
    return result;
  }
  auto doc = std::make_shared<dxf::Document>();
  doc->name = name;
  doc->bytes = std::move(bytes);
  dxf::ScanError e;
  if (!dxf::splitDocument(*doc, e)) {
    result.error = positioned(*doc, e);
    return result;
  }
  auto db = std::make_unique<AcDbDatabase>(false);
  if (!dxf::loadDatabase(*doc, *db, result.warnings, e)) {
    result.error = positioned(*doc, e);
    return result;
  }
  db->setSourceDocument(doc);
  result.db = std::move(db);
  return result;
}

}  // namespace

std::string DxfReadError::message() const {
  std::string where = byteOffset >= 0 ? "byte " + std::to_string(byteOffset) : "line " + std::to_string(line);
  return file + ": " + where + ": expected " + expected;
}

DxfReadResult dxfReadDrawingFromBytes(std::string_view bytes, const std::string& name) {
  return readDocument(std::string(bytes), name);
}

namespace {

// The whole file in one buffer; false with errno set when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // The size is a hint only (a pipe has none): the file is read to its end.
  // The buffer is one byte larger than the hint, so that a regular file
  // meets its end inside it; only what lies beyond goes through a small
  // buffer, since growing the big one would copy the whole drawing.
  std::size_t have = 0;
  bytes.resize(S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 1 << 16);
  char more[1 << 16];
  for (;;) {
    bool inBuffer = have < bytes.size();
    char* to = inBuffer ? bytes.data() + have : more;
    std::size_t room = inBuffer ? bytes.size() - have : sizeof more;
    ssize_t n = ::read(fd, to, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    if (inBuffer) {
      have += static_cast<std::size_t>(n);
    } else {
      bytes.append(more, static_cast<std::size_t>(n));
      have = bytes.size();
    }
  }
  bytes.resize(have);
  ::close(fd);
  return true;
}

}  // namespace

DxfReadResult dxfReadDrawing(const std::string& path) {
  std::string bytes;
  if (!readWholeFile(path, bytes)) {
    DxfReadResult result;
    result.error = DxfReadError{path, 0, -1, std::string("a readable file (") + std::strerror(errno) + ")"};
    return result;
  }
  return readDocument(std::move(bytes), path);
}

std::unique_ptr<AcDbDatabase> dxfNewDrawing() {
  DxfReadResult r = readDocument(std::string(dxf::newDrawingTemplate()), "new drawing");
  return std::move(r.db);
}

std::string dxfWriteDrawingToBytes(AcDbDatabase& db) {
  std::string out;
  std::shared_ptr<dxf::Document> doc = db.sourceDocument();
  if (doc == nullptr) return out;
  dxf::StringSink sink(out);
  dxf::writeDocument(db, *doc, sink);
  return out;
}

namespace {

class CallbackSink : public dxf::Sink {
 public:
  explicit CallbackSink(const std::function<void(std::string_view)>& put) : mPut(put) {}
  void put(std::string_view bytes) override { mPut(bytes); }

 private:
  const std::function<void(std::string_view)>& mPut;
};

}  // namespace

void dxfWriteDrawingTo(AcDbDatabase& db, const std::function<void(std::string_view)>& put) {
  std::shared_ptr<dxf::Document> doc = db.sourceDocument();
  if (doc == nullptr) return;
  CallbackSink sink(put);
  dxf::writeDocument(db, *doc, sink);
}
