// XData in a record: the tail from the first 1001 group, one run per
// registered application.
#pragma once

#include <string>
#include <vector>

#include "host/db/object.h"
#include "host/dxf/document.h"
#include "host/dxf/tag_output.h"

namespace dxf {

struct XDataRun {
  XDataEntry entry;
  std::size_t begin = 0, end = 0;  // byte range of its tags, 1001 included
};

// Reads the runs of tags [from, tags.size()). False with `error` on a group
// that cannot stand in XData (a code outside 1000-1071, a point without its
// y) or a value of the wrong kind. Runs without items are kept with no items.
bool readXData(const Document& doc, const std::vector<Tag>& tags, std::size_t from,
               std::vector<XDataRun>& runs, ScanError& error);

bool sameXDataItems(const XDataItems& a, const XDataItems& b);

// The XData tail for `entries`: an application whose items are as read is
// written from its original tags, others are rendered in `style`.
std::string renderXData(const Document& doc, const TagStyle& style, const XDataEntries& entries,
                        const std::vector<XDataRun>& original);
void appendXDataEntry(std::string& out, const TagStyle& style, const XDataEntry& entry);

}  // namespace dxf
