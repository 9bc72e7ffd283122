// Palette source: the colour names of every palette once, with the base
// colours of the scheme "Default" and per-palette rules that derive the
// other schemes from them, so that all palettes hold the same names and
// ranges.
//
//   <palettes>
//     <palette name="Red" hue="-40" chroma="1.2" lightness="-3"/>
//         a scheme: its base colours are the rows' colours in CIE L*a*b*
//         with the hue turned by hue degrees, the chroma multiplied and the
//         lightness moved (all optional: "Default" changes nothing)
//     <variant suffix="_Hover" lightness="8"/>
//         a state variant: the colour's ramp with that lightness offset
//     <colour name="Panel" rgb="#3c4148" variants=". _Hover"
//             curve="0.5" offset="0" opacity="1" fixed="false" Red="#..."/>
//         a named colour and its variants ("." is the plain name); a fixed
//         colour keeps its base in every scheme; an attribute named after a
//         scheme gives that scheme's base outright
//     <range name="Alarm" members="32" rgb="#401010 #ff3030" variants="."/>
//         a range: the colours Alarm|0 to Alarm|31 along the stops (blended
//         in L*a*b*), and the range entry; per scheme as for a colour
//   </palettes>
//
// Every colour is CColor::assign of its base with the row's curve (default
// 0.5), opacity (default 1) and lightness offset (default 0) plus the
// variant's.

#include "GraphicsSource.h"

#include "UI/Resources/CColor.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>
#include <sstream>
#include <vector>

namespace tul::gfxcompiler {

namespace {

struct CScheme {
    double hue = 0;
    double chroma = 1;
    double lightness = 0;
};

struct CVariant {
    std::string suffix;
    double lightness = 0;
};

std::vector<std::string> words(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> result;
    for (std::string word; in >> word;)
        result.push_back(word);
    return result;
}

CColor::CColorRGB parseRGB(const CSourceContext& source, const XmlElement& element, const std::string& text)
{
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (text.size() != 7 || text[0] != '#')
        source.fail(element, "\"" + text + "\" is not a colour #rrggbb");
    int values[3];
    for (int i = 0; i < 3; ++i) {
        const int high = digit(text[1 + 2 * i]);
        const int low = digit(text[2 + 2 * i]);
        if (high < 0 || low < 0)
            source.fail(element, "\"" + text + "\" is not a colour #rrggbb");
        values[i] = high * 16 + low;
    }
    return {double(values[0]), double(values[1]), double(values[2])};
}

CColor::CColorRGB applyScheme(const CColor::CColorRGB& rgb, const CScheme& scheme)
{
    CColor::CColorLab lab;
    CColor::convertRGBtoLAB(rgb, lab);
    const double angle = scheme.hue * std::numbers::pi / 180;
    const double a = (lab.a * std::cos(angle) - lab.b * std::sin(angle)) * scheme.chroma;
    const double b = (lab.a * std::sin(angle) + lab.b * std::cos(angle)) * scheme.chroma;
    CColor::CColorRGB result;
    CColor::convertLABtoRGB({std::clamp(lab.l + scheme.lightness, 0.0, 100.0), a, b}, result);
    return result;
}

CColor::CColorRGB blend(const CColor::CColorRGB& from, const CColor::CColorRGB& to, double t)
{
    CColor::CColorLab a, b;
    CColor::convertRGBtoLAB(from, a);
    CColor::convertRGBtoLAB(to, b);
    CColor::CColorRGB result;
    CColor::convertLABtoRGB({a.l + (b.l - a.l) * t, a.a + (b.a - a.a) * t, a.b + (b.b - a.b) * t}, result);
    return result;
}

int component(double value) { return int(std::lround(std::clamp(value, 0.0, 255.0))); }

class CPaletteBuilder {
public:
    CPaletteBuilder(const CSourceContext& source, const XmlElement& root, const std::string& paletteName,
                    CPalette& palette)
        : source(source), paletteName(paletteName), palette(palette)
    {
        bool found = false;
        for (const XmlElement& element : root.children) {
            if (element.tag == "palette" && source.requireAttribute(element, "name") == paletteName) {
                scheme = {source.number(element, "hue", 0.0), source.number(element, "chroma", 1.0),
                          source.number(element, "lightness", 0.0)};
                found = true;
            } else if (element.tag == "variant") {
                variants.push_back({source.requireAttribute(element, "suffix"),
                                    source.requireNumber<double>(element, "lightness")});
            }
        }
        if (!found)
            source.fail(root, "the source has no palette \"" + paletteName + "\"");
    }

    void add(const XmlElement& element)
    {
        if (element.tag == "colour")
            addColour(element);
        else if (element.tag == "range")
            addRange(element);
        else if (element.tag != "palette" && element.tag != "variant")
            source.fail(element, "<palettes> holds <palette>, <variant>, <colour> and <range>, not <" + element.tag +
                                     ">");
    }

private:
    // The row's base colours in this scheme: its stops, turned by the scheme
    // unless fixed or given for the scheme outright.
    std::vector<CColor::CColorRGB> bases(const XmlElement& element) const
    {
        const std::string* own = source.findAttribute(element, paletteName.c_str());
        const bool fixed = source.findAttribute(element, "fixed") &&
                           source.requireAttribute(element, "fixed") == "true";
        std::vector<CColor::CColorRGB> result;
        for (const std::string& stop : words(own ? *own : source.requireAttribute(element, "rgb"))) {
            const CColor::CColorRGB rgb = parseRGB(source, element, stop);
            result.push_back(own || fixed ? rgb : applyScheme(rgb, scheme));
        }
        if (result.empty())
            source.fail(element, "a row needs at least one colour");
        return result;
    }

    // The suffixes of the row's variants and their lightness offsets.
    std::vector<CVariant> rowVariants(const XmlElement& element) const
    {
        const std::string* text = source.findAttribute(element, "variants");
        std::vector<CVariant> result;
        for (const std::string& suffix : words(text ? *text : ".")) {
            if (suffix == ".") {
                result.push_back({"", 0});
                continue;
            }
            const auto found = std::find_if(variants.begin(), variants.end(),
                                            [&](const CVariant& variant) { return variant.suffix == suffix; });
            if (found == variants.end())
                source.fail(element, "no <variant> has the suffix \"" + suffix + "\"");
            result.push_back(*found);
        }
        return result;
    }

    void put(const XmlElement& element, const std::string& name, const CColor::CColorRGB& rgb, double lightness)
    {
        if (!names.insert(name).second)
            source.fail(element, "the colour \"" + name + "\" is given twice");
        CColor colour;
        colour.assign(component(rgb.r), component(rgb.g), component(rgb.b), source.number(element, "curve", 0.5),
                      source.number(element, "opacity", 1.0), source.number(element, "offset", 0.0) + lightness);
        palette.setColor(sourcetools::toCString(name), colour);
    }

    void addColour(const XmlElement& element)
    {
        const std::vector<CColor::CColorRGB> stops = bases(element);
        if (stops.size() != 1)
            source.fail(element, "a colour has one rgb value");
        const std::string& name = source.requireAttribute(element, "name");
        for (const CVariant& variant : rowVariants(element))
            put(element, name + variant.suffix, stops[0], variant.lightness);
    }

    void addRange(const XmlElement& element)
    {
        const std::vector<CColor::CColorRGB> stops = bases(element);
        const int members = source.requireNumber<int>(element, "members");
        if (members < 2 || stops.size() < 2)
            source.fail(element, "a range has at least two members and two stops");
        const std::string& name = source.requireAttribute(element, "name");
        for (const CVariant& variant : rowVariants(element)) {
            const std::string rangeName = name + variant.suffix;
            for (int i = 0; i < members; ++i) {
                const double position = double(i) / (members - 1) * double(stops.size() - 1);
                const int stop = std::min(int(position), int(stops.size()) - 2);
                put(element, rangeName + "|" + std::to_string(i), blend(stops[stop], stops[stop + 1], position - stop),
                    variant.lightness);
            }
            palette.setRange(sourcetools::toCString(rangeName), members);
        }
    }

    const CSourceContext& source;
    const std::string& paletteName;
    CPalette& palette;
    CScheme scheme;
    std::vector<CVariant> variants;
    std::set<std::string> names;
};

} // namespace

void makePalette(const CSourceContext& source, const XmlElement& root, const std::string& paletteName,
                 CPalette& palette)
{
    CPaletteBuilder builder(source, root, paletteName, palette);
    for (const XmlElement& element : root.children)
        builder.add(element);
}

} // namespace tul::gfxcompiler
