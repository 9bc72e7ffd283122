#pragma once

// Pictures as PNG files, for the tests and the command-line host (never the
// component): rows in the bitmap layout (4 bytes per pixel: a filler byte,
// then red, green and blue; rows top to bottom, a stride apart) written as
// an 8-bit RGB PNG, and any PNG read back into that layout.

#include <cstdint>
#include <string>
#include <vector>

namespace tul::png {

// A picture in the bitmap layout, stride width × 4, filler bytes 0.
struct CPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    int getStride() const { return width * 4; }
};

// Writes the rows as an RGB PNG (the filler bytes are dropped). False, with
// the reason in error (without the path, which the caller names), when the
// size is empty or the file cannot be written: the system's words for the
// call that failed ("No space left on device", "File too large"). A file
// cut short by a failed write is left to the caller.
[[nodiscard]] bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int stride,
                            std::string& error);
// Reads a PNG of any colour type and depth as 8-bit red, green and blue (an
// alpha channel is composed over black). False, with the reason in error,
// when the file is missing or not a readable PNG; picture is then empty.
[[nodiscard]] bool readPng(const std::string& path, CPicture& picture, std::string& error);

// The headless window system's screens as one picture: the bounding box of
// the screens, black where no window is, the shown windows' content from
// back to front blended with their alpha.
CPicture captureScreen();
// Writes captureScreen as a PNG; false, with the reason, as writePng.
[[nodiscard]] bool writeScreenPng(const std::string& path, std::string& error);

} // namespace tul::png
