#include "PngPicture.h"

#include "Platform/Windows/CWindowSystem.h"

#include <png.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tul::png {

namespace {

constexpr int RgbBytes = 3;
constexpr int PixelBytes = 4;
constexpr size_t MaxPixels = size_t(1) << 26;

std::string reasonOf(const png_image& image, const char* what)
{
    return std::string(what) + ": " + image.message;
}

// Writes the bytes as the file's whole content, as fopen's "wb" makes it;
// false with the system's reason for the call that failed.
bool writeFile(const std::string& path, const uint8_t* bytes, size_t size, std::string& error)
{
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (file < 0) {
        error = std::strerror(errno);
        return false;
    }
    for (size_t done = 0; done < size;) {
        const ssize_t wrote = write(file, bytes + done, size - done);
        if (wrote > 0) {
            done += size_t(wrote);
        } else if (wrote == 0 || errno != EINTR) {
            error = std::strerror(wrote == 0 ? EIO : errno);
            close(file);
            return false;
        }
    }
    // A file system that writes back on close (a network one) reports its
    // failures there.
    if (close(file) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

bool writePng(const std::string& path, const uint8_t* pixels, int width, int height, int stride, std::string& error)
{
    if (!pixels || width <= 0 || height <= 0 || stride < width * PixelBytes) {
        error = "empty picture or stride below width x 4";
        return false;
    }
    std::vector<uint8_t> rgb(size_t(width) * size_t(height) * RgbBytes);
    for (int y = 0; y < height; ++y) {
        const uint8_t* from = pixels + ptrdiff_t(y) * stride;
        uint8_t* to = rgb.data() + size_t(y) * size_t(width) * RgbBytes;
        for (int x = 0; x < width; ++x, from += PixelBytes, to += RgbBytes)
            std::memcpy(to, from + 1, RgbBytes);
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    // Made in memory and written here: libpng's own writer of files says
    // "Write Error" of any failed write, where a full disk or a file-size
    // limit has words of its own. Its bound holds any picture it makes.
    std::vector<uint8_t> encoded(PNG_IMAGE_PNG_SIZE_MAX(image));
    png_alloc_size_t encodedBytes = encoded.size();
    if (!png_image_write_to_memory(&image, encoded.data(), &encodedBytes, 0, rgb.data(), width * RgbBytes,
                                   nullptr)) {
        error = image.message;
        png_image_free(&image);
        return false;
    }
    return writeFile(path, encoded.data(), size_t(encodedBytes), error);
}

bool readPng(const std::string& path, CPicture& picture, std::string& error)
{
    picture = CPicture();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = reasonOf(image, path.c_str());
        png_image_free(&image);
        return false;
    }
    // Pictures of windows and bitmaps: a size far beyond any is refused
    // before the pixels are allocated.
    if (size_t(image.width) * size_t(image.height) > MaxPixels) {
        error = path + ": picture too large";
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    const png_color black{0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        error = reasonOf(image, path.c_str());
        png_image_free(&image);
        return false;
    }
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.assign(size_t(picture.width) * size_t(picture.height) * PixelBytes, 0);
    const uint8_t* from = rgb.data();
    uint8_t* to = picture.pixels.data();
    for (size_t pixel = 0; pixel < size_t(picture.width) * size_t(picture.height); ++pixel, from += RgbBytes,
                to += PixelBytes)
        std::memcpy(to + 1, from, RgbBytes);
    return true;
}

CPicture captureScreen()
{
    CPicture picture;
    CWindowRect area;
    CWindowSystem::get().captureScreen(picture.pixels, picture.width, picture.height, area);
    return picture;
}

bool writeScreenPng(const std::string& path, std::string& error)
{
    const CPicture screen = captureScreen();
    return writePng(path, screen.pixels.data(), screen.width, screen.height, screen.getStride(), error);
}

} // namespace tul::png
