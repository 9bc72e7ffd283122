// Image-set source: the images of one set described as layers of simple
// shapes, drawn with cairo at the set's source scale (at least 1.25) and
// compiled by CImageLayer::compile, which reduces each picture to the scales
// 0.8, 1.0 and 1.25.
//
//   <imageset source-scale="2.5">
//     <range name="Pushed" first="11" last="18"/>
//     <image number="70" variants="1">   variants="4": images number to
//                                        number + 3, drawn as laid out, half
//                                        a pixel right, lower, and both
//       <layer format="2" slot="0" x="-3" y="-3" width="10" height="10">
//         shapes, in drawing order
//       </layer>
//     </image>
//     <frame first="1" corner="6" edge="2">
//         the eight pieces of a frame (images first to first + 7: bottom,
//         left, right and top edges, bottom-left, bottom-right, top-left
//         and top-right corners) cut from each layer's picture of
//         2 corner + edge pixels square; the first layer is a shade layer,
//         whose bottom-right piece starts with the shade that fills a
//         frame's centre
//       <layer format="2" slot="0"> shapes </layer>
//     </frame>
//     <knob first="0" count="85" from="-135" to="135" cx="18" cy="18">
//         count images whose angle (degrees clockwise from the top) runs
//         from from to to; shapes with rotate="true" turn by it about
//         (cx, cy), and an arc's end "@" is the angle
//       <layer ... width="36" height="36"> shapes </layer>
//     </knob>
//     <ticks first="0" size="40" lengths="3 6 40" stroke="1" shade="255"/>
//         the tick marks of a ruler: (level × 4 + side) × 2 + variant, for
//         the levels of lengths, the sides top, bottom, left and right, and
//         the variants inward and outward; each a size × size picture
//         centred on its point, its line from the centre
//   </imageset>
//
// Layers: format 2 (a shade, tinted by the colour of the slot) or 4 (fixed
// colours); x and y place the picture's top-left corner relative to the
// image's position.
//
// Shapes, each with shade="0..255" (or color="#rrggbb" in a colour layer),
// alpha="0..1", stroke="<line width>" (without it the shape is filled),
// shade-to or color-to (a vertical gradient over the shape), and
// repeat="n" dx dy (n copies, each moved by dx, dy):
//   <rect x y width height radius/>   <circle cx cy r/>
//   <arc cx cy r from to/>            angles in degrees clockwise from the top
//   <path points="x,y x,y ..." closed="true"/>
//   <text x y size text bold align="center"/>   y is the baseline
// Text is set in DejaVu Sans (Bold) from the folder the set's font-folder
// attribute names, the glyph outlines taken from FreeType unhinted, so that
// no font lookup of the machine changes the pictures.

#include "GraphicsSource.h"

#include "UI/Resources/CImageScaler.h"

#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

namespace tul::gfxcompiler {

namespace {

// A picture in the layout CImageLayer::compile takes: blue, green, red and
// coverage per pixel, the colours not premultiplied.
struct CPicture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;

    // The piece at (x, y) of width × height pixels.
    CPicture crop(int x, int y, int cropWidth, int cropHeight) const
    {
        CPicture piece{cropWidth, cropHeight, std::vector<unsigned char>(size_t(cropWidth) * cropHeight * 4)};
        for (int row = 0; row < cropHeight; ++row)
            std::copy_n(&pixels[(size_t(y + row) * width + x) * 4], size_t(cropWidth) * 4,
                        &piece.pixels[size_t(row) * cropWidth * 4]);
        return piece;
    }
};

// What the shapes of one picture are drawn with.
struct CDrawContext {
    bool colourLayer = false;
    double angle = 0; // of a knob position, degrees
    double centreX = 0;
    double centreY = 0;
    double shiftX = 0; // of a half-pixel variant
    double shiftY = 0;
};

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

struct CRGB {
    double r = 0, g = 0, b = 0;
};

// The faces of text shapes, opened once per set.
class CTextFonts {
public:
    CTextFonts(const CSourceContext& source, const XmlElement& root) : source(source), root(root) {}
    ~CTextFonts()
    {
        for (FT_Face face : faces)
            if (face)
                FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
    CTextFonts(const CTextFonts&) = delete;
    CTextFonts& operator=(const CTextFonts&) = delete;

    FT_Face face(const XmlElement& shape, bool bold)
    {
        FT_Face& face = faces[bold ? 1 : 0];
        if (face)
            return face;
        if (!library && FT_Init_FreeType(&library))
            source.fail(shape, "FreeType cannot start");
        const std::string file = source.requireAttribute(root, "font-folder") + "/" +
                                 (bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf");
        if (FT_New_Face(library, file.c_str(), 0, &face))
            source.fail(shape, "FreeType cannot open " + file);
        return face;
    }

    FT_GlyphSlot glyph(const XmlElement& shape, FT_Face face, unsigned char code) const
    {
        if (code < 32 || code > 126 || FT_Load_Char(face, code, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) ||
            face->glyph->format != FT_GLYPH_FORMAT_OUTLINE)
            source.fail(shape, "text is printable ASCII with outlines");
        return face->glyph;
    }

private:
    const CSourceContext& source;
    const XmlElement& root;
    FT_Library library = nullptr;
    FT_Face faces[2] = {nullptr, nullptr};
};

class CPainter {
public:
    CPainter(const CSourceContext& source, CTextFonts& fonts, int width, int height, double scale)
        : source(source), fonts(fonts), surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
          cr(cairo_create(surface))
    {
        cairo_scale(cr, scale, scale);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    }
    ~CPainter()
    {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    CPainter(const CPainter&) = delete;
    CPainter& operator=(const CPainter&) = delete;

    void drawShapes(const XmlElement& layer, const CDrawContext& context)
    {
        for (const XmlElement& shape : layer.children) {
            const int copies = source.number(shape, "repeat", 1);
            const double dx = source.number(shape, "dx", 0.0);
            const double dy = source.number(shape, "dy", 0.0);
            if (copies < 1 || copies > 1000)
                source.fail(shape, "repeat is 1 to 1000");
            for (int copy = 0; copy < copies; ++copy) {
                cairo_save(cr);
                cairo_translate(cr, context.shiftX + copy * dx, context.shiftY + copy * dy);
                if (shape.tag != "text" && source.findAttribute(shape, "rotate") &&
                    source.requireAttribute(shape, "rotate") == "true") {
                    cairo_translate(cr, context.centreX, context.centreY);
                    cairo_rotate(cr, radians(context.angle));
                    cairo_translate(cr, -context.centreX, -context.centreY);
                }
                drawShape(shape, context);
                cairo_restore(cr);
            }
        }
    }

    // The drawn picture, its colours no longer premultiplied; a transparent
    // pixel takes the coverage-weighted mean colour of the picture, so that
    // reducing it blends no black into the edges.
    CPicture take()
    {
        cairo_surface_flush(surface);
        const int width = cairo_image_surface_get_width(surface);
        const int height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        CPicture picture{width, height, std::vector<unsigned char>(size_t(width) * height * 4)};
        double sums[3] = {0, 0, 0};
        double weight = 0;
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column) {
                // Cairo's pixels are native-endian 32-bit words: bytes blue,
                // green, red, alpha on this machine.
                const unsigned char* in = data + size_t(row) * stride + size_t(column) * 4;
                unsigned char* out = &picture.pixels[(size_t(row) * width + column) * 4];
                const int alpha = in[3];
                for (int c = 0; c < 3; ++c) {
                    out[c] = alpha ? (unsigned char)std::min(255, (in[c] * 255 + alpha / 2) / alpha) : 0;
                    sums[c] += in[c];
                }
                out[3] = (unsigned char)alpha;
                weight += alpha;
            }
        for (size_t i = 0; i < picture.pixels.size(); i += 4)
            if (picture.pixels[i + 3] == 0)
                for (int c = 0; c < 3; ++c)
                    picture.pixels[i + c] = weight > 0 ? (unsigned char)std::lround(sums[c] * 255 / weight) : 0;
        return picture;
    }

private:
    CRGB colour(const XmlElement& shape, const CDrawContext& context, const char* shadeName, const char* colourName) const
    {
        if (context.colourLayer) {
            const std::string& text = source.requireAttribute(shape, colourName);
            unsigned value = 0;
            if (text.size() != 7 || text[0] != '#' || std::sscanf(text.c_str() + 1, "%6x", &value) != 1)
                source.fail(shape, "\"" + text + "\" is not a colour #rrggbb");
            return {((value >> 16) & 255) / 255.0, ((value >> 8) & 255) / 255.0, (value & 255) / 255.0};
        }
        const double shade = source.requireNumber<double>(shape, shadeName) / 255.0;
        return {shade, shade, shade};
    }

    void setSource(const XmlElement& shape, const CDrawContext& context, double top, double bottom)
    {
        const double alpha = source.number(shape, "alpha", 1.0);
        const CRGB from = colour(shape, context, "shade", "color");
        const bool gradient = source.findAttribute(shape, context.colourLayer ? "color-to" : "shade-to");
        if (!gradient) {
            cairo_set_source_rgba(cr, from.r, from.g, from.b, alpha);
            return;
        }
        const CRGB to = colour(shape, context, "shade-to", "color-to");
        cairo_pattern_t* pattern = cairo_pattern_create_linear(0, top, 0, bottom);
        cairo_pattern_add_color_stop_rgba(pattern, 0, from.r, from.g, from.b, alpha);
        cairo_pattern_add_color_stop_rgba(pattern, 1, to.r, to.g, to.b, alpha);
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
    }

    void paint(const XmlElement& shape, const CDrawContext& context, double top, double bottom)
    {
        setSource(shape, context, top, bottom);
        if (source.findAttribute(shape, "stroke")) {
            cairo_set_line_width(cr, source.requireNumber<double>(shape, "stroke"));
            cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
            cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cr);
        } else {
            cairo_fill(cr);
        }
    }

    double value(const XmlElement& shape, const char* name, const CDrawContext& context) const
    {
        if (const std::string* text = source.findAttribute(shape, name); text && *text == "@")
            return context.angle;
        return source.requireNumber<double>(shape, name);
    }

    void drawShape(const XmlElement& shape, const CDrawContext& context)
    {
        if (shape.tag == "rect") {
            const double x = value(shape, "x", context), y = value(shape, "y", context);
            const double w = value(shape, "width", context), h = value(shape, "height", context);
            const double r = std::min({source.number(shape, "radius", 0.0), w / 2, h / 2});
            cairo_new_sub_path(cr);
            cairo_arc(cr, x + w - r, y + r, r, -std::numbers::pi / 2, 0);
            cairo_arc(cr, x + w - r, y + h - r, r, 0, std::numbers::pi / 2);
            cairo_arc(cr, x + r, y + h - r, r, std::numbers::pi / 2, std::numbers::pi);
            cairo_arc(cr, x + r, y + r, r, std::numbers::pi, 3 * std::numbers::pi / 2);
            cairo_close_path(cr);
            paint(shape, context, y, y + h);
        } else if (shape.tag == "circle") {
            const double cx = value(shape, "cx", context), cy = value(shape, "cy", context);
            const double r = value(shape, "r", context);
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx, cy, r, 0, 2 * std::numbers::pi);
            paint(shape, context, cy - r, cy + r);
        } else if (shape.tag == "arc") {
            const double cx = value(shape, "cx", context), cy = value(shape, "cy", context);
            const double r = value(shape, "r", context);
            const double from = value(shape, "from", context), to = value(shape, "to", context);
            if (to <= from)
                return;
            cairo_new_sub_path(cr);
            cairo_arc(cr, cx, cy, r, radians(from - 90), radians(to - 90));
            paint(shape, context, cy - r, cy + r);
        } else if (shape.tag == "path") {
            std::istringstream in(source.requireAttribute(shape, "points"));
            double top = 1e9, bottom = -1e9;
            int count = 0;
            for (std::string point; in >> point; ++count) {
                double x = 0, y = 0;
                if (std::sscanf(point.c_str(), "%lf,%lf", &x, &y) != 2)
                    source.fail(shape, "\"" + point + "\" is not a point x,y");
                count ? cairo_line_to(cr, x, y) : cairo_move_to(cr, x, y);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
            if (count < 2)
                source.fail(shape, "a path has two points or more");
            const std::string* closed = source.findAttribute(shape, "closed");
            if ((closed && *closed == "true") || !source.findAttribute(shape, "stroke"))
                cairo_close_path(cr);
            paint(shape, context, top, bottom);
        } else if (shape.tag == "text") {
            const std::string* bold = source.findAttribute(shape, "bold");
            const FT_Face face = fonts.face(shape, bold && *bold == "true");
            const std::string& text = source.requireAttribute(shape, "text");
            const double size = value(shape, "size", context);
            if (FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(size * 64)), 72, 72))
                source.fail(shape, "FreeType cannot size the text");
            double advance = 0;
            for (const unsigned char c : text)
                advance += fonts.glyph(shape, face, c)->advance.x / 64.0;
            const std::string* align = source.findAttribute(shape, "align");
            double x = value(shape, "x", context) - (align && *align == "center" ? advance / 2 : 0);
            const double y = value(shape, "y", context);
            for (const unsigned char c : text) {
                const FT_GlyphSlot glyph = fonts.glyph(shape, face, c);
                appendOutline(glyph->outline, x, y);
                x += glyph->advance.x / 64.0;
            }
            paint(shape, context, y - size, y);
        } else {
            source.fail(shape, "a layer holds <rect>, <circle>, <arc>, <path> and <text>, not <" + shape.tag + ">");
        }
    }

    // Adds a glyph outline (26.6 pixels, y up) with its origin at (x, y) to
    // the path; conic segments become cubic ones.
    void appendOutline(const FT_Outline& outline, double originX, double originY)
    {
        struct CPen {
            cairo_t* cr;
            double x, y;
            double lastX = 0, lastY = 0;
            void at(const FT_Vector* v, double& px, double& py) const
            {
                px = x + v->x / 64.0;
                py = y - v->y / 64.0;
            }
        } pen{cr, originX, originY};
        FT_Outline_Funcs funcs{};
        funcs.move_to = [](const FT_Vector* to, void* user) {
            auto* p = static_cast<CPen*>(user);
            p->at(to, p->lastX, p->lastY);
            cairo_close_path(p->cr);
            cairo_move_to(p->cr, p->lastX, p->lastY);
            return 0;
        };
        funcs.line_to = [](const FT_Vector* to, void* user) {
            auto* p = static_cast<CPen*>(user);
            p->at(to, p->lastX, p->lastY);
            cairo_line_to(p->cr, p->lastX, p->lastY);
            return 0;
        };
        funcs.conic_to = [](const FT_Vector* control, const FT_Vector* to, void* user) {
            auto* p = static_cast<CPen*>(user);
            double cx, cy, ex, ey;
            p->at(control, cx, cy);
            p->at(to, ex, ey);
            cairo_curve_to(p->cr, p->lastX + 2.0 / 3 * (cx - p->lastX), p->lastY + 2.0 / 3 * (cy - p->lastY),
                           ex + 2.0 / 3 * (cx - ex), ey + 2.0 / 3 * (cy - ey), ex, ey);
            p->lastX = ex;
            p->lastY = ey;
            return 0;
        };
        funcs.cubic_to = [](const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
            auto* p = static_cast<CPen*>(user);
            double ax, ay, bx, by;
            p->at(c1, ax, ay);
            p->at(c2, bx, by);
            p->at(to, p->lastX, p->lastY);
            cairo_curve_to(p->cr, ax, ay, bx, by, p->lastX, p->lastY);
            return 0;
        };
        cairo_new_sub_path(cr);
        FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &funcs, &pen);
        cairo_close_path(cr);
    }

    const CSourceContext& source;
    CTextFonts& fonts;
    cairo_surface_t* surface;
    cairo_t* cr;
};

class CImageSetBuilder {
public:
    CImageSetBuilder(const CSourceContext& source, const XmlElement& root, CImageSet& set)
        : source(source), set(set), sourceScale(source.number(root, "source-scale", 2.5)), fonts(source, root)
    {
        if (!(sourceScale >= 1.25 && sourceScale <= 8))
            source.fail(root, "the source scale is 1.25 to 8");
    }

    void add(const XmlElement& element)
    {
        if (element.tag == "range")
            set.setRange(sourcetools::toCString(source.requireAttribute(element, "name")),
                         {source.requireNumber<int>(element, "first"), source.requireNumber<int>(element, "last")});
        else if (element.tag == "image")
            addImage(element);
        else if (element.tag == "frame")
            addFrame(element);
        else if (element.tag == "knob")
            addKnob(element);
        else if (element.tag == "ticks")
            addTicks(element);
        else
            source.fail(element, "<imageset> holds <range>, <image>, <frame>, <knob> and <ticks>, not <" +
                                     element.tag + ">");
    }

private:
    int toSource(double pixels) const { return int(std::lround(pixels * sourceScale)); }

    int format(const XmlElement& layer) const
    {
        const int value = source.requireNumber<int>(layer, "format");
        if (value != CImageLayer::ShadeFormat && value != CImageLayer::ColorFormat)
            source.fail(layer, "an image layer has the format 2 (shade) or 4 (colour)");
        return value;
    }

    int slot(const XmlElement& layer) const
    {
        const int value = source.number(layer, "slot", 0);
        if (value < 0 || value > 15)
            source.fail(layer, "the colour slot is 0 to 15");
        return value;
    }

    CPicture draw(const XmlElement& layer, int width, int height, const CDrawContext& context)
    {
        if (width < 1 || height < 1 || width > 4096 || height > 4096)
            source.fail(layer, "a picture is 1 to 4096 source pixels wide and high");
        CPainter painter(source, fonts, width, height, sourceScale);
        painter.drawShapes(layer, context);
        return painter.take();
    }

    CImageLayer* compile(const XmlElement& layer, const CPicture& picture, double x, double y)
    {
        auto* compiled = new CImageLayer;
        compiled->compile(&scaler, sourceScale, slot(layer), picture.pixels.data(), picture.width, picture.height, 32,
                          toSource(x), toSource(y), 0, 0, 0.0, format(layer));
        return compiled;
    }

    // One image of layers given whole, moved by the variant's shift.
    CImage* drawImage(const XmlElement& element, const CDrawContext& base)
    {
        auto image = std::make_unique<CImage>();
        const std::vector<XmlElement>& layers = source.children(element, "layer");
        if (layers.empty() || layers.size() > 4)
            source.fail(element, "an image has one to four layers");
        for (const XmlElement& layer : layers) {
            CDrawContext context = base;
            context.colourLayer = format(layer) == CImageLayer::ColorFormat;
            const CPicture picture = draw(layer, toSource(source.requireNumber<double>(layer, "width")),
                                          toSource(source.requireNumber<double>(layer, "height")), context);
            image->addLayer(compile(layer, picture, source.number(layer, "x", 0.0), source.number(layer, "y", 0.0)));
        }
        return image.release();
    }

    void addImage(const XmlElement& element)
    {
        const int number = source.requireNumber<int>(element, "number");
        const int variants = source.number(element, "variants", 1);
        if (variants != 1 && variants != 4)
            source.fail(element, "an image has 1 or 4 variants");
        for (int variant = 0; variant < variants; ++variant) {
            CDrawContext context;
            context.shiftX = variant & 1 ? 0.5 : 0.0;
            context.shiftY = variant & 2 ? 0.5 : 0.0;
            put(element, number + variant, drawImage(element, context));
        }
    }

    void addFrame(const XmlElement& element)
    {
        const int first = source.requireNumber<int>(element, "first");
        const int corner = toSource(source.requireNumber<double>(element, "corner"));
        const int edge = toSource(source.requireNumber<double>(element, "edge"));
        const std::vector<XmlElement>& layers = source.children(element, "layer");
        if (corner < 1 || edge < 1 || layers.empty() || layers.size() > 4)
            source.fail(element, "a frame has corners and edges of a pixel or more and one to four layers");
        if (format(layers[0]) != CImageLayer::ShadeFormat)
            source.fail(layers[0], "a frame's first layer is a shade layer: its colour fills the frame's centre");
        // The pieces in image order: (x, y, width, height) on the picture.
        const int far = corner + edge;
        const int pieces[8][4] = {{corner, far, edge, corner},   {0, corner, corner, edge}, {far, corner, corner, edge},
                                  {corner, 0, edge, corner},     {0, far, corner, corner},  {far, far, corner, corner},
                                  {0, 0, corner, corner},        {far, 0, corner, corner}};
        std::vector<std::unique_ptr<CImage>> images;
        for (int i = 0; i < 8; ++i)
            images.push_back(std::make_unique<CImage>());
        for (const XmlElement& layer : layers) {
            CDrawContext context;
            context.colourLayer = format(layer) == CImageLayer::ColorFormat;
            const CPicture picture = draw(layer, 2 * corner + edge, 2 * corner + edge, context);
            for (int i = 0; i < 8; ++i) {
                const CPicture piece = picture.crop(pieces[i][0], pieces[i][1], pieces[i][2], pieces[i][3]);
                images[size_t(i)]->addLayer(compile(layer, piece, 0, 0));
            }
        }
        for (int i = 0; i < 8; ++i)
            put(element, first + i, images[size_t(i)].release());
    }

    void addKnob(const XmlElement& element)
    {
        const int first = source.requireNumber<int>(element, "first");
        const int count = source.requireNumber<int>(element, "count");
        const double from = source.requireNumber<double>(element, "from");
        const double to = source.requireNumber<double>(element, "to");
        if (count < 2)
            source.fail(element, "a knob has two positions or more");
        for (int position = 0; position < count; ++position) {
            CDrawContext context;
            context.angle = from + (to - from) * position / (count - 1);
            context.centreX = source.requireNumber<double>(element, "cx");
            context.centreY = source.requireNumber<double>(element, "cy");
            put(element, first + position, drawImage(element, context));
        }
    }

    void addTicks(const XmlElement& element)
    {
        const int first = source.requireNumber<int>(element, "first");
        const double size = source.requireNumber<double>(element, "size");
        std::istringstream in(source.requireAttribute(element, "lengths"));
        std::vector<double> lengths;
        for (double length; in >> length;)
            lengths.push_back(length);
        if (lengths.empty())
            source.fail(element, "the ticks need their lengths, one per level");
        // Inward directions of the sides top, bottom, left and right: into
        // the ruled view.
        const double directions[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
        const double centre = size / 2;
        for (int level = 0; level < int(lengths.size()); ++level)
            for (int side = 0; side < 4; ++side)
                for (int variant = 0; variant < 2; ++variant) {
                    // The tick as a one-line layer of the ticks' attributes.
                    const double sign = variant == 0 ? 1 : -1;
                    std::ostringstream points;
                    points << centre << ',' << centre << ' ' << centre + sign * directions[side][0] * lengths[size_t(level)]
                           << ',' << centre + sign * directions[side][1] * lengths[size_t(level)];
                    XmlElement layer{"layer", element.attributes, {}, element.line};
                    layer.attributes.push_back({"format", "2"});
                    XmlElement line{"path", element.attributes, {}, element.line};
                    line.attributes.push_back({"points", points.str()});
                    layer.children.push_back(line);
                    auto image = std::make_unique<CImage>();
                    const CPicture picture = draw(layer, toSource(size), toSource(size), CDrawContext{});
                    image->addLayer(compile(layer, picture, -centre, -centre));
                    put(element, first + (level * 4 + side) * 2 + variant, image.release());
                }
    }

    void put(const XmlElement& element, int number, CImage* image)
    {
        if (number < 0 || number > CImageSet::MaxImageNumber || set.getImage(number)) {
            delete image;
            source.fail(element, "the image " + std::to_string(number) + " is outside the set or given twice");
        }
        set.setImage(number, image);
    }

    const CSourceContext& source;
    CImageSet& set;
    double sourceScale;
    CImageScaler scaler;
    CTextFonts fonts;
};

} // namespace

void makeImageSet(const CSourceContext& source, const XmlElement& root, CImageSet& set)
{
    CImageSetBuilder builder(source, root, set);
    for (const XmlElement& element : root.children)
        builder.add(element);
}

} // namespace tul::gfxcompiler
