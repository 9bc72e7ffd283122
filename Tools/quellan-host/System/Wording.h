// How the host's lines say lists and counts, and show the words and names
// that came from outside, for every command and for the reading of audio
// files alike; and how it reads the numbers among those words.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tul::host {

// Items as a line lists them: "a", "a or b", "a, b or c" (with `lastJoin`
// " or " or " and ").
std::string listText(const std::vector<std::string>& items, const char* lastJoin);
// A count as a line says it: "1 frame", "2 frames" (with `unit` "frame").
std::string countText(uint64_t count, const char* unit);
// Adds a name to those a line lists, unless it is among them or they are
// MostNames already: a line names the kinds of thing that writers put, a
// handful.
void addOnce(std::vector<std::string>& names, const std::string& name);
constexpr size_t MostNames = 100;

// The most decimal digits of a 32-bit number, and those of `number`
// written at the end of `digits` without allocating (safe in a signal
// handler): returns where they begin.
constexpr size_t MostDecimalDigits = 10;
const char* decimalDigits(uint32_t number, char (&digits)[MostDecimalDigits]);

// The length of the text's first `mostBytes` bytes or fewer that end before
// the UTF-8 character that the bound falls in (unless the bytes there are
// no UTF-8 anyway): its whole length where it is no longer.
size_t characterCut(const std::string& text, size_t mostBytes);

// The most bytes of a word (a script's, an option's value, a parameter's or
// a preset's name) that a line shows, and of a name (a path, a settings
// item, TMPDIR's value): a word is read at a glance, and every path that the
// system opens (PATH_MAX) is shown whole.
constexpr size_t MostShownWordBytes = 64;
constexpr size_t MostShownNameBytes = 4096;

// The UTF-8 character at `at`: its length in bytes, with its code point in
// `code`, or 0 where the bytes there are no UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate, past U+10FFFF).
size_t readUtf8Character(const std::string& text, size_t at, uint32_t& code);
// Where the run of ASCII bytes (each a character of its own in UTF-8 and in
// every 8-bit set) from `at` ends: the first byte from 0x80 on, or the
// text's end. Eight bytes at a look, for the long texts that a file's
// metadata may hold (16 MiB).
size_t asciiRunEnd(const std::string& text, size_t at);
// Appends the UTF-8 bytes of a code point (below U+D800, or from U+E000 to
// U+10FFFF).
void appendUtf8(std::string& text, uint32_t code);

// A word or a name from outside the host (a script, the command line, the
// file system, the environment, the plug-in) as a line shows it: the one
// way every message shows one, so that no byte of it ends the line, reaches
// the terminal as a command, or hides what the line says.
// - Escaped: a backslash as \\, so that no name reads as an escape;
//   control characters (U+0000 to U+001F, U+007F) and bytes that are not
//   UTF-8 as \xNN; the C1 controls (U+0080 to U+009F), which terminals may
//   act on, and the characters that show nothing or turn the line's
//   direction (every space but U+0020, zero-width and joining characters,
//   direction marks, embeddings, overrides and isolates, the byte order
//   mark, line and paragraph separators, variation selectors and tags) as
//   \uXXXX, or \UXXXXXXXX past U+FFFF.
// - Cut after its first `mostBytes` bytes, before the character that the
//   bound falls in, marked with "…" and followed by its length: a 1 MB word
//   gives a line of a few hundred bytes.
// - Between `quote`s (none for a name, or a number).
// The text it gives is printable as it is.
std::string shownText(const std::string& text, size_t mostBytes, const char* quote);

// A whole line as it is written, once more escaped as shownText escapes
// but for its backslashes: those of the words shown in it are escapes
// already. A name that reached the line raw ends it no earlier and reaches
// the terminal as no command; a line shown again stays the same.
std::string shownLine(const std::string& line);

// A text as a JSON string, between its quotes, whatever its bytes: a JSON
// reader gets every UTF-8 text exactly as it is. A byte that is not UTF-8
// has no character to give: it is U+FFFD, the character that every UTF-8
// reader puts in its place. The quote and the backslash are escaped as
// \" and \\, the control characters and those that shownText escapes as
// \uXXXX (a surrogate pair past U+FFFF), which read back as themselves:
// the JSON text shows on a terminal as a line does.
std::string jsonString(const std::string& text);

// Whole-text number reads that the option reads and the parameter values
// share; false when the text is not entirely a number.
bool readInteger(const std::string& text, long& value);
bool readNumber(const std::string& text, double& value);
// A number as a line or JSON writes it, with `digits` significant digits
// ("0.5", "1e+06"), in the classic locale whatever locale the plug-in gave
// the process, C++'s global one (std::locale::global) included.
std::string numberText(double value, int digits = 6);

// A word as a line names it: "jump", "xxxx…" (50000000 bytes); bare for a
// number (1e999).
inline std::string shownWord(const std::string& word, bool quoted = true)
{
    return shownText(word, MostShownWordBytes, quoted ? "\"" : "");
}
// A name (a path, a folder's entry, an environment variable's value) as a
// line names it, bare.
inline std::string shownName(const std::string& name) { return shownText(name, MostShownNameBytes, ""); }

} // namespace tul::host
