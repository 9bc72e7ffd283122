// Font source: the faces of the product's fonts, rasterised with FreeType.
//
//   <fonts folder="/usr/share/fonts/truetype/dejavu"
//          codes="32-126 161 ...">          character codes, single or ranges
//     <face name="base" file="DejaVuSans.ttf" pixel-size="15"
//           ascent="14" descent="3" cap-gap="3"/>
//   </fonts>
//
// Each glyph is rendered natively at pixel-size × scale for the scales 0.8,
// 1.0 and 1.25, unhinted (the outlines' own shapes and fractional advances,
// alike at every scale), as 8-bit coverage, and compiled into
// one coverage layer of colour slot 0 per scale: the stored rectangle is the
// rendered box grown by one transparent pixel on each side, placed relative
// to the pen on the baseline; the frame is the face's glyph cell, a square
// of ascent + descent pixels at scale 1 scaled and rounded; the advance is
// the advance, rounded.

#include "GraphicsSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

namespace tul::gfxcompiler {

namespace {

constexpr double FontScales[] = {0.8, 1.0, 1.25};
// Transparent pixels around each rendered glyph.
constexpr int GlyphMargin = 1;

struct CFreeTypeLibrary {
    FT_Library library = nullptr;
    CFreeTypeLibrary()
    {
        if (FT_Init_FreeType(&library))
            throw DescriptionError("FreeType cannot start");
    }
    ~CFreeTypeLibrary() { FT_Done_FreeType(library); }
};

struct CFreeTypeFace {
    FT_Face face = nullptr;
    ~CFreeTypeFace()
    {
        if (face)
            FT_Done_Face(face);
    }
};

std::vector<int> parseCodes(const CSourceContext& source, const XmlElement& root)
{
    std::istringstream in(source.requireAttribute(root, "codes"));
    std::vector<int> codes;
    for (std::string word; in >> word;) {
        const size_t dash = word.find('-');
        int first = 0, last = 0;
        try {
            first = std::stoi(word.substr(0, dash));
            last = dash == std::string::npos ? first : std::stoi(word.substr(dash + 1));
        } catch (const std::exception&) {
            source.fail(root, "\"" + word + "\" is not a code or a range of codes");
        }
        if (first < 0 || last < first || last > CImageSet::MaxImageNumber)
            source.fail(root, "\"" + word + "\" is not a range of codes");
        for (int code = first; code <= last; ++code)
            codes.push_back(code);
    }
    return codes;
}

const XmlElement& findFace(const CSourceContext& source, const XmlElement& root, const std::string& faceName)
{
    for (const XmlElement& face : source.children(root, "face"))
        if (source.requireAttribute(face, "name") == faceName)
            return face;
    source.fail(root, "the source has no face \"" + faceName + "\"");
}

// The rendered glyph as a layer of one scale: blue, green, red white, the
// coverage in the fourth byte, with the margin around it.
void compileGlyph(const FT_GlyphSlot glyph, double scale, int cell, CImageLayer& layer)
{
    const FT_Bitmap& bitmap = glyph->bitmap;
    const int width = int(bitmap.width) + 2 * GlyphMargin;
    const int height = int(bitmap.rows) + 2 * GlyphMargin;
    std::vector<unsigned char> pixels(size_t(width) * size_t(height) * 4, 0);
    for (int row = 0; row < int(bitmap.rows); ++row)
        for (int column = 0; column < int(bitmap.width); ++column) {
            unsigned char* pixel = &pixels[(size_t(row + GlyphMargin) * width + column + GlyphMargin) * 4];
            pixel[0] = pixel[1] = pixel[2] = 255;
            pixel[3] = bitmap.buffer[row * bitmap.pitch + column];
        }
    layer.compile(scale, 0, pixels.data(), width, height, 32, glyph->bitmap_left - GlyphMargin,
                  -glyph->bitmap_top - GlyphMargin, cell - width, cell - height,
                  double(glyph->advance.x) / 64.0, CImageLayer::CoverageFormat, true);
}

} // namespace

void makeFont(const CSourceContext& source, const XmlElement& root, const std::string& faceName, CFont& font)
{
    const XmlElement& face = findFace(source, root, faceName);
    const std::vector<int> codes = parseCodes(source, root);
    const double pixelSize = source.requireNumber<double>(face, "pixel-size");
    const int ascent = source.requireNumber<int>(face, "ascent");
    const int descent = source.requireNumber<int>(face, "descent");
    const int capGap = source.requireNumber<int>(face, "cap-gap");
    if (!(pixelSize >= 4 && pixelSize <= 64) || ascent < 1 || descent < 0)
        source.fail(face, "the pixel size is 4 to 64 and the ascent at least 1");
    const std::string file =
        (std::filesystem::path(source.requireAttribute(root, "folder")) / source.requireAttribute(face, "file"))
            .string();

    CFreeTypeLibrary library;
    CFreeTypeFace loaded;
    if (FT_New_Face(library.library, file.c_str(), 0, &loaded.face))
        source.fail(face, "FreeType cannot open " + file);

    std::vector<std::unique_ptr<CImageLayer>> layers;
    for (size_t i = 0; i < codes.size(); ++i)
        layers.push_back(std::make_unique<CImageLayer>());
    for (const double scale : FontScales) {
        if (FT_Set_Char_Size(loaded.face, 0, FT_F26Dot6(std::lround(pixelSize * scale * 64)), 72, 72))
            source.fail(face, "FreeType cannot size " + file);
        const int cell = int(std::lround((ascent + descent) * scale));
        for (size_t i = 0; i < codes.size(); ++i) {
            const FT_UInt index = FT_Get_Char_Index(loaded.face, FT_ULong(codes[i]));
            if (index == 0)
                source.fail(face, file + " has no glyph for the code " + std::to_string(codes[i]));
            if (FT_Load_Glyph(loaded.face, index, FT_LOAD_RENDER | FT_LOAD_NO_HINTING) ||
                loaded.face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY)
                source.fail(face, "FreeType cannot render the code " + std::to_string(codes[i]));
            compileGlyph(loaded.face->glyph, scale, cell, *layers[i]);
        }
    }
    for (size_t i = 0; i < codes.size(); ++i) {
        auto* image = new CImage;
        image->addLayer(layers[i].release());
        font.setImage(codes[i], image);
    }
    font.setMetrics(ascent, descent, capGap);
}

} // namespace tul::gfxcompiler
