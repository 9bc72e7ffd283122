#pragma once

#include "Core/CBuffer.h"
#include "Core/CFileWriter.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

// Writes lines of text to a file through an 8192-byte buffer: the file sees
// pieces of exactly 8192 bytes, plus one smaller piece at each flush. Each
// character is written as one byte, its low 8 bits. A local object of one
// function; one thread at a time.
class CTextWriter {
public:
    static constexpr int BufferSize = 8192;

    // With lineFeedOnly, lines end in a line feed; otherwise in a carriage
    // return and a line feed.
    explicit CTextWriter(bool lineFeedOnly);
    CTextWriter(const CTextWriter&) = delete;
    CTextWriter& operator=(const CTextWriter&) = delete;
    // Writes out what is pending; a failure only reaches the log.
    ~CTextWriter();

    // Writes out what is pending, then opens path for rewriting (a missing
    // file is created in its existing folder).
    [[nodiscard]] unsigned long open(const CString& path);
    // Appends text up to its first zero character, then the line ending when
    // newLine is set.
    [[nodiscard]] unsigned long write(const CString& text, bool newLine);
    // Writes the pending bytes to the file. On failure they are lost.
    [[nodiscard]] unsigned long flush();
    // Flushes and closes the file.
    [[nodiscard]] unsigned long close();

private:
    [[nodiscard]] unsigned long appendByte(unsigned char byte);

    bool lineFeedOnly;
    CFileWriter file;
    CBuffer<unsigned char, 32, int> buffer;
    unsigned char* writePointer;
    int32_t pending = 0;
};

} // namespace tul
