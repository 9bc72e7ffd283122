// The character sets in which software writes an audio file's strings where
// they are not UTF-8, the container's text as the host reads it (in UTF-8),
// and the bytes a container is to hold of a text. Windows software writes
// Windows-1252 (a WAV's INFO entries, a FLAC's comments from a tagger that
// ignores their format): Latin-1 but for 0x80 to 0x9F, which hold the euro
// sign, typographic quotes, dashes and the like, but for five bytes that it
// leaves unassigned and that are read as Latin-1 reads them (U+0081,
// U+008D, U+008F, U+0090, U+009D). Mac software writes an AIFF's text
// chunks in Mac Roman, whose every byte from 0x80 on is a character of its
// own ("Caf\x8E" is "Café"; 0xDB the euro sign, 0xF0 the Apple logo at
// U+F8FF). A FLAC's Vorbis comments are UTF-8 by their format. Tools that
// cut a string at a byte count may cut its last UTF-8 character.

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tul::host {

// The character set of a container's strings: Windows-1252 (a WAV's,
// RF64's or Wave64's INFO entries), Mac Roman (an AIFF's text chunks), or
// UTF-8 (a FLAC's Vorbis comments: one that is not is read as Windows-1252,
// and every one is written in UTF-8).
enum class TextCharset { Windows1252, MacRoman, Utf8 };

// The text in UTF-8:
// - itself where it is UTF-8;
// - its characters before the last where it is UTF-8 but for a last
//   character cut short (a lead byte and fewer of its continuation bytes
//   than it announces), and holds a character of two bytes or more before
//   it or keeps two bytes or more of the cut one: "Ti é€" of "Ti é€𝄞" one
//   byte short. A lone lead byte after ASCII alone ("Caf\xE9") is taken for
//   a character of the character set;
// - else each byte as the character set reads it.
std::string utf8Text(const std::string& text, TextCharset charset);

// The bytes that a container of the character set is to hold of a text in
// UTF-8, its first characters that fit in `mostBytes`, so that the host
// reads back its text (utf8Text) and software that reads the container in
// its set shows it:
// - in Windows-1252 or Mac Roman where each of its characters has a byte
//   there and those bytes, as far as they fit, do not read as UTF-8 ("Ã©"
//   of Windows-1252 would read as "é");
// - else in UTF-8, cut at the start of a character; for the set UTF-8 (a
//   FLAC's Vorbis comments, and the strings of a list that one of them
//   puts in UTF-8) with a U+FFFD in place of each U+FFFE and U+FFFF, which
//   libFLAC refuses in a comment.
std::string heldText(const std::string& utf8, TextCharset charset, size_t mostBytes = SIZE_MAX);
// Whether heldText holds the text in the 8-bit set (Windows-1252 or Mac
// Roman) rather than in UTF-8: a list of strings that holds one in UTF-8
// holds each in UTF-8, so that a reader reads the whole list in one set.
bool heldInSet(const std::string& utf8, TextCharset charset, size_t mostBytes = SIZE_MAX);

} // namespace tul::host
