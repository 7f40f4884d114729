/*
 * Turns the XData tail of a record into typed items and back into tags. Reading walks the tags
 * once, opening a run at each 1001 group and adding the items that follow to the latest run, along
 * with the byte range they cover. Writing compares each entry with those runs: an equal one is
 * copied from the document's bytes by that range, and the rest are built tag by tag. The ranges
 * are offsets into the document, so rendering needs the same document the runs were read from.
 */
#include "host/dxf/xdata_io.h"

#include <strings.h>

namespace dxf {

namespace {

// First codes of the three-coordinate groups: 1011 takes its y from 1021 and its z from 1031.
bool isPointCode(int code) { return code >= 1010 && code <= 1013; }

// Returns false so that a caller can fill the error and fail in one statement.
bool xfail(const Document& doc, const Tag& t, std::string expected, ScanError& e) {
  e.offset = t.begin;
  e.line = doc.encoding == Encoding::kAscii ? lineAt(doc, t.begin) : 0;
  e.expected = std::move(expected);
  return false;
}

// On success `i` is one past the last tag used, up to three tags on for a point; the caller relies
// on this to find the item's end.
bool readItem(const Document& doc, const std::vector<Tag>& tags, std::size_t& i, XDataItem& item,
              ScanError& e) {
  std::string_view bytes = doc.view();
  const Tag& t = tags[i];
  item.code = static_cast<short>(t.code);
  ValueKind kind = valueKindOf(t.code);
  if (t.code == 1004) {
    if (doc.encoding == Encoding::kAscii) {
      if (!fromHex(tagText(bytes, t), item.text))
        return xfail(doc, t, "hex digits in group 1004", e);
    } else {
      // The binary value starts with a length byte, which is skipped, so the item holds raw bytes
      // just as the decoded hex does.
      item.text = std::string(bytes.substr(t.valueBegin + 1, t.valueEnd - t.valueBegin - 1));
    }
  } else if (kind == ValueKind::kString) {
    item.text = std::string(tagText(bytes, t));
  } else if (kind == ValueKind::kDouble) {
    if (!tagDouble(bytes, doc.encoding, t, item.point[0])) return xfail(doc, t, "a number", e);
    if (isPointCode(t.code)) {
      // y and z follow as code + 10 and code + 20; a missing z reads as 0.
      for (int k = 1; k <= 2; ++k) {
        // `i` moves only when the code matches, so after a missing z the next tag is left for the
        // next item.
        if (i + 1 < tags.size() && tags[i + 1].code == t.code + 10 * k) {
          ++i;
          if (!tagDouble(bytes, doc.encoding, tags[i], item.point[k]))
            return xfail(doc, tags[i], "a number", e);
        } else if (k == 1) {
          return xfail(doc, t,
                       "group " + std::to_string(t.code + 10) + " after " + std::to_string(t.code),
                       e);
        }
      }
    }
  } else {
    long long v = 0;
    if (!tagInteger(bytes, doc.encoding, t, v)) return xfail(doc, t, "an integer", e);
    item.integer = static_cast<long>(v);
  }
  ++i;
  return true;
}

}  // namespace

bool readXData(const Document& doc, const std::vector<Tag>& tags, std::size_t from,
               std::vector<XDataRun>& runs, ScanError& error) {
  runs.clear();
  std::string_view bytes = doc.view();
  std::size_t i = from;
  while (i < tags.size()) {
    const Tag& t = tags[i];
    if (t.code != 1001) {
      if (runs.empty() || t.code < 1000 || t.code > 1071)
        return xfail(doc, t, "an XData group (1000-1071) after 1001", error);
      XDataItem item;
      if (!readItem(doc, tags, i, item, error)) return false;
      runs.back().entry.items.push_back(std::move(item));
      // readItem has already moved `i` on, so the item's last tag is at `i - 1`.
      runs.back().end = tags[i - 1].end;
      continue;
    }
    XDataRun run;
    run.entry.app = tagText(bytes, t);
    run.begin = t.begin;
    run.end = t.end;
    runs.push_back(std::move(run));
    ++i;
  }
  return true;
}

bool sameXDataItems(const XDataItems& a, const XDataItems& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const XDataItem& x = a[i];
    const XDataItem& y = b[i];
    if (x.code != y.code) return false;
    ValueKind kind = valueKindOf(x.code);
    if (kind == ValueKind::kString || kind == ValueKind::kBinary) {
      if (x.text != y.text) return false;
    } else if (kind == ValueKind::kDouble) {
      // All three coordinates count, so a point read without z equals one whose z is 0, and its
      // stored tags are kept.
      int n = isPointCode(x.code) ? 3 : 1;
      for (int k = 0; k < n; ++k)
        if (x.point[k] != y.point[k]) return false;
    } else if (x.integer != y.integer) {
      return false;
    }
  }
  return true;
}

void appendXDataEntry(std::string& out, const TagStyle& style, const XDataEntry& entry) {
  appendStringTag(out, style, 1001, entry.app);
  for (const XDataItem& item : entry.items) {
    ValueKind kind = valueKindOf(item.code);
    if (kind == ValueKind::kString) {
      appendStringTag(out, style, item.code, item.text);
    } else if (kind == ValueKind::kBinary) {
      appendTag(out, style, item.code, TagValue::ofText(item.text));
    } else if (kind == ValueKind::kDouble) {
      int n = isPointCode(item.code) ? 3 : 1;
      // Writes z even when it was absent on reading: 1010 gives 1010, 1020 and 1030.
      for (int k = 0; k < n; ++k) appendDoubleTag(out, style, item.code + 10 * k, item.point[k]);
    } else {
      appendTag(out, style, item.code, TagValue::ofInteger(item.integer));
    }
  }
}

std::string renderXData(const Document& doc, const TagStyle& style, const XDataEntries& entries,
                        const std::vector<XDataRun>& original) {
  std::string out;
  // The order follows `entries`; a run that no entry matches is not written, which is how removed
  // XData disappears.
  for (const XDataEntry& entry : entries) {
    const XDataRun* same = nullptr;
    for (const XDataRun& run : original) {
      if (strcasecmp(run.entry.app.c_str(), entry.app.c_str()) == 0 &&
          sameXDataItems(run.entry.items, entry.items)) {
        same = &run;
        break;
      }
    }
    if (same != nullptr)
      out.append(doc.view().substr(same->begin, same->end - same->begin));
    else
      appendXDataEntry(out, style, entry);
  }
  return out;
}

}  // namespace dxf
