#include "host/dxf/record_edit.h"

#include <algorithm>

namespace dxf {

RecordEditor::RecordEditor(const Document& doc, const EntityRecord& rec) : mDoc(doc) { reset(rec); }

void RecordEditor::reset(const EntityRecord& rec) {
  const Document& doc = mDoc;
  mEdits.clear();
  mXDataReplaced = false;
  mXData.clear();
  scanTrusted(doc.view(), doc.encoding, rec.offset, rec.offset + rec.length, mTags);
  if (!mTags.empty()) mStyle = styleOfTag(doc.view(), doc.encoding, mTags[0]);
  noteFirstIndices();
}

// One pass over the tags for where the definition data and the XData begin,
// whether 102 groups stand before that end, and the first index of each code
// outside them (in three passes, a 10 MB drawing's records took 46 M
// instructions besides their scan; in one, 36 M).
void RecordEditor::noteFirstIndices() {
  if (mFirstStamp.empty()) {
    mFirstStamp.assign(kMaxGroupCode - kMinGroupCode + 1, 0);
    mFirstAt.assign(kMaxGroupCode - kMinGroupCode + 1, 0);
  }
  if (++mRound == 0) {  // the stamps wrapped: start them over
    std::fill(mFirstStamp.begin(), mFirstStamp.end(), 0);
    mRound = 1;
  }
  const std::size_t n = mTags.size();
  mXDataBegin = n;
  mDefEnd = n;
  mHasGroups = false;
  int depth = 0;
  for (std::size_t i = 1; i < n; ++i) {
    int code = mTags[i].code;
    if (code == 1001) {
      mXDataBegin = i;
      mDefEnd = std::min(mDefEnd, i);
      break;
    }
    if (mDefEnd != n) continue;  // past a 101: only the XData's start is left to find
    if (code == 101) {
      mDefEnd = i;
      continue;
    }
    if (code == 102) {
      mHasGroups = true;
      std::string_view v = trimBlanks(text(i));
      if (!v.empty() && v.front() == '{')
        ++depth;
      else if (v == "}" && depth > 0)
        --depth;
      continue;
    }
    if (depth > 0 || !isGroupCode(code)) continue;
    std::size_t k = static_cast<std::size_t>(code - kMinGroupCode);
    if (mFirstStamp[k] != mRound) {
      mFirstStamp[k] = mRound;
      mFirstAt[k] = static_cast<std::uint32_t>(i);
    }
  }
}

std::size_t RecordEditor::find(int code, std::size_t from) const {
  if (!isGroupCode(code)) return npos;
  std::size_t k = static_cast<std::size_t>(code - kMinGroupCode);
  if (mFirstStamp.empty() || mFirstStamp[k] != mRound) return npos;
  if (mFirstAt[k] >= from) return mFirstAt[k];
  // Without 102 groups every tag is at depth 0, so the search can start at
  // `from`: the loader asks for each field in turn.
  if (!mHasGroups) {
    for (std::size_t i = std::max<std::size_t>(from, 1); i < mDefEnd; ++i)
      if (mTags[i].code == code) return i;
    return npos;
  }
  int depth = 0;
  for (std::size_t i = 1; i < mDefEnd; ++i) {
    const Tag& t = mTags[i];
    if (t.code == 102) {
      std::string_view v = trimBlanks(text(i));
      if (!v.empty() && v.front() == '{')
        ++depth;
      else if (v == "}" && depth > 0)
        --depth;
      continue;
    }
    if (depth == 0 && i >= from && t.code == code) return i;
  }
  return npos;
}

std::vector<std::size_t> RecordEditor::findAll(int code) const {
  std::vector<std::size_t> all;
  for (std::size_t i = find(code); i != npos; i = find(code, i + 1)) all.push_back(i);
  return all;
}

bool RecordEditor::number(std::size_t i, double& d) const {
  return tagDouble(mDoc.view(), mDoc.encoding, mTags[i], d);
}

bool RecordEditor::integer(std::size_t i, long long& v) const {
  return tagInteger(mDoc.view(), mDoc.encoding, mTags[i], v);
}

void RecordEditor::replace(std::size_t i, TagValue v) {
  mEdits.push_back(Edit{i, Edit::kReplace, mTags[i].code, std::move(v)});
}

void RecordEditor::remove(std::size_t i) {
  mEdits.push_back(Edit{i, Edit::kRemove, mTags[i].code, TagValue()});
}

void RecordEditor::insertBefore(std::size_t i, int code, TagValue v) {
  mEdits.push_back(Edit{i, Edit::kInsert, code, std::move(v)});
}

void RecordEditor::replaceXData(std::string rendered) {
  mXDataReplaced = true;
  mXData = std::move(rendered);
}

void RecordEditor::render(std::string& out) const {
  std::string_view bytes = mDoc.view();
  std::vector<const Edit*> byPlace;
  byPlace.reserve(mEdits.size());
  for (const Edit& e : mEdits) byPlace.push_back(&e);
  std::stable_sort(byPlace.begin(), byPlace.end(),
                   [](const Edit* a, const Edit* b) { return a->at < b->at; });
  std::size_t next = 0;
  for (std::size_t i = 0; i <= mTags.size(); ++i) {
    const Edit* own = nullptr;
    for (; next < byPlace.size() && byPlace[next]->at == i; ++next) {
      const Edit* e = byPlace[next];
      if (e->kind == Edit::kInsert)
        appendTag(out, mStyle, e->code, e->value);
      else
        own = e;
    }
    if (mXDataReplaced && i == mXDataBegin) {
      out += mXData;
      return;
    }
    if (i == mTags.size()) break;
    const Tag& t = mTags[i];
    if (own == nullptr) {
      out.append(bytes.substr(t.begin, t.end - t.begin));
    } else if (own->kind == Edit::kReplace) {
      out.append(bytes.substr(t.begin, t.valueBegin - t.begin));  // the code as stored
      if (mDoc.encoding == Encoding::kAscii) {
        // Keep the value's alignment: a right-aligned value stays right-aligned.
        std::string_view old = tagText(bytes, t);
        std::size_t width = (!old.empty() && old.front() == ' ') ? old.size() : 0;
        appendValue(out, mStyle, t.code, own->value, width);
        out.append(bytes.substr(t.valueEnd, t.end - t.valueEnd));  // its line end
      } else {
        appendValue(out, mStyle, t.code, own->value);
      }
    }
  }
}

}  // namespace dxf
