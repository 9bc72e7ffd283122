/*
 * Turns a file held whole in memory into characters and tokens, layer by layer. decodeChar makes
 * codes from bytes; readRawChar takes a pushed-back character or else a decoded one, counts lines
 * and columns and drops blanks; readChar removes comments and translates escapes; parseStr and
 * parseId build tokens from its output. The layers share the mode flags, so a method that must see
 * line feeds saves lineBreaksAreBlanks, switches it off and restores it on success. Until openFile
 * has succeeded, reading behaves as at the end of a text.
 */
#include "Core/CTextReader.h"

#include "Core/ByteOrder.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileReader.h"
#include "Core/NumberFormat.h"
#include "Core/UTF8.h"

#include <climits>

namespace tul {

namespace {

constexpr const char* PrematureEOF =
    "@tulstr_CTextReader_readChar_PrematureEOF Premature end of file (file '%1', line %2, pos %3).";
constexpr const char* EmptyHexValue =
    "@tulstr_CTextReader_readHex_EmptyHexValue Empty hexadecimal value (file '%1', line %2, pos %3).";
constexpr const char* InvalidHexValue =
    "@tulstr_CTextReader_readHex_InvalidHexValue Invalid hexadecimal value (file '%1', line %2, pos %3).";
constexpr const char* UnfinishedComment =
    "@tulstr_CTextReader_skipCommentBlock_UnfinishedComment Unfinished comment (file '%1', line %2, pos %3).";
constexpr const char* StringStartExpected = "@tulstr_CTextReader_parseStr_StringStartExpected String's starting "
                                            "quote expected (file '%1', line %2, pos %3).";
constexpr const char* UnfinishedLine =
    "@tulstr_CTextReader_parseStr_UnfinishedLine Unfinished line (file '%1', line %2, pos %3).";
constexpr const char* StringPrematureEOF =
    "@tulstr_CTextReader_parseStr_PrematureEOF Premature end of file (file '%1', line %2, pos %3).";
constexpr const char* InvalidChar = "@tulstr_CTextReader_parseId_InvalidChar Invalid character '%1' encountered "
                                    "(file '%2', line %3, pos %4).";
constexpr const char* IdPrematureEOF =
    "@tulstr_CTextReader_parseId_prematureEOF Premature end of file (file '%1', line %2, pos %3).";
// The whole text is addressed with 32-bit counts.
constexpr const char* FileTooLarge =
    "@tulstr_CTextReader_openFile_FileTooLarge File '%1' is too large to be read as text (%2 bytes).";

constexpr int LineFeed = 10;
constexpr int CarriageReturn = 13;
constexpr int Tab = 9;
constexpr int Space = 32;

bool isDigit(int ch) { return ch >= '0' && ch <= '9'; }

} // namespace

CTextReader::~CTextReader() = default;

// The messages passed here take the file as %1, the line as %2 and the column as %3. The position
// may be a saved one: an unfinished comment is reported where it opened, not where the text ran
// out.
unsigned long CTextReader::newError(const char* message, const CTextAnchor& at) const
{
    return TUL_NEW_ERROR(CString::EmptyString, message, *at.fileName, itos(at.line), itos(at.pos));
}

unsigned long CTextReader::openFile(const CString& path, int encodingValue)
{
    fileName = path;
    encoding = encodingValue;
    // Until the new text is in, the reader holds none: a failed load never
    // leaves it reading released storage.
    readPointer = nullptr;
    remaining = 0;

    CFileReader file;
    if (const unsigned long error = file.open(path, 0))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    long long size = 0;
    if (const unsigned long error = file.getSize(size))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    // Checked before the casts to int below, which would cut a larger size, and before any storage
    // is requested.
    if (size > INT_MAX)
        return TUL_NEW_ERROR(CString::EmptyString, FileTooLarge, path, convertIntToString(size));
    text.clear();
    text.realloc(static_cast<int>(size));
    if (size > 0) {
        if (const unsigned long error = file.read(text.getData(), static_cast<int>(size)))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    if (const unsigned long error = file.close())
        return TUL_PASS_ERROR(error, CString::EmptyString);

    // The text is exposed only after reading and closing have both succeeded. pos starts at 0
    // because readRawChar adds one before delivering a character, which puts the first one in
    // column 1.
    readPointer = text.getData();
    remaining = static_cast<int32_t>(size);
    line = 1;
    pos = 0;
    atLineStart = true;
    nextFirstOnLine = true;
    lineBreakPending = false;
    inSpecialBlock = false;
    inString = false;
    dropNextLineBreak = true;
    lineBreaksAreBlanks = true;
    pushedBack.clear();
    return 0;
}

void CTextReader::setLineBreaksAreBlanks(bool blanks)
{
    // dropNextLineBreak governs just the next line feed and is then reloaded from
    // lineBreaksAreBlanks. Setting both makes the switch act at once, but it also cancels a single
    // drop requested earlier.
    dropNextLineBreak = blanks;
    lineBreaksAreBlanks = blanks;
}

// Stores the character last read with its current position, so it must be called before another
// read changes line and pos. The entries form a stack: when readChar returns the slash of "a/b", b
// is already waiting here, and if parseId then pushes the slash back, the slash comes out first
// and b second.
void CTextReader::pushBack(int ch) { pushedBack.add(CPushedChar{ch, line, pos, firstOnLine}); }

int CTextReader::decodeChar()
{
    for (;;) {
        // Tested before the bytes are touched, so the null readPointer of a reader without text is
        // not dereferenced. Only the UTF-8 branch goes round the loop, to step over a bad byte.
        if (remaining <= 0)
            return 0;
        const unsigned char* bytes = readPointer;
        int need = 0;
        int ch = 0;
        switch (encoding) {
        case UTF8: {
            uint32_t code;
            need = decodeUTF8Step(bytes, remaining, code);
            if (need < 0) {
                // A stray continuation byte or no lead byte at all.
                ++readPointer;
                --remaining;
                continue;
            }
            if (need == 0) {
                // A sequence cut by the end of the text ends it.
                readPointer += remaining;
                remaining = 0;
                return 0;
            }
            ch = static_cast<int>(code);
            break;
        }
        case UTF32:
            need = 4;
            if (remaining < need) {
                readPointer += remaining;
                remaining = 0;
                return 0;
            }
            ch = static_cast<int>(loadUInt32LE(bytes));
            break;
        case Bytes:
            need = 1;
            ch = bytes[0];
            break;
        // Each 16-bit unit is delivered on its own, so a surrogate pair arrives as two characters.
        // A single byte left over at the end is discarded and ends the text.
        default:
            need = 2;
            if (remaining < need) {
                readPointer += remaining;
                remaining = 0;
                return 0;
            }
            ch = loadUInt16LE(bytes);
            break;
        }
        readPointer += need;
        remaining -= need;
        return ch;
    }
}

int CTextReader::readRawChar()
{
    for (;;) {
        int ch;
        // A pushed-back character brings its own line, column and first-on-line state and is not
        // counted again. The rules for blanks and line feeds below still apply to it, under the
        // mode in force now.
        if (!pushedBack.isEmpty()) {
            const CPushedChar entry = pushedBack.last();
            pushedBack.setItemCount(pushedBack.getCount() - 1);
            ch = entry.code;
            line = entry.line;
            pos = entry.pos;
            nextFirstOnLine = entry.firstOnLine;
            if (ch == 0)
                return 0;
        } else {
            ch = decodeChar();
            if (ch == 0)
                return 0;
            // The line number moves with the character after a line feed, not with the line feed
            // itself. For a, line feed, b the positions are 1:1, 1:2 and 2:1, so an error at the
            // end of the text names the last line that was read.
            if (lineBreakPending) {
                ++line;
                pos = 1;
                lineBreakPending = false;
            } else {
                ++pos;
            }
        }

        // The carriage return has already taken a column: after one letter it stands in column 2
        // and its line feed in column 3.
        if (ch == CarriageReturn)
            continue;
        firstOnLine = nextFirstOnLine;
        if (ch == LineFeed) {
            lineBreakPending = true;
            atLineStart = true;
            nextFirstOnLine = true;
            // Read before it is reloaded, so that a single drop affects this line feed and the
            // next one follows the mode again.
            const bool drop = dropNextLineBreak;
            dropNextLineBreak = lineBreaksAreBlanks;
            if (drop)
                continue;
            return ch;
        }
        // A tab in column 2 gets pos 4, as -2 & 3 is 2, and the next character gets 5. A tab that
        // was pushed back already has a multiple of 4 and stays where it is.
        if (ch == Tab) {
            // The next character is counted in column 4k+1.
            pos += -pos & 3;
            if (atLineStart)
                continue;
            nextFirstOnLine = false;
            return ch;
        }
        // Skipped blanks leave nextFirstOnLine set, so the first visible character of an indented
        // line still counts as first. atLineStart is also set after comments and string parts,
        // where it drops blanks but does not by itself make the next character the first of its
        // line.
        if (atLineStart) {
            if (ch == Space)
                continue;
            atLineStart = false;
        }
        nextFirstOnLine = false;
        return ch;
    }
}

unsigned long CTextReader::readChar(int& ch)
{
    for (;;) {
        const int c = readRawChar();
        if (c == '/' && !inString && !inSpecialBlock) {
            // The look-ahead overwrites the position and firstOnLine, so those of the slash are
            // kept. Line feeds become significant for it: a slash ending one line must not pair
            // with a slash starting the next, and a line comment has to see its end.
            const CTextAnchor slash = getAnchor();
            const bool slashFirstOnLine = firstOnLine;
            const bool mode = lineBreaksAreBlanks;
            setLineBreaksAreBlanks(false);
            const int next = readRawChar();
            if (next == '*') {
                if (const unsigned long error = skipCommentBlock(slash))
                    return TUL_PASS_ERROR(error, CString::EmptyString);
                setLineBreaksAreBlanks(mode);
                continue;
            }
            if (next == '/') {
                int rest = readRawChar();
                if (rest == '$') {
                    inSpecialBlock = true;
                    if (const unsigned long error = processSpecialBlock())
                        return TUL_PASS_ERROR(error, CString::EmptyString);
                    inSpecialBlock = false;
                } else {
                    // The line feed that ends the comment is consumed with it. An empty comment
                    // has it in rest already, and the loop does not run.
                    while (rest != LineFeed && rest != 0)
                        rest = readRawChar();
                }
                setLineBreaksAreBlanks(mode);
                continue;
            }
            // A plain slash: the look-ahead goes back, and the slash is
            // reported where it stands.
            pushBack(next);
            setLineBreaksAreBlanks(mode);
            line = slash.line;
            pos = slash.pos;
            firstOnLine = slashFirstOnLine;
            escaped = false;
            ch = '/';
            return 0;
        }
        if (c == '\\') {
            bool again = false;
            if (const unsigned long error = readEscape(ch, again))
                return TUL_PASS_ERROR(error, CString::EmptyString);
            if (again)
                continue;
            return 0;
        }
        escaped = false;
        ch = c;
        return 0;
    }
}

unsigned long CTextReader::readEscape(int& ch, bool& again)
{
    const CTextAnchor backslash = getAnchor();
    const bool mode = lineBreaksAreBlanks;
    setLineBreaksAreBlanks(false);
    const int next = readRawChar();
    if (next == 0)
        return newError(PrematureEOF, backslash);
    // Restoring the mode also resets dropNextLineBreak, so it has to come before the blank case
    // below, which sets that flag.
    setLineBreaksAreBlanks(mode);
    if (next == LineFeed) {
        // A line continuation: the line feed is already consumed, so the
        // following line keeps its own.
        again = true;
        return 0;
    }
    // After a backslash and a blank, the next line feed is dropped once even where line feeds are
    // significant.
    if (next == Space || next == Tab) {
        dropNextLineBreak = true;
        again = true;
        return 0;
    }

    // Set only when the escape delivers a character. parseStr depends on it to tell an escaped
    // quote or line feed, which is content, from a bare one.
    escaped = true;
    switch (next) {
    case 'n': ch = LineFeed; return 0;
    case 't': ch = Tab; return 0;
    case 'r': ch = CarriageReturn; return 0;
    case 'b': ch = 8; return 0;
    case 'x': return readHex(-1, ch, backslash);
    case 'u': return readHex(4, ch, backslash);
    case 'U': return readHex(8, ch, backslash);
    default: ch = next; return 0;
    }
}

// With 4 or 8 digits the method returns on the last digit and reads nothing beyond it. With -1 the
// count never matches, so it runs to the first character that is no digit: "\x41g" gives 4, then 4
// * 16 + 1 = 65, and g is pushed back.
unsigned long CTextReader::readHex(int digits, int& value, const CTextAnchor& anchor)
{
    uint32_t result = 0;
    int count = 0;
    for (;;) {
        const int c = readRawChar();
        const int digit = CString::getHexDigitValue(c);
        if (digit >= 0) {
            // Unsigned arithmetic wraps at 32 bits, so of more than eight digits after "\x" only
            // the last eight count.
            result = result * 16 + uint32_t(digit);
            ++count;
            if (count == digits) {
                value = static_cast<int>(result);
                return 0;
            }
            continue;
        }
        if (digits != -1)
            return newError(InvalidHexValue, anchor);
        if (count == 0)
            return newError(EmptyHexValue, anchor);
        pushBack(c);
        value = static_cast<int>(result);
        return 0;
    }
}

unsigned long CTextReader::skipCommentBlock(const CTextAnchor& anchor)
{
    bool afterStar = false;
    for (;;) {
        const int c = readRawChar();
        if (c == 0)
            return newError(UnfinishedComment, anchor);
        if (afterStar && c == '/')
            break;
        afterStar = c == '*';
    }
    // Blanks after the comment are dropped as at the start of a line.
    atLineStart = true;
    return 0;
}

unsigned long CTextReader::processSpecialBlock()
{
    int c;
    // Reads raw characters, so slashes and backslashes in the block have no meaning. It finds the
    // end of the line only because readChar made line feeds significant first.
    do
        c = readRawChar();
    while (c != LineFeed && c != 0);
    return 0;
}

unsigned long CTextReader::parseStr(CString& str, CTextAnchor* anchor)
{
    str = CString::EmptyString;
    const bool mode = lineBreaksAreBlanks;
    setLineBreaksAreBlanks(false);
    int partCount = 0;
    int quote = '"';

    atLineStart = true;
    int c;
    if (const unsigned long error = readChar(c))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    for (;;) {
        // The first part may open with either quote; later parts must use the same one. With "ab"
        // "cd" the result is abcd, while a different quote after "ab" ends the token.
        if ((c == '"' || c == '\'') && (partCount == 0 || c == quote)) {
            if (escaped) {
                str.appendChar(c);
                if (const unsigned long error = readChar(c))
                    return TUL_PASS_ERROR(error, CString::EmptyString);
                continue;
            }
            if (partCount == 0) {
                quote = c;
                if (anchor)
                    *anchor = getAnchor();
            }
            // Set only between the quotes, so that "//" there is content. It is cleared before the
            // look-ahead after the closing quote, which lets comments stand between parts.
            inString = true;
            ++partCount;
            for (;;) {
                if (const unsigned long error = readChar(c))
                    return TUL_PASS_ERROR(error, CString::EmptyString);
                if (escaped) {
                    // Escapes are content, an escaped quote or line feed too.
                    str.appendChar(c);
                    continue;
                }
                if (c == quote)
                    break;
                if (c == LineFeed)
                    return newError(UnfinishedLine, getAnchor());
                if (c == 0)
                    return newError(StringPrematureEOF, getAnchor());
                str.appendChar(c);
            }
            inString = false;
            atLineStart = true;
            if (const unsigned long error = readChar(c))
                return TUL_PASS_ERROR(error, CString::EmptyString);
            continue;
        }
        if (partCount == 0)
            return newError(StringStartExpected, getAnchor());
        if (c == LineFeed && mode) {
            // A line break between parts, where line breaks are blanks.
            if (const unsigned long error = readChar(c))
                return TUL_PASS_ERROR(error, CString::EmptyString);
            continue;
        }
        // The end of the token is known only after reading past it, so that character goes back
        // for the next read. Where line breaks are significant, a line feed ends the token too and
        // is delivered next.
        pushBack(c);
        setLineBreaksAreBlanks(mode);
        return 0;
    }
}

unsigned long CTextReader::parseId(CString& id, CTextAnchor* anchor, int extra1, int extra2)
{
    id = CString::EmptyString;
    const bool mode = lineBreaksAreBlanks;
    setLineBreaksAreBlanks(false);
    atLineStart = true;

    for (;;) {
        int c;
        if (const unsigned long error = readChar(c))
            return TUL_PASS_ERROR(error, CString::EmptyString);
        const bool first = id.isEmpty();
        // id is empty only in the first pass, so the position is written once, even if that
        // character is then rejected.
        if (first && anchor)
            *anchor = getAnchor();
        // An extra code counts as a letter and may also come first. The test for c > 0 keeps an
        // extra of 0 from matching the end of the text, which would keep the loop appending
        // forever.
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
                            (c > 0 && (c == extra1 || c == extra2));
        if (letter || (!first && isDigit(c))) {
            id.appendChar(c);
            continue;
        }
        if (first) {
            // This message takes the character as %1 and the file as %2, so it cannot go through
            // newError.
            if (isDigit(c))
                return TUL_NEW_ERROR(CString::EmptyString, InvalidChar, itos(c), fileName, itos(line), itos(pos));
            return newError(IdPrematureEOF, getAnchor());
        }
        // A line feed that ends the identifier is used up where line breaks are blanks; otherwise
        // the caller still gets to see it.
        if (c != LineFeed || !mode)
            pushBack(c);
        setLineBreaksAreBlanks(mode);
        return 0;
    }
}

} // namespace tul
