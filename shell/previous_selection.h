// Keeping the user's previous selection set across the module's own selections.
#pragma once

// XData application of the previous-selection tag: 1001 with this name, then
// 1000 "Filler String". Present only between the two calls of one bracket.
inline constexpr const char* kPreviousSelectionApp = "TarvixLinmendPreviousSelectionSet";

// Tags every entity of the previous selection set. Stops at the first one it
// cannot open for write; those before it are tagged. Without a previous
// selection set nothing is tagged. Releases the list and the selection set.
void markPreviousSelection();

// Selects every tagged entity of the drawing, which makes them the previous
// selection set again, and takes their tags off. Stops at the first one it
// cannot open for write; it and those after keep their tag, for the next
// restore to take in. Releases the lists and the selection set.
void restorePreviousSelection();
