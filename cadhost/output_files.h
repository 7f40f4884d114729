// cadhost's outputs are written together by the host's save
// (host/dxf/save.h); what is left here prepares their targets.
#pragma once

#include <string>

// Asks the kernel to drop the cached pages of a file an output will replace,
// unless that file is `keep` under any name (the drawing being read). The
// rename that replaces a file frees its pages, about 12 ms per 100 MB here;
// done beforehand, on a thread of its own, that leaves the save. Nothing
// happens to a target that does not exist or is no regular file, and its
// bytes stay as they are.
void dropCachedPagesOf(const std::string& target, const std::string& keep);
