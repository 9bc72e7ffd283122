#pragma once

#include "Core/CString.h"

namespace tul {

class CPasteboard;

// Plain text on the system clipboard. setText writes the text as UTF-16 and
// then as UTF-8, both flavours of item 1; getText reads the first plain-text
// flavour the clipboard lists. Line ends pass through unchanged.
// For the main thread: theClipboard is not guarded.
class CClipboard {
public:
    // Creates theClipboard when it is null.
    static void init();
    // Replaces the clipboard's content with the text.
    static void setText(const CString& text);
    // The clipboard's text, or an empty string when it holds no plain text.
    static void getText(CString& text);

    // The system clipboard, null until an operation creates it; a failed
    // creation is tried again by the next operation.
    static CPasteboard* theClipboard;
};

} // namespace tul
