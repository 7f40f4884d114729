// The middle layer: a drawing file as sections and records over its bytes.
// A record is everything from one code-0 tag to the next, kept as an offset
// and a length; its tags are scanned again when they are needed, so memory
// stays a small multiple of the record count rather than of the tag count.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/db/huge_pages.h"
#include "host/dxf/file_bytes.h"
#include "host/dxf/tags.h"
#include "host/host_api.h"

namespace dxf {

// What the writer does with a record beyond copying it.
enum class RecordRole : std::uint8_t {
  kPlain,        // no object: written as read
  kObject,       // the record an object was read from (slot names the object)
  kBlockBegin,   // BLOCK of a block table record that has a BLOCK_RECORD entry elsewhere
  kAttribEnd,    // SEQEND ending the attributes of the INSERT in slot
  kHeader,       // the HEADER section: $HANDSEED is patched here
  kAppIdTable,   // TABLE record of the APPID table: its 70 count is patched here
  kAppIdEnd,     // ENDTAB of the APPID table: new APPID records go before it
  kBlockEnd,     // ENDBLK of the block table record in slot: new entities go before it
  kEntitiesEnd,  // ENDSEC of ENTITIES: new model and paper space entities go before it
};

inline constexpr std::uint32_t kNoSlot = 0xFFFFFFFFu;

// A drawing is kept below 4 GB, so that offsets and lengths take 32 bits.
struct EntityRecord {
  std::uint32_t offset = 0;      // first byte of its code-0 tag
  std::uint32_t length = 0;      // bytes up to the next record
  std::uint32_t slot = kNoSlot;  // database slot of its object, or of the object it serves
  RecordRole role = RecordRole::kPlain;
  // Known from reading an entity's record: it holds no XData, and its
  // object got the handle it stores. Such a record whose object gains only
  // XData is written as read with the new XData after it.
  bool noStoredXData = false;
  bool handleAsStored = false;
  // How its code lines are laid out (linesOfStyle), as the reader of an
  // entity's record saw them; 0 when not known.
  std::uint8_t lines = 0;
};
static_assert(sizeof(EntityRecord) == 16, "a record per object: keep it small");

struct Section {
  std::string name;         // HEADER, CLASSES, TABLES, BLOCKS, ENTITIES, OBJECTS, or any other
  std::uint32_t first = 0;  // index of its SECTION record
  std::uint32_t last = 0;   // index of its ENDSEC record
};

// A value tag inside a record, by absolute byte offsets (for the header patch).
struct ValueSpan {
  std::size_t valueBegin = 0, valueEnd = 0;
};

// The file a drawing was read from, kept open so that a save can have the
// kernel copy its unchanged stretches instead of passing them through
// memory. It may be used only while it still is the file that was read:
// same inode, size and change times (a program that replaces a file by
// renaming leaves the inode read here intact; one that writes into it
// changes its times).
struct HOST_API SourceFile {
  int fd = -1;
  std::uint64_t device = 0, inode = 0, size = 0;
  std::int64_t mtimeNs = 0, ctimeNs = 0;

  SourceFile() = default;
  SourceFile(const SourceFile&) = delete;
  SourceFile& operator=(const SourceFile&) = delete;
  SourceFile& operator=(SourceFile&& other) noexcept;  // takes over its descriptor
  ~SourceFile();
  // True while `fd` still holds the bytes that were read.
  bool unchanged() const;
  // The same, as far as the file's size and modification time tell: its
  // change time also moves with a link or a rename, which leave the bytes
  // alone. Mapped bytes are the file's own and hold while this does.
  bool sameBytes() const;

 private:
  // What fstat says of `fd` now against what was recorded.
  bool matches(bool withChangeTime) const;
};

// Opens `path` for reading: the descriptor to read from, or -1 with errno
// set. A regular file also fills `source` (what it is now, and a
// descriptor of its own); for anything else source.fd stays -1.
int openForReading(SourceFile& source, const char* path);

struct Document {
  std::string name;   // the file name, for messages
  FileBytes bytes;    // the whole file; see bytesIntact()
  SourceFile source;  // where bytes came from, when that was a regular file
  Encoding encoding = Encoding::kAscii;
  std::size_t prefixEnd = 0;  // bytes before the first record (binary sentinel, comments)
  std::size_t tailBegin = 0;  // bytes after the EOF record, kept verbatim
  std::vector<EntityRecord, LargeArrayAllocator<EntityRecord>>
      records;  // in file order, the EOF record last; never resized after load
  std::vector<Section> sections;

  std::string acadVer;                     // $ACADVER, empty when the file has no HEADER
  std::optional<ValueSpan> handseedValue;  // the value tag of $HANDSEED
  std::uint64_t fileHandseed = 0;          // its value as read (0 when absent)
  std::optional<bool> extNames;            // $EXTNAMES
  // A point variable of the header: its three values (groups 10, 20, 30)
  // and where each value's text is; complete when all three were read.
  struct HeaderPoint {
    double value[3] = {0.0, 0.0, 0.0};
    std::optional<ValueSpan> span[3];
    bool complete() const { return span[0] && span[1] && span[2]; }
  };
  HeaderPoint ucsOrg, ucsXDir, ucsYDir;  // $UCSORG, $UCSXDIR, $UCSYDIR
  std::uint64_t maxHandle = 0;           // the largest object handle (group 5 or 105) in the file

  // Filled while the database is built.
  std::uint64_t loadedHandseed = 0;  // the database's handle seed when loading ended
  std::uint32_t loadedSlots = 0;     // slots below this came from the file (or were implied by it)
  std::uint64_t appIdTableHandle = 0;

  // Whether the bytes still are what was read: always for a copy, for a
  // mapping only while its file holds them. A drawing whose bytes are not
  // intact cannot be written.
  bool bytesIntact() const { return !bytes.mapped() || source.sameBytes(); }
  std::string_view view() const { return bytes; }
  std::string_view recordBytes(const EntityRecord& r) const {
    return view().substr(r.offset, r.length);
  }
  // Release 13 and later (subclass markers, owner groups).
  bool hasSubclassMarkers() const { return acadVer >= "AC1012"; }
  const Section* section(std::string_view name) const;
};

// The first pass: splits the bytes into records and sections, checking every
// tag and the section structure. On failure returns false and fills `error`
// (offset and line of the fault, what was expected there).
HOST_API bool splitDocument(Document& doc, ScanError& error);

// 1-based line of a byte offset of an ASCII file (counted on demand: only
// errors found after the first pass need it).
long lineAt(const Document& doc, std::size_t offset);

}  // namespace dxf
