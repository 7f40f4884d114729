// Re-rendering a changed record by patching its original tags: a tag whose
// value the typed view owns is replaced in place when the reader would read a
// different value from it; a missing one is inserted next to its usual
// neighbour; every other tag is written from its original bytes, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/dxf/document.h"
#include "host/dxf/tag_output.h"

namespace dxf {

class RecordEditor {
 public:
  RecordEditor(const Document& doc, const EntityRecord& rec);
  explicit RecordEditor(const Document& doc) : mDoc(doc) {}
  // Starts over on another record, keeping the buffers.
  void reset(const EntityRecord& rec);

  const Document& doc() const { return mDoc; }
  const std::vector<Tag>& tags() const { return mTags; }
  std::size_t size() const { return mTags.size(); }
  // End of the definition data: the first 1001 (XData) or 101 (embedded
  // object) tag, or the end of the record.
  std::size_t defEnd() const { return mDefEnd; }
  std::size_t xdataBegin() const { return mXDataBegin; }
  TagStyle style() const { return mStyle; }

  // Index of the first tag with that code in [from, defEnd()), outside
  // 102 {...} application groups; npos when there is none.
  std::size_t find(int code, std::size_t from = 1) const;
  // All such indices.
  std::vector<std::size_t> findAll(int code) const;

  std::string_view text(std::size_t i) const { return tagText(mDoc.view(), mTags[i]); }
  bool number(std::size_t i, double& d) const;
  bool integer(std::size_t i, long long& v) const;

  void replace(std::size_t i, TagValue v);
  void remove(std::size_t i);
  // Inserts before tag i (i may be size()); insertions at one place keep their order.
  void insertBefore(std::size_t i, int code, TagValue v);
  // Replaces every tag from xdataBegin() on with already rendered bytes.
  void replaceXData(std::string rendered);

  // The record's bytes with the edits applied, appended to `out`.
  void render(std::string& out) const;
  bool edited() const { return !mEdits.empty() || mXDataReplaced; }

 private:
  struct Edit {
    std::size_t at;
    enum Kind : unsigned char { kReplace, kRemove, kInsert } kind;
    int code;
    TagValue value;
  };
  void noteFirstIndices();

  const Document& mDoc;
  std::vector<Tag> mTags;
  std::size_t mDefEnd = 0;
  std::size_t mXDataBegin = 0;
  bool mHasGroups = false;  // a 102 group before mDefEnd: find() must track their depth
  // The first index of each group code outside 102 groups, valid where its
  // stamp is the current round: the loader asks for a dozen fields per
  // record, and each answer is then one look-up.
  std::vector<std::uint32_t> mFirstStamp, mFirstAt;
  std::uint32_t mRound = 0;
  TagStyle mStyle;
  std::vector<Edit> mEdits;
  bool mXDataReplaced = false;
  std::string mXData;
};

inline constexpr std::size_t npos = static_cast<std::size_t>(-1);

}  // namespace dxf
