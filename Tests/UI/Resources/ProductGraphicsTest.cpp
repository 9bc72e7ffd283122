// The product's graphics resources as the component embeds them, read back
// with the system's own readers: the brush set, the font faces, the image
// sets and the palettes, the objects that the shared description makes of
// them at start-up, and a contact sheet of everything at the three scales.

#include "UI/Resources/CBrushSetObject.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"
#include "UI/Resources/CLinearBitmap.h"
#include "UI/Resources/CPaletteObject.h"

#include "Core/CResourceReader.h"
#include "../../Core/StringTestSupport.h"
#include "../UITestEnvironment.h"
#include "BrushTestSupport.h"
#include "PngPicture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace tul::test {
namespace {

// Reads each embedded resource back by its path and compares counts, names, layer formats and
// metrics with tables written into the tests. The name lists below drive most loops, and loadAt is
// the path by which the tests fill their own set objects at a chosen scale. Two tests look instead
// at the objects that start-up hung under CObject::SharedObject, so they need the shared
// description to have been built before they run. The contact sheet goes over the same lists
// twice, first to measure its height and then to draw.
const std::string Gfx = "../../../Gfx/";
// Gfx has to stay defined above this line: strings at namespace scope in one source file are built
// in the order they are written, and this one is joined from Gfx.
const std::string BrushSetName = Gfx + "Brushes/brushes.bs";
// The order is tied to the metrics table in FacesHoldTheCodesMetricsAndGlyphLayers, where row i
// belongs to face i. A face added here needs a row there, a higher loop limit in that test and a
// higher total in the first test.
const char* const FaceFiles[] = {"base", "base_b", "micro", "micro_b", "micro-sm",
                                 "micro-sm_b", "small", "small_b", "title", "title_b"};
// The order does not matter to the checks, but "knob", "tulmera" and "screenshots" are compared by
// name in the tests, so renaming one of them here alone changes what is expected of it.
const char* const ImageSetFiles[] = {"button", "buttonab", "checkbox", "close", "csurface", "editbox", "frame",
                                     "groupcaption", "history", "instancename", "knob", "listoutline", "palicon",
                                     "popup", "popup2", "ruler", "screenshots", "scroller", "statusbar",
                                     "texture", "tulmera"};
// "Default" has to stay first, because the palette tests take palettes[0] as the one the others
// are measured against. The names also form the object names "pal.Red" and the colour names
// "PalIconRed".
const char* const PaletteFiles[] = {"Default", "Military", "Red", "Blue", "Green"};
constexpr double Scales[] = {0.8, 1.0, 1.25};

std::string faceName(const std::string& face) { return Gfx + "Fonts/" + face + ".fnt"; }
std::string imageSetName(const std::string& set) { return Gfx + "Imagesets/" + set + ".is"; }
std::string paletteName(const std::string& palette) { return Gfx + "Palettes/" + palette + ".pal"; }

std::vector<std::string> allResourceNames()
{
    std::vector<std::string> names{BrushSetName};
    for (const char* face : FaceFiles)
        names.push_back(faceName(face));
    for (const char* set : ImageSetFiles)
        names.push_back(imageSetName(set));
    for (const char* palette : PaletteFiles)
        names.push_back(paletteName(palette));
    return names;
}

// The size of an embedded resource; -1 when the name is not embedded.
int embeddedSize(const std::string& name)
{
    CResourceReader reader;
    if (const unsigned long error = reader.open(CString(name.c_str()))) {
        isError(error);
        return -1;
    }
    long long size = 0;
    EXPECT_EQ(reader.getSize(size), 0u);
    // An opened resource without data gives -1 as well, so the callers' greater-than checks fail
    // for it just as for an unknown name.
    return reader.getDataPtr() ? int(size) : -1;
}

// The scale keeper lives until loadSet has returned, so the scale is held for the load and not for
// what the caller does with the set later. ASSERT_EQ leaves only this helper, which is why it
// returns void: after a failed load the calling test runs on with the set as loadSet left it.
template <typename T>
void loadAt(T& set, const std::string& name, double uiScale)
{
    CBrushScaleKeeper scale(uiScale);
    ASSERT_EQ(set.loadSet(CString(name.c_str())), 0u) << name;
}

// The character codes of every face.
std::vector<int> productCodes()
{
    std::vector<int> codes;
    // Both ends are included, so add(32, 126) gives 95 codes.
    const auto add = [&](int first, int last) {
        for (int code = first; code <= last; ++code)
            codes.push_back(code);
    };
    add(32, 126);
    for (const int code : {161, 170, 181, 183, 186})
        codes.push_back(code);
    // The three spans leave out 215 and 247, the multiplication and division signs. The codes are
    // added in ascending order because the face test compares them, as a whole vector, with codes
    // it collects by counting upwards.
    add(191, 214);
    add(216, 246);
    add(248, 255);
    for (const int code : {305, 321, 322, 338, 339, 352, 353, 376, 381, 382, 402, 731, 915, 920, 931, 934, 937, 945,
                           948, 949, 956, 960, 963, 964, 966})
        codes.push_back(code);
    return codes;
}

TEST(ProductGraphics, EveryResourceIsEmbeddedUnderItsName)
{
    const std::vector<std::string> names = allResourceNames();
    // One brush set, 10 faces, 21 image sets and 5 palettes make 37. The literal makes a name
    // dropped from a list show up here, where the loop alone would just check fewer names.
    ASSERT_EQ(names.size(), 37u);
    for (const std::string& name : names)
        EXPECT_GT(embeddedSize(name), 4) << name;
    EXPECT_GT(embeddedSize("SharedData.xml"), 0);
}

TEST(ProductGraphics, BrushSetHoldsTheThreeBrushesAtEachScale)
{
    EXPECT_EQ(embeddedSize(BrushSetName), 37648);
    // Side and radius of brushes 1 and 2 per scale: radius = width × scale
    // / 2 + 0.5, side the smallest integer not below 2 × radius + 1.
    struct CCase {
        double uiScale;
        int sides[3];
        double radii[3];
    };
    // The radii follow from widths 0, 1.48 and 2.96. Brush 1 at scale 0.8 has 1.48 × 0.8 / 2 + 0.5
    // = 1.092, and 2 × 1.092 + 1 = 3.184 gives side 4. Brush 0 has no width, so its radius stays
    // 0.5 and its side 2 at each scale.
    const CCase cases[] = {{0.8, {2, 4, 5}, {0.5, 1.092, 1.684}},
                           {1.0, {2, 4, 5}, {0.5, 1.24, 1.98}},
                           {1.25, {2, 4, 6}, {0.5, 1.425, 2.35}}};
    for (const CCase& c : cases) {
        CBrushSet set;
        loadAt(set, BrushSetName, c.uiScale);
        // Fatal, because the loop below dereferences getBrush(i) for 0 to 2.
        ASSERT_EQ(set.getBrushCount(), 3);
        for (int i = 0; i < 3; ++i) {
            const CBrush& brush = *set.getBrush(i);
            EXPECT_EQ(brush.getSide(), c.sides[i]) << c.uiScale << " brush " << i;
            EXPECT_NEAR(brush.getRadius(), c.radii[i], 1e-12) << c.uiScale << " brush " << i;
            EXPECT_EQ(brush.getSubPixelBits(), 4);
            EXPECT_TRUE(brush.isBorrowed());
        }
        const CBrush& hairless = *set.getBrush(0);
        // With 4 sub-pixel bits there are 16 × 16 = 256 footprints of side × side bytes, so at
        // side 2 the zero check covers 1024 bytes.
        const int bytes = hairless.getSide() * hairless.getSide() * 256;
        EXPECT_EQ(std::count(hairless.getFootprints(), hairless.getFootprints() + bytes, 0), bytes) << "all zero";
    }
    // The tool compiles what the tests compile with the same settings.
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString(BrushSetName.c_str())), 0u);
    const auto* data = static_cast<const unsigned char*>(reader.getDataPtr());
    // A byte-for-byte comparison: a change to the brush settings on either side needs the embedded
    // set built again. The length is the one expected at the top of this test, so the two literals
    // change together.
    EXPECT_EQ(Bytes(data, data + 37648), productBrushSetBytes());
}

TEST(ProductGraphics, FacesHoldTheCodesMetricsAndGlyphLayers)
{
    struct CMetrics {
        int ascent, descent, capGap;
    };
    // One row per entry of FaceFiles, in the same order, so rows 0 and 1 are "base" and "base_b".
    const CMetrics metrics[] = {{14, 3, 3}, {14, 3, 3}, {14, 3, 2}, {14, 3, 2}, {11, 3, 2},
                                {11, 3, 2}, {10, 3, 3}, {10, 3, 3}, {16, 5, 4}, {17, 5, 5}};
    const std::vector<int> codes = productCodes();
    ASSERT_EQ(codes.size(), 188u);
    for (int face = 0; face < 10; ++face) {
        const std::string name = faceName(FaceFiles[face]);
        std::printf("%s: %d bytes (the original faces: 96738 to 155826)\n", FaceFiles[face], embeddedSize(name));
        for (const double uiScale : Scales) {
            CFont font;
            loadAt(font, name, uiScale);
            // The same three figures are expected at all three scales, so the font reports them
            // unscaled. Whoever needs pixels multiplies by uiScale, as the cell width below and
            // the contact sheet do.
            EXPECT_EQ(font.getAscent(), metrics[face].ascent) << name;
            EXPECT_EQ(font.getDescent(), metrics[face].descent) << name;
            EXPECT_EQ(font.getCapGap(), metrics[face].capGap) << name;
            EXPECT_EQ(font.getRanges().getCount(), 0) << name;
            std::vector<int> present;
            for (int code = 0; code < font.getSlotCount(); ++code) {
                const CImage* glyph = font.getImage(code);
                if (!glyph)
                    continue;
                present.push_back(code);
                // Fatal, because the next line dereferences layer 0.
                ASSERT_EQ(glyph->getLayerCount(), 1) << name << " " << code;
                const CImageLayer& layer = *glyph->getLayer(0);
                EXPECT_EQ(layer.getFormat(), CImageLayer::CoverageFormat) << name << " " << code;
                EXPECT_EQ(layer.getColorSlot(), 0) << name << " " << code;
                EXPECT_TRUE(layer.isBorrowed()) << name << " " << code;
                EXPECT_GE(layer.getAdvance(), 1) << name << " " << code << " at " << uiScale;
                EXPECT_LE(layer.getAdvance(), 22) << name << " " << code << " at " << uiScale;
            }
            // Comparing the whole vector catches a glyph too many as well as one missing, and
            // names the face once instead of once per code.
            EXPECT_EQ(present, codes) << name;
            EXPECT_EQ(font.getImage(127), nullptr) << name;
            // The glyph cell is ascent + descent square, scaled and rounded.
            const int cell = int(std::lround((metrics[face].ascent + metrics[face].descent) * uiScale));
            // Code 65 is the capital A. The base face has 14 + 3 = 17, which gives 14 at 0.8
            // (13.6), 17 at 1.0 and 21 at 1.25 (21.25). A half rounds away from zero: "title_b" at
            // 1.25 has 27.5 and so 28.
            EXPECT_EQ(font.getImage(65)->getLayer(0)->getFrameWidth(), cell) << name << " at " << uiScale;
        }
    }
}

TEST(ProductGraphics, BaseFaceDrawsItsCapitalAAsStated)
{
    CFont font;
    loadAt(font, faceName("base"), 1.0);
    const CImageLayer& a = *font.getImage(65)->getLayer(0);
    EXPECT_EQ(a.getFrameWidth(), 17);
    EXPECT_EQ(a.getFrameHeight(), 17);
    EXPECT_EQ(a.getX(), -1);
    // The offsets count from the pen's point on the baseline, with y growing downwards, so the 17
    // rows of the cell run from -12 to 4.
    EXPECT_EQ(a.getY(), -12);
    EXPECT_EQ(a.getAdvance(), 10);
}

// Every image number of a set that holds an image.
std::vector<int> imageNumbers(const CImageSet& set)
{
    std::vector<int> numbers;
    // Slots may be empty, so the slot count is not the number of images. The numbers come out
    // ascending, which the comparisons with numbersFrom and the use of front() in the start-up
    // test rely on.
    for (int i = 0; i < set.getSlotCount(); ++i)
        if (set.getImage(i))
            numbers.push_back(i);
    return numbers;
}

// Both ends of a span are included: {{0, 3}, {10, 13}} gives 0 to 3 and 10 to 13. The spans have
// to be given in ascending order to equal what imageNumbers returns.
std::vector<int> numbersFrom(std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<int> numbers;
    for (const auto& [first, last] : spans)
        for (int i = first; i <= last; ++i)
            numbers.push_back(i);
    return numbers;
}

// An unknown name is recorded as a failure and answered with {-1, -1}, so the calling test can go
// on to its other checks without a null node.
CRange range(const CImageSet& set, const char* name)
{
    const auto* node = set.getRanges().findNode(CString(name));
    EXPECT_NE(node, nullptr) << name;
    return node ? node->value : CRange{-1, -1};
}

TEST(ProductGraphics, ImageSetsHoldTheirImagesLayersAndRanges)
{
    for (const char* file : ImageSetFiles) {
        const std::string name = imageSetName(file);
        CImageSet set;
        loadAt(set, name, 1.0);
        const std::vector<int> numbers = imageNumbers(set);
        EXPECT_GE(numbers.size(), 1u) << file;
        EXPECT_LE(numbers.size(), 86u) << file;
        EXPECT_LE(set.getRanges().getCount(), 21) << file;
        for (const int number : numbers) {
            const CImage& image = *set.getImage(number);
            EXPECT_GE(image.getLayerCount(), 1) << file << " " << number;
            EXPECT_LE(image.getLayerCount(), 4) << file << " " << number;
            for (int l = 0; l < image.getLayerCount(); ++l) {
                const int format = image.getLayer(l)->getFormat();
                // These two sets carry their own colours. The layers of the other sets hold
                // shades, which take their colour from a palette when drawn.
                const bool fixedColours = std::string(file) == "tulmera" || std::string(file) == "screenshots";
                EXPECT_EQ(format, fixedColours ? CImageLayer::ColorFormat : CImageLayer::ShadeFormat)
                    << file << " " << number;
            }
        }
        // Frame sets: image 5 of the unnamed range starts with a shade layer.
        const auto* unnamed = set.getRanges().findNode(CString::EmptyString);
        // Only a set whose unnamed range is exactly 1 to 8 counts as a frame set. Its image 5,
        // counted from 0, is number 1 + 5 = 6.
        if (unnamed && unnamed->value.first == 1 && unnamed->value.last == 8) {
            EXPECT_EQ(set.getImage(6)->getLayer(0)->getFormat(), CImageLayer::ShadeFormat) << file;
        }
        // Three scales: the knob is 36 pixels wide at 1.0.
        if (std::string(file) != "knob")
            continue;
        // The widths are rounded: 36 × 0.8 = 28.8 gives 29, and 36 × 1.25 is 45 exactly. The first
        // entry spells out std::pair because the element type is deduced from it; the bare braces
        // after it could not supply one.
        for (const auto& [uiScale, width] : {std::pair{0.8, 29}, {1.0, 36}, {1.25, 45}}) {
            CImageSet scaled;
            loadAt(scaled, name, uiScale);
            EXPECT_EQ(scaled.getImage(0)->getLayer(0)->getFrameWidth(), width) << uiScale;
        }
    }
}

TEST(ProductGraphics, ImageSetsHoldTheNumbersTheViewsDrawWith)
{
    CImageSet button, knob, csurface, ruler;
    loadAt(button, imageSetName("button"), 1.0);
    loadAt(knob, imageSetName("knob"), 1.0);
    loadAt(csurface, imageSetName("csurface"), 1.0);
    loadAt(ruler, imageSetName("ruler"), 1.0);

    EXPECT_EQ(range(button, "").first, 1);
    EXPECT_EQ(range(button, "").last, 8);
    EXPECT_EQ(range(button, "Pushed").first, 11);
    EXPECT_EQ(range(button, "Pushed").last, 18);
    // Only the length is fixed: eight images, as in the two ranges above, wherever the range
    // begins.
    EXPECT_EQ(range(button, "Active").last - range(button, "Active").first, 7);
    // The results are dropped on purpose: the call itself fails the test when the set lacks the
    // range.
    range(button, "HR");
    range(button, "ArrowSm");
    EXPECT_EQ(button.getImage(0), nullptr) << "slot 0 is empty";

    EXPECT_EQ(range(knob, "").first, 0);
    EXPECT_EQ(range(knob, "").last, 84);
    EXPECT_EQ(imageNumbers(csurface), numbersFrom({{0, 3}, {10, 13}, {20, 23}, {30, 33}, {40, 43}, {50, 53},
                                                   {60, 63}, {100, 104}, {200, 204}}));
    EXPECT_EQ(ruler.getRanges().getCount(), 1);
    EXPECT_EQ(range(ruler, "").first, 0);
    EXPECT_EQ(range(ruler, "").last, 23);
    EXPECT_EQ(imageNumbers(ruler), numbersFrom({{0, 23}}));
    // Each tick image is 40 pixels square, centred on its point.
    EXPECT_EQ(ruler.getImage(0)->getLayer(0)->getFrameWidth(), 40);
    EXPECT_EQ(ruler.getImage(0)->getLayer(0)->getX(), -20);
}

TEST(ProductGraphics, TextViewsFindTheArrowOfDynamicLists)
{
    auto* object = dynamic_cast<CImageSetObject*>(CObject::SharedObject->findObjectInternal(CString("shared::is.button")));
    ASSERT_NE(object, nullptr);
    // Compares addresses, so the lookup has to hand out the very image that the shared object's
    // set holds at 70, not an equal one.
    EXPECT_EQ(CImageSetObject::findImage(CString("is.button"), CString("DynListArrow"), false),
              object->getImageSet()->getImage(70));
    // The expected null rests on slot 0 of the button set being empty, so giving that set an image
    // 0 would break this line along with the slot check in the test above.
    EXPECT_EQ(CImageSetObject::findImage(CString("is.button"), CString("NoSuchRange"), true), nullptr)
        << "the button set's slot 0 is empty";
}

// The names of a palette's colours, in order.
std::vector<std::string> colourNames(const CPalette& palette)
{
    std::vector<std::string> names;
    const auto& colours = palette.getColors();
    // Here end is a member that marks the end of the walk and is compared with the node pointer;
    // it is not a function call.
    for (auto* node = colours.firstNode(); node != colours.end; node = colours.nextNode(node))
        names.push_back(toStdString(node->key));
    return names;
}

TEST(ProductGraphics, PalettesHoldTheSameNamesAndRanges)
{
    CPalette palettes[5];
    for (int i = 0; i < 5; ++i)
        loadAt(palettes[i], paletteName(PaletteFiles[i]), 1.0);
    const std::vector<std::string> names = colourNames(palettes[0]);

    const std::pair<const char*, int> ranges[] = {
        {"Alarm", 32},         {"Alarm_Active", 32},      {"Alarm_ActiveHover", 32},
        {"Alarm_Hover", 32},   {"Bypass_Active", 32},     {"Bypass_ActiveHover", 32},
        {"LevelMeterZoneGradient", 64}, {"LevelMeterZoneGradient_Hover", 64}};
    for (int i = 0; i < 5; ++i) {
        const CPalette& palette = palettes[i];
        EXPECT_EQ(colourNames(palette), names) << PaletteFiles[i];
        // Together with the eight lookups below, the exact count rules out a range that the table
        // does not name.
        ASSERT_EQ(palette.getRangeCount(), 8) << PaletteFiles[i];
        for (const auto& [name, members] : ranges) {
            const auto* node = palette.getRanges().findNode(CString(name));
            ASSERT_NE(node, nullptr) << name;
            EXPECT_EQ(node->value, members) << name;
            for (int m = 0; m < members; ++m) {
                // A range stores only its member count; the members are ordinary colours named
                // "Alarm|0" to "Alarm|31", so each one has to be found by its full name.
                const std::string member = std::string(name) + "|" + std::to_string(m);
                EXPECT_NE(palette.getColors().findNode(CString(member.c_str())), nullptr) << member;
            }
        }
        // Position 0.5 falls on 15.5, which lround takes away from zero to 16. The pointers are
        // compared, so both calls have to reach the same stored colour.
        EXPECT_EQ(palette.findColor(CString("Alarm"), 0.5), palette.findColor(CString("Alarm|16"), 0))
            << "lround(31 × 0.5)";
    }

    // The names the views and controls draw with.
    for (const char* name : {"Default", "Disabled", "DisabledText", "Panel", "PanelGradient", "Text", "Action",
                             "ActionAlt", "ActionError", "Button", "Button_Hover", "Button_Active", "Button_Error",
                             "ButtonText_Active", "Edge", "Knob", "Indicator", "KnobLabels", "LabelBG",
                             "WindowBlocker", "Selection", "Selection_Hover", "ScrollerBar", "ScrollerBar_Hilite",
                             "ScrollerBar_Hover", "ScrollerBarEdge", "ScrollerBarEdge_Hilite",
                             "ScrollerBarEdge_Hover", "CSSelectBG", "CSSelectLine", "CSSegment", "CSSegmentUnderlay",
                             "CSSliderBar", "CSSliderBar_Hover", "CSSliderBarPit", "Custom1", "Custom1_Hover",
                             "PalIconBlue", "PalIconBlueOuter", "Bypass", "Error"})
        EXPECT_NE(palettes[0].getColors().findNode(CString(name)), nullptr) << name;

    // Beside the figures of a full palette set: 721 names, 320 range members,
    // 576190 bytes.
    int plain = 0;
    const auto& colours = palettes[0].getColors();
    for (auto* node = colours.firstNode(); node != colours.end; node = colours.nextNode(node)) {
        const CColor& colour = *node->value.get();
        CColor again;
        // Builds the colour again from its own shade 255 and opacity and counts it when every byte
        // agrees, which shows how many colours need no more than a base colour. The count is only
        // printed, so it cannot fail the test.
        again.assign(colour.red[255], colour.green[255], colour.blue[255], 0.5, colour.opacity, 0);
        plain += std::memcmp(&again, &colour, sizeof(CColor)) == 0;
    }
    std::printf("palettes: %zu names (a full set has 721), %d of them assign of their own shade 255, %d bytes "
                "(a full set: 576190)\n",
                names.size(), plain, embeddedSize(paletteName("Default")));
}

TEST(ProductGraphics, EveryPaletteHoldsTheNamesTheSelectorAndTheControlSurfaceAskFor)
{
    // The palette selector tints each scheme's button with "PalIcon" and the
    // scheme's name through the slots ".|Outer|Inner|Text"; the control
    // surface draws with its six names and their "_Hover" forms.
    const std::pair<std::string, std::vector<std::string>> table[] = {
        {"PalIconDefault", {"", "Inner", "Outer", "Text"}},
        {"PalIconMilitary", {"", "Inner", "Outer", "Text"}},
        {"PalIconRed", {"", "Inner", "Outer", "Text"}},
        {"PalIconBlue", {"", "Inner", "Outer", "Text"}},
        {"PalIconGreen", {"", "Inner", "Outer", "Text"}},
        {"CSSliderBar", {"", "_Hover"}},
        {"CSSliderBarPit", {"", "_Hover"}},
        {"CSSelectLine", {"", "_Hover"}},
        {"CSSelectBG", {"", "_Hover"}},
        {"CSSegment", {"", "_Hover"}},
        {"CSSegmentUnderlay", {"", "_Hover"}},
    };
    CPalette palettes[std::size(PaletteFiles)];
    for (size_t i = 0; i < std::size(PaletteFiles); ++i) {
        loadAt(palettes[i], paletteName(PaletteFiles[i]), 1.0);
        for (const auto& [stem, suffixes] : table)
            for (const std::string& suffix : suffixes) {
                // The empty suffix asks for the stem itself, so "PalIconRed" gives four names and
                // "CSSegment" two: 32 names in each palette.
                const std::string name = stem + suffix;
                const auto* node = palettes[i].getColors().findNode(CString(name.c_str()));
                ASSERT_NE(node, nullptr) << name << " in " << PaletteFiles[i];
                // An icon shows its own scheme whichever scheme is in use.
                const CColor* colour = node->value.get();
                // Palette 0 is loaded in the first round of the outer loop, so it is ready for
                // comparison from then on; in that first round the icon colours are compared with
                // themselves.
                if (stem.starts_with("PalIcon")) {
                    EXPECT_EQ(std::memcmp(colour, palettes[0].findColor(CString(name.c_str()), 0), sizeof(CColor)), 0)
                        << name << " in " << PaletteFiles[i];
                }
            }
    }
}

// The L*a*b* hue, in degrees from 0 to 360, of a colour's shade 255 (its
// base colour).
double hueOf(const CColor& colour)
{
    CColor::CColorLab lab;
    CColor::convertRGBtoLAB({double(colour.red[255]), double(colour.green[255]), double(colour.blue[255])}, lab);
    // atan2 answers between -180 and 180 degrees, so the lower half is moved up by a full turn:
    // -90 becomes 270.
    const double degrees = std::atan2(lab.b, lab.a) * 180 / 3.14159265358979;
    return degrees < 0 ? degrees + 360 : degrees;
}

TEST(ProductGraphics, EverySchemeHasTheHueOfItsIcon)
{
    // Each scheme's icon shows its buttons ("PalIcon<scheme>" is the
    // scheme's "Button"), its default colour ("Outer") and its panels
    // ("Inner"); the scheme turns Default's hues to the icon's. Within
    // 10 degrees: the turned colour is rounded to whole RGB steps at a
    // chroma of 7 to 15, and the icons' three hues spread by up to 8.
    const std::pair<const char*, const char*> pairs[] = {{"Button", ""}, {"Default", "Outer"}, {"Panel", "Inner"}};
    for (const char* scheme : PaletteFiles) {
        CPalette palette;
        loadAt(palette, paletteName(scheme), 1.0);
        for (const auto& [name, icon] : pairs) {
            const std::string iconName = std::string("PalIcon") + scheme + icon;
            // Hues lie on a circle, so the difference is folded into -180 to 180. Hues of 358 and
            // 2 differ by 356 as numbers, which remainder turns into -4, within the limit of 10.
            const double difference = std::remainder(hueOf(*palette.findColor(CString(name), 0)) -
                                                         hueOf(*palette.findColor(CString(iconName.c_str()), 0)),
                                                     360.0);
            EXPECT_LT(std::abs(difference), 10.0) << name << " in " << scheme << " against " << iconName;
        }
    }
}

TEST(ProductGraphics, StartUpMadeEveryResourceObjectWithItsSet)
{
    // Both checks read the lines logged while the shared objects were made, so an unknown
    // attribute or colour name in the description fails here even if each object was created.
    EXPECT_TRUE(startupLog().startUpLinesContaining("attr not found").empty());
    EXPECT_TRUE(startupLog().startUpLinesContaining("Color not found").empty());

    const auto find = [](const std::string& path) {
        return CObject::SharedObject->findObjectInternal(CString(("shared::" + path).c_str()));
    };
    auto* brushes = dynamic_cast<CBrushSetObject*>(find("bs.brushes"));
    ASSERT_NE(brushes, nullptr);
    ASSERT_NE(brushes->getBrushSet(), nullptr);
    EXPECT_TRUE(brushes->getBrushSet()->getBrush(1)->isBorrowed());
    for (const char* palette : PaletteFiles) {
        auto* object = dynamic_cast<CPaletteObject*>(find(std::string("pal.") + palette));
        ASSERT_NE(object, nullptr) << palette;
        EXPECT_NE(object->getPalette(), nullptr) << palette;
    }
    for (const char* file : ImageSetFiles) {
        auto* object = dynamic_cast<CImageSetObject*>(find(std::string("is.") + file));
        ASSERT_NE(object, nullptr) << file;
        ASSERT_NE(object->getImageSet(), nullptr) << file;
        const CImageSet& set = *object->getImageSet();
        // The first image is looked up because slot 0 may be empty, as it is in the button set.
        const int first = imageNumbers(set).front();
        EXPECT_TRUE(set.getImage(first)->getLayer(0)->isBorrowed()) << file;
    }
    // Style slots: 0 bold, 1 bold-italic, 2 italic, 3 regular, 4 superscript.
    const std::pair<const char*, std::vector<int>> families[] = {
        {"base", {0, 3, 4}}, {"micro", {0, 3}}, {"micro-sm", {0, 3}}, {"small", {0, 3}}, {"title", {0, 3}}};
    for (const auto& [family, slots] : families) {
        auto* object = dynamic_cast<CFontObject*>(find(std::string("font.") + family));
        ASSERT_NE(object, nullptr) << family;
        // All five slots are asked, so a face in a slot that is not listed fails like a missing
        // one: "base" must have 0, 3 and 4 and nothing in 1 and 2.
        for (int slot = 0; slot < 5; ++slot)
            EXPECT_EQ(object->getFace(slot) != nullptr, std::count(slots.begin(), slots.end(), slot) == 1)
                << family << " slot " << slot;
    }
}

// Everything drawn once per scale, each layer tinted through the Default
// palette (slot 0 "Default", 1 "Indicator", 2 "Action", 3 "Text"), on
// "Panel": the image sets row by row, every face's glyphs, and a fan of
// lines per brush.
class CContactSheet {
public:
    static constexpr int Width = 1400;

    CContactSheet(const CPalette& palette, CLinearBitmap& bitmap) : palette(palette), bitmap(bitmap) {}

    // The height the sheet needs, when drawing is false; draws otherwise.
    int run(bool drawing)
    {
        this->drawing = drawing;
        // Both passes have to start from the same y and take the same steps, or the height
        // measured first would not fit what is drawn later. drawScale resets x and rowHeight
        // itself.
        y = 4;
        for (const double uiScale : Scales)
            drawScale(uiScale);
        return y;
    }

private:
    void newRow()
    {
        y += rowHeight + 6;
        x = 4;
        rowHeight = 0;
    }

    // Room for a w × h box at the cursor; a new row when the row is full.
    void place(int w, int h)
    {
        // A box that starts a row stays there even if it is too wide, since a new row would give
        // it no more room. At x 1380 a box 20 wide would end at 1400, past the limit of 1396, and
        // moves down. The cursor may change here, so callers place first, then draw, then advance
        // x themselves.
        if (x + w > Width - 4 && x > 4)
            newRow();
        rowHeight = std::max(rowHeight, h);
    }

    void drawImage(const CImage& image)
    {
        // The box starts out holding the image's origin and one pixel, so its size is never zero,
        // and left and top are never positive.
        int left = 0, top = 0, right = 1, bottom = 1;
        for (int l = 0; l < image.getLayerCount(); ++l) {
            const CImageLayer& layer = *image.getLayer(l);
            left = std::min(left, layer.getX());
            top = std::min(top, layer.getY());
            right = std::max(right, layer.getX() + std::max(layer.getWidth(), layer.getFrameWidth()));
            bottom = std::max(bottom, layer.getY() + std::max(layer.getHeight(), layer.getFrameHeight()));
        }
        // A box wider than the sheet is counted as 1392, which just fits a row from x 4 to 1396.
        // This limits the layout only; the drawing is cut at the bitmap's edge by clip().
        const int w = std::min(right - left, Width - 8), h = bottom - top;
        place(w, h);
        static const char* const slotColours[] = {"Default", "Indicator", "Action", "Text"};
        if (drawing)
            for (int l = 0; l < image.getLayerCount(); ++l) {
                const CImageLayer& layer = *image.getLayer(l);
                const int slot = std::clamp(layer.getColorSlot(), 0, 3);
                // Taking left and top away puts the corner of the box, not the image's origin, at
                // the cursor. A ruler tick with its x at -20 has its origin drawn at x + 20, so
                // its pixels begin at x.
                bitmap.drawImageLayer(&layer, x - left, y - top, clip(),
                                      palette.findColor(CString(slotColours[slot]), 0), 1.0);
            }
        x += w + 4;
    }

    void drawBrushFan(const CBrush& brush)
    {
        place(40, 40);
        if (drawing)
            for (int i = 0; i < 8; ++i) {
                // Eight lines from 0 to 90 degrees in steps of 180 / 14, about 12.9 degrees: the
                // last has 7 × π / 14 = π / 2. With 2 pixels of margin and a length of 36 they end
                // within the 40-pixel box.
                const double angle = i * 3.14159265358979 / 14;
                const CPoint points[2] = {{double(x) + 2, double(y) + 2},
                                          {x + 2 + 36 * std::cos(angle), y + 2 + 36 * std::sin(angle)}};
                bitmap.drawPolyLine(points, 2, 0, 0, &brush, clip(), palette.findColor(CString("Text"), 0), 255,
                                    1.0);
            }
        x += 44;
    }

    // Read from the bitmap at each call, so the bitmap must have its final size before the drawing
    // pass.
    CRectangleInt clip() const { return {0, 0, bitmap.getWidth(), bitmap.getHeight()}; }

    void drawScale(double uiScale)
    {
        x = 4;
        rowHeight = 0;
        for (const char* file : ImageSetFiles) {
            CImageSet set;
            loadAt(set, imageSetName(file), uiScale);
            for (int i = 0; i < set.getSlotCount(); ++i)
                if (const CImage* image = set.getImage(i))
                    drawImage(*image);
            newRow();
        }
        for (const char* face : FaceFiles) {
            CFont font;
            loadAt(font, faceName(face), uiScale);
            for (int code = 0; code < font.getSlotCount(); ++code)
                if (const CImage* glyph = font.getImage(code)) {
                    const CImageLayer& layer = *glyph->getLayer(0);
                    const int advance = int(layer.getAdvance());
                    place(advance, layer.getFrameHeight());
                    // The row's top plus the scaled ascent is the baseline, from which the layer's
                    // own offsets count. For the base face at 1.25 that is 14 × 1.25 = 17.5, so 18
                    // pixels down.
                    if (drawing)
                        bitmap.drawImageLayer(&layer, x, y + int(std::lround(font.getAscent() * uiScale)), clip(),
                                              palette.findColor(CString("Text"), 0), 1.0);
                    // Glyphs follow each other by their advance with no gap added, so the row
                    // shows the spacing of real text.
                    x += advance;
                }
            newRow();
        }
        CBrushSet brushes;
        loadAt(brushes, BrushSetName, uiScale);
        for (int i = 0; i < brushes.getBrushCount(); ++i)
            drawBrushFan(*brushes.getBrush(i));
        newRow();
        y += 12;
    }

    // Both are references, so the palette and the bitmap have to outlive the sheet.
    const CPalette& palette;
    CLinearBitmap& bitmap;
    bool drawing = false;
    int x = 4;
    int y = 4;
    int rowHeight = 0;
};

TEST(ProductGraphics, ContactSheetShowsEverythingAtTheThreeScales)
{
    CPalette palette;
    loadAt(palette, paletteName("Default"), 1.0);
    CLinearBitmap bitmap;
    CContactSheet sheet(palette, bitmap);
    // The measuring pass does not touch the bitmap, which has no size yet. Its height then sizes
    // the bitmap, and the panel fill has to come before the second pass or it would cover the
    // drawing.
    const int height = sheet.run(false);
    ASSERT_EQ(bitmap.resize(CContactSheet::Width, height), 0u);
    bitmap.drawFilledRect({0, 0, CContactSheet::Width, height}, palette.findColor(CString("Panel"), 0), 255, 1.0);
    sheet.run(true);

    // Beside the test binary, in the build folder.
    const std::string path =
        (std::filesystem::canonical("/proc/self/exe").parent_path() / "graphics-contact-sheet.png").string();
    std::string error;
    // Only the writing of the picture is checked. What it shows is compared with nothing and is
    // there to be looked at.
    ASSERT_TRUE(png::writePng(path, bitmap.getPixels(), bitmap.getWidth(), bitmap.getHeight(), bitmap.getStride(),
                              error))
        << error;
    std::printf("contact sheet: %s\n", path.c_str());
}

} // namespace
} // namespace tul::test
