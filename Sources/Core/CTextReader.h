#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

// A position in a text: the line and column (both from 1) and the name of the
// file. It points into its reader and is valid while the reader exists.
struct CTextAnchor {
    int32_t line = 0;
    int32_t pos = 0;
    const CString* fileName = nullptr;
};

// Loads a whole text file and hands it out one character at a time through a
// small lexical layer: decoding (UTF-8, UTF-16, UTF-32 or 8-bit), line and
// column counting, dropping of carriage returns and of blanks at the start of
// a line, C-style comments, backslash escapes, a hook for "//$" blocks, and
// two tokens: quoted strings and identifiers.
//
// Line breaks are blanks (dropped) except while a string, an identifier, a
// comment or an escape is read. Every error names the file, the line and the
// column. After an error the reader stays as the error found it; its users
// stop reading. One thread at a time.
class CTextReader : public CCheckedObject {
public:
    enum EEncoding { UTF8 = 0, UTF16 = 1, UTF32 = 2, Bytes = 3 };

    CTextReader() = default;
    CTextReader(const CTextReader&) = delete;
    CTextReader& operator=(const CTextReader&) = delete;
    virtual ~CTextReader();

    // Called by readChar right after "//$", with line breaks significant and
    // comments not recognised; it must consume the rest of the block. This
    // one drops the rest of the line.
    [[nodiscard]] virtual unsigned long processSpecialBlock();

    // Loads the file and starts reading at its first byte. Any encoding other
    // than the four decodes as UTF-16 (little-endian, like UTF-32).
    [[nodiscard]] unsigned long openFile(const CString& path, int encoding);

    // The next character after comments, escapes and the dropping rules; 0
    // at the end of the text (and for a character of code 0).
    [[nodiscard]] unsigned long readChar(int& ch);
    // One string token: one or more parts between the same quote character,
    // joined. anchor, when given, receives the opening quote's position.
    [[nodiscard]] unsigned long parseStr(CString& str, CTextAnchor* anchor);
    // One identifier: letters, "_", digits after the first place, and the
    // two further codes extra1 and extra2 (codes of 0 or less count as none).
    // anchor, when given, receives its first character's position.
    [[nodiscard]] unsigned long parseId(CString& id, CTextAnchor* anchor, int extra1 = -1, int extra2 = -1);

    // The steps of readChar: the digits of "\x" (digits -1: one or more),
    // "\u" (4) and "\U" (8), and the body of a block comment after "/*".
    [[nodiscard]] unsigned long readHex(int digits, int& value, const CTextAnchor& anchor);
    [[nodiscard]] unsigned long skipCommentBlock(const CTextAnchor& anchor);

    // The decoding step alone, for readers with a syntax of their own: the
    // next character with carriage returns and blanks at the start of a line
    // dropped, line feeds dropped while they are blanks; no comments, no
    // escapes. 0 at the end.
    int readRawChar();
    // Whether line feeds are dropped (blanks) or delivered (significant).
    void setLineBreaksAreBlanks(bool blanks);

    // The position of the character last read.
    CTextAnchor getAnchor() const { return CTextAnchor{line, pos, &fileName}; }
    // Whether the character last returned by readChar came from an escape.
    bool isEscaped() const { return escaped; }
    // Whether the character last decoded is the first non-blank of its line.
    bool isFirstOnLine() const { return firstOnLine; }

private:
    struct CPushedChar {
        int32_t code;
        int32_t line;
        int32_t pos;
        bool firstOnLine;
    };

    int decodeChar();
    void pushBack(int ch);
    // Translates the escape whose backslash was just read; again is set
    // when the escape was a line continuation and nothing is delivered.
    [[nodiscard]] unsigned long readEscape(int& ch, bool& again);
    [[nodiscard]] unsigned long newError(const char* message, const CTextAnchor& at) const;

    bool atLineStart = true;
    bool firstOnLine = false;
    CString fileName;
    int32_t encoding = UTF8;
    CBuffer<unsigned char, 32, int> text;
    const unsigned char* readPointer = nullptr;
    // A reader that was never opened holds an empty text.
    int32_t remaining = 0;
    int32_t line = 1;
    int32_t pos = 0;
    bool lineBreakPending = false;
    bool nextFirstOnLine = true;
    bool inSpecialBlock = false;
    bool inString = false;
    bool dropNextLineBreak = true;
    bool lineBreaksAreBlanks = true;
    bool escaped = false;
    CArray<CPushedChar, 32> pushedBack;
};

} // namespace tul
