// The character sets in which software writes an audio file's strings where
// they are not UTF-8, and the UTF-8 that a FLAC's Vorbis comments are to
// hold of them. Windows software writes Windows-1252 (a WAV's INFO entries,
// a FLAC's comments from a tagger that ignores their format): Latin-1 but
// for 0x80 to 0x9F, which hold the euro sign, typographic quotes, dashes
// and the like, but for five bytes that it leaves unassigned and that are
// read as Latin-1 reads them (U+0081, U+008D, U+008F, U+0090, U+009D). Mac
// software writes an AIFF's text chunks in Mac Roman, whose every byte from
// 0x80 on is a character of its own ("Caf\x8E" is "Café"; 0xDB the euro
// sign, 0xF0 the Apple logo at U+F8FF). Tools that cut a string at a byte
// count may cut its last UTF-8 character.

#pragma once

#include <string>

namespace tul::host {

enum class TextCharset { Windows1252, MacRoman };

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

// The text as a FLAC's Vorbis comments hold it, in UTF-8 by their format
// (utf8Text), but for the code points U+FFFE and U+FFFF, which libFLAC
// refuses in a comment: a U+FFFD each in their place. libsndfile hands
// libFLAC a string as it is, and writes on with a comment that libFLAC
// refused to make.
std::string vorbisText(const std::string& text, TextCharset charset);

} // namespace tul::host
