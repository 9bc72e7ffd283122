#pragma once

// Comparing pictures in the bitmap layout (4 bytes per pixel: filler, red,
// green, blue). A mismatch saves both pictures as PNG and names the files,
// so that a failure can be looked at.

#include "../Core/TestFixtures.h"
#include "Platform/Windows/CWindowSystem.h"
#include "UI/Windows/CWindow.h"
#include "PngPicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace tul::test {

// Rows of a picture, not owned.
struct CPictureView {
    const uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
};

inline CPictureView viewOf(const png::CPicture& picture)
{
    return {picture.pixels.data(), picture.width, picture.height, picture.getStride()};
}

// The rectangle of a picture at (x, y), width × height, within it; its
// rows stay in the picture.
inline CPictureView cropOf(const CPictureView& picture, int x, int y, int width, int height)
{
    EXPECT_TRUE(x >= 0 && y >= 0 && x + width <= picture.width && y + height <= picture.height)
        << "crop " << x << "," << y << " " << width << "x" << height << " of " << picture.width << "x"
        << picture.height;
    return {picture.pixels + y * picture.stride + x * 4, width, height, picture.stride};
}

// Copies a picture to the right of strip, top-aligned; rows that one of them
// lacks are black.
inline void appendRight(png::CPicture& strip, const CPictureView& part)
{
    png::CPicture joined;
    joined.width = strip.width + part.width;
    joined.height = std::max(strip.height, part.height);
    joined.pixels.assign(size_t(joined.getStride()) * size_t(joined.height), 0);
    for (int y = 0; y < strip.height; ++y)
        std::copy_n(&strip.pixels[size_t(y) * size_t(strip.getStride())], strip.getStride(),
                    &joined.pixels[size_t(y) * size_t(joined.getStride())]);
    for (int y = 0; y < part.height; ++y)
        std::copy_n(part.pixels + y * part.stride, part.width * 4,
                    &joined.pixels[size_t(y) * size_t(joined.getStride()) + size_t(strip.width) * 4]);
    strip = std::move(joined);
}

// Where failed comparisons leave their pictures: $QUELLAN_TEST_PICTURES, or
// "quellan-pictures" in the system's temporary folder.
inline std::filesystem::path failedPicturesFolder()
{
    if (const char* folder = std::getenv("QUELLAN_TEST_PICTURES"); folder && *folder)
        return folder;
    return std::filesystem::temp_directory_path() / "quellan-pictures";
}

// Red, green and blue of every pixel equal (filler bytes ignored). On a
// mismatch both pictures are written as <name>-actual.png and
// <name>-expected.png and the failure names them and the first differing
// pixel.
inline ::testing::AssertionResult samePictures(const std::string& name, const CPictureView& actual,
                                               const CPictureView& expected)
{
    std::string difference;
    if (actual.width != expected.width || actual.height != expected.height) {
        difference = "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
                     ", expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
    } else {
        for (int y = 0; y < actual.height && difference.empty(); ++y) {
            for (int x = 0; x < actual.width; ++x) {
                const uint8_t* a = actual.pixels + y * actual.stride + x * 4;
                const uint8_t* e = expected.pixels + y * expected.stride + x * 4;
                if (a[1] != e[1] || a[2] != e[2] || a[3] != e[3]) {
                    difference = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                                 std::to_string(a[1]) + "," + std::to_string(a[2]) + "," + std::to_string(a[3]) +
                                 ", expected " + std::to_string(e[1]) + "," + std::to_string(e[2]) + "," +
                                 std::to_string(e[3]);
                    break;
                }
            }
        }
    }
    if (difference.empty())
        return ::testing::AssertionSuccess();

    const std::filesystem::path folder = failedPicturesFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::string actualPath = (folder / (name + "-actual.png")).string();
    const std::string expectedPath = (folder / (name + "-expected.png")).string();
    std::string error;
    auto result = ::testing::AssertionFailure() << name << ": " << difference;
    if (png::writePng(actualPath, actual.pixels, actual.width, actual.height, actual.stride, error))
        result << "\n  actual:   " << actualPath;
    else
        result << "\n  actual not saved: " << error;
    if (png::writePng(expectedPath, expected.pixels, expected.width, expected.height, expected.stride, error))
        result << "\n  expected: " << expectedPath;
    else
        result << "\n  expected not saved: " << error;
    return result;
}

// The window's picture on the screen: its framebuffer, or the part of the
// host's under the embedded content.
inline CPictureView shownPicture(const CWindow& window)
{
    CWindowSystem& system = CWindowSystem::get();
    const CGraphicsContext* context = system.getWindowContext(window.getPlatformWindow());
    CWindowRect control;
    EXPECT_EQ(system.getControlGlobalBounds(window.getContentControl(), control), 0);
    CWindowRect content;
    EXPECT_EQ(system.getWindowBounds(window.getPlatformWindow(), WindowCodes::ContentRegion, content), 0);
    const uint8_t* origin =
        context->getPixels() + (control.top - content.top) * context->getStride() + (control.left - content.left) * 4;
    return {origin, control.getWidth(), control.getHeight(), context->getStride()};
}

// The fixture picture UI/fixtures/<name>.png. With QUELLAN_REGENERATE_PICTURES
// set the picture is written there instead, to be looked at (and checked
// against pixels computed by hand) before it is committed.
inline ::testing::AssertionResult matchesFixturePicture(const std::string& name, const CPictureView& actual)
{
    const std::string path = testFixturesRoot() + "/UI/fixtures/" + name + ".png";
    std::string error;
    if (std::getenv("QUELLAN_REGENERATE_PICTURES")) {
        if (!png::writePng(path, actual.pixels, actual.width, actual.height, actual.stride, error))
            return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess();
    }
    png::CPicture expected;
    if (!png::readPng(path, expected, error))
        return ::testing::AssertionFailure() << error;
    return samePictures(name, actual, viewOf(expected));
}

} // namespace tul::test
