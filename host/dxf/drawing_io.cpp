// The drawing API: reading (split, then load) and writing to bytes.
#include "host/dxf/drawing_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "host/dxf/document.h"
#include "host/dxf/load.h"
#include "host/dxf/new_drawing.h"
#include "host/dxf/writer.h"

namespace {

DxfReadError positioned(const dxf::Document& doc, const dxf::ScanError& e) {
  DxfReadError err;
  err.file = doc.name;
  err.expected = e.expected;
  if (doc.encoding == dxf::Encoding::kAscii)
    err.line = e.line;
  else
    err.byteOffset = static_cast<long>(e.offset);
  return err;
}

// `source`, when given, is the file the bytes were read from; the document
// takes over its descriptor.
DxfReadResult readDocument(dxf::FileBytes bytes, const std::string& name,
                           const DxfReadOptions& options, dxf::SourceFile* source = nullptr) {
  DxfReadResult result;
  // Records hold 32-bit offsets and lengths: the whole file is kept below 4 GB.
  if (bytes.size() >= (std::size_t(1) << 32)) {
    result.error = DxfReadError{name, 0, -1, "a file smaller than 4 GB"};
    return result;
  }
  auto doc = std::make_shared<dxf::Document>();
  doc->name = name;
  doc->bytes = std::move(bytes);
  if (source != nullptr) doc->source = std::move(*source);
  dxf::ScanError e;
  if (!dxf::splitDocument(*doc, e)) {
    result.error = positioned(*doc, e);
    return result;
  }
  auto db = std::make_unique<AcDbDatabase>(false);
  if (!dxf::loadDatabase(*doc, *db, options.indexWhileReading, result.warnings, e)) {
    result.error = positioned(*doc, e);
    return result;
  }
  // Until it is saved, the drawing needs no more of its file's bytes.
  doc->bytes.release(0, doc->bytes.size());
  db->setSourceDocument(doc);
  result.db = std::move(db);
  return result;
}

}  // namespace

std::string DxfReadError::message() const {
  // A fault of the whole file (it cannot be opened, it is too large) has no place in it.
  if (byteOffset < 0 && line <= 0) return file + ": expected " + expected;
  std::string where =
      byteOffset >= 0 ? "byte " + std::to_string(byteOffset) : "line " + std::to_string(line);
  return file + ": " + where + ": expected " + expected;
}

DxfReadResult dxfReadDrawingFromBytes(std::string_view bytes, const std::string& name,
                                      const DxfReadOptions& options) {
  return readDocument(dxf::FileBytes(bytes), name, options);
}

namespace {

// The whole file in one buffer; false with errno set when it cannot be read.
// A regular file also fills `source`: its descriptor stays open for the
// save, but only when the file did not change while it was read.
bool readWholeFile(const std::string& path, dxf::FileBytes& bytes, dxf::SourceFile& source) {
  int fd = dxf::openForReading(source, path.c_str());
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = err;
    return false;
  }
  // The size is a hint only (a pipe has none): the file is read to its end.
  // A pipe or a device is read within the stream limits.
  const bool regular = S_ISREG(st.st_mode);
  bool read = bytes.readAll(
      fd, regular && st.st_size > 0 ? static_cast<std::size_t>(st.st_size) : 0, !regular);
  int err = errno;
  ::close(fd);
  if (!read) {
    errno = err;
    return false;
  }
  if (source.fd >= 0 && (!source.unchanged() || source.size != bytes.size())) {
    ::close(source.fd);
    source.fd = -1;
  }
  // Mapped bytes need the file as it was: one that changed while it was
  // read is kept as it was read.
  if (source.fd < 0) bytes.keepCopy();
  return true;
}

}  // namespace

namespace {

std::string streamLimitText() {
  return "a drawing of at most " + std::to_string(dxf::kMaxStreamBytes >> 20) +
         " MiB with lines of at most " + std::to_string(dxf::kMaxStreamLine >> 20) +
         " MiB (the limits for a pipe or a device)";
}

}  // namespace

DxfReadResult dxfReadDrawing(const std::string& path, const DxfReadOptions& options) {
  dxf::FileBytes bytes;
  dxf::SourceFile source;
  if (!readWholeFile(path, bytes, source)) {
    DxfReadResult result;
    std::string expected = errno == EFBIG
                               ? streamLimitText()
                               : std::string("a readable file (") + std::strerror(errno) + ")";
    result.error = DxfReadError{path, 0, -1, expected};
    return result;
  }
  return readDocument(std::move(bytes), path, options, &source);
}

std::unique_ptr<AcDbDatabase> dxfNewDrawing() {
  DxfReadResult r =
      readDocument(dxf::FileBytes(dxf::newDrawingTemplate()), "new drawing", DxfReadOptions{});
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
