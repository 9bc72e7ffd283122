/*
 * Checks the graphics compiler from the outside, by what it writes and what it reports. The first
 * test goes through runGraphicsCompiler, with an argument array and an exit status, on the sources
 * in the Gfx folder. The others pass short XML texts to compileText, which calls compileGraphics
 * and turns its DescriptionError into a string. Where a build should succeed, the output is then
 * loaded back with CPalette or CImageSet and examined there. Outputs go into temporary folders, so
 * the tests share no state and can run in any order.
 */
#include "GraphicsSource.h"

#include "UI/Resources/CColor.h"

#include "../Core/TemporaryFolder.h"
#include "../Core/TestFixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

using tul::CColor;
using tul::CImageLayer;
using tul::CImageSet;
using tul::CPalette;
using tul::CString;
using tul::gfxcompiler::compileGraphics;
using tul::gfxcompiler::runGraphicsCompiler;
using tul::xmlcompiler::DescriptionError;

namespace {

// Gfx stands beside the fixtures root, not inside it. The root must have no trailing slash, since
// parent_path would then remove just the slash.
std::filesystem::path gfxFolder()
{
    return std::filesystem::path(testFixturesRoot()).parent_path() / "Gfx";
}

// A file that cannot be opened reads as empty, so two absent files would compare equal: establish
// that the build succeeded before comparing.
std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Compiles source text written to a file into output (a name inside the
// folder); the message of the failure, empty on success.
std::string compileText(const TemporaryFolder& folder, const std::string& text, const std::string& output)
{
    const std::string input = folder / "source.xml";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(input) << text;
    try {
        // Only a DescriptionError becomes a returned message; another exception leaves the
        // function and fails the test.
        compileGraphics(input, folder / output);
        return "";
    } catch (const DescriptionError& error) {
        const std::string message = error.what();
        // Drops the temporary folder's path, which differs from run to run, so that a case can
        // state a fixed text such as ":1: the source has no palette \"Red\"".
        return message.starts_with(input) ? message.substr(input.size()) : message;
    }
}

TEST(GraphicsCompiler, BuildingTwiceGivesIdenticalBytes)
{
    TemporaryFolder folder;
    // The compiler picks the palette or font face by the output's name (Red.pal takes the palette
    // Red), so the two builds need two folders rather than two names.
    std::filesystem::create_directory(folder / "1");
    std::filesystem::create_directory(folder / "2");
    const std::pair<std::string, std::string> cases[] = {{"Brushes/brushes.xml", "brushes.bs"},
                                                         {"Fonts/fonts.xml", "small.fnt"},
                                                         {"Palettes/palettes.xml", "Red.pal"},
                                                         {"Imagesets/button.xml", "button.is"},
                                                         {"Imagesets/buttonab.xml", "buttonab.is"}};
    for (const auto& [source, output] : cases) {
        const std::string input = (gfxFolder() / source).string();
        const std::string first = folder / ("1/" + output);
        const std::string second = folder / ("2/" + output);
        std::ostringstream errors;
        for (const std::string& path : {first, second}) {
            const char* const args[] = {"quellan-gfx-compiler", input.c_str(), path.c_str()};
            // Stops the test at the first failed build, before the comparison below could read
            // files that were not written.
            ASSERT_EQ(runGraphicsCompiler(3, args, errors), 0) << errors.str();
        }
        EXPECT_EQ(fileBytes(first), fileBytes(second)) << source;
    }
    // Two equal builds could both be wrong in the same way; the fixed size also notices a change
    // in what is written. It has to be updated when the brushes or their format change on purpose.
    EXPECT_EQ(fileBytes(folder / "1/brushes.bs").size(), 37648u) << "version 1 and the three brushes";
}

TEST(GraphicsCompiler, SourceErrorsNameTheLineAndLeaveNoOutput)
{
    const std::string palette = "<palettes><palette name=\"Default\"/><variant suffix=\"_Hover\" lightness=\"8\"/>";
    const std::string frame = "<imageset><frame first=\"1\" corner=\"4\" edge=\"2\">";
    // The case that repeats image 3 uses image.substr(10) to drop the ten characters of
    // "<imageset>" and open a second image in the same set.
    const std::string image = "<imageset><image number=\"3\">";
    const std::string layer = "<layer format=\"2\" width=\"4\" height=\"4\">";
    const std::string rect = "<rect x=\"0\" y=\"0\" width=\"4\" height=\"4\" shade=\"255\"/>";
    const struct {
        std::string text;
        std::string output;
        std::string message;
    } cases[] = {
        {"<pictures/>", "x.is", ":1: a graphics source's top element is <brushset>, <palettes>, <fonts> or "
                                "<imageset>, not <pictures>"},
        {"<brushset oversampling=\"4\" sub-pixel-bits=\"4\"><brush width=\"20\"/></brushset>", "b.bs",
         ":1: the width is 0 or more and its footprint at most 16 pixels wide"},
        {palette + "</palettes>", "Red.pal", ":1: the source has no palette \"Red\""},
        {palette + "<colour name=\"A\" rgb=\"#12345\"/></palettes>", "Default.pal",
         ":1: \"#12345\" is not a colour #rrggbb"},
        {palette + "<colour name=\"A\" rgb=\"#123456\"/><colour name=\"A\" rgb=\"#123456\"/></palettes>",
         "Default.pal", ":1: the colour \"A\" is given twice"},
        {palette + "<colour name=\"A\" rgb=\"#123456\" variants=\". _Active\"/></palettes>", "Default.pal",
         ":1: no <variant> has the suffix \"_Active\""},
        {"<fonts folder=\".\" codes=\"32-126\"/>", "base.fnt", ":1: the source has no face \"base\""},
        {"<fonts folder=\".\" codes=\"40-32\"><face name=\"f\"/></fonts>", "f.fnt",
         ":1: \"40-32\" is not a range of codes"},
        {frame + "<layer format=\"4\">" + rect + "</layer></frame></imageset>", "x.is",
         ":1: a frame's first layer is a shade layer: its colour fills the frame's centre"},
        {image + layer + "<spline/></layer></image></imageset>", "x.is",
         ":1: a layer holds <rect>, <circle>, <arc>, <path> and <text>, not <spline>"},
        {image + layer + rect + "</layer>" + layer + rect + "</layer>" + layer + rect + "</layer>" + layer + rect +
             "</layer>" + layer + rect + "</layer></image></imageset>",
         "x.is", ":1: an image has one to four layers"},
        {image + layer + rect + "</layer></image>" + image.substr(10) + layer + rect + "</layer></image></imageset>",
         "x.is", ":1: the image 3 is outside the set or given twice"},
        {image + "<layer format=\"1\" width=\"4\" height=\"4\">" + rect + "</layer></image></imageset>", "x.is",
         ":1: an image layer has the format 2 (shade) or 4 (colour)"},
    };
    for (const auto& c : cases) {
        // A new folder for each case: several share the output name x.is, and a file left by one
        // would upset the check for the next.
        TemporaryFolder folder;
        EXPECT_EQ(compileText(folder, c.text, c.output), c.message) << c.text;
        EXPECT_FALSE(std::filesystem::exists(folder / c.output)) << c.text;
    }
}

// One source is compiled once for each scheme. A follows the scheme's hue, G is fixed and stays
// the same in both, and F is fixed but has a value of its own for Red.
TEST(GraphicsCompiler, PaletteRowsExpandIntoVariantsRangesAndSchemes)
{
    TemporaryFolder folder;
    const std::string source = "<palettes><palette name=\"Default\"/><palette name=\"Red\" hue=\"90\"/>"
                               "<variant suffix=\"_Hover\" lightness=\"8\"/>"
                               "<colour name=\"A\" rgb=\"#3060c0\" variants=\". _Hover\"/>"
                               "<colour name=\"F\" rgb=\"#3060c0\" fixed=\"true\" Red=\"#102030\"/>"
                               "<colour name=\"G\" rgb=\"#3060c0\" fixed=\"true\" curve=\"0.25\"/>"
                               "<range name=\"R\" members=\"3\" rgb=\"#000000 #ffffff\"/></palettes>";
    ASSERT_EQ(compileText(folder, source, "Default.pal"), "");
    ASSERT_EQ(compileText(folder, source, "Red.pal"), "");
    CPalette plain, red;
    ASSERT_EQ(plain.loadSet(CString((folder / "Default.pal").c_str())), 0u);
    ASSERT_EQ(red.loadSet(CString((folder / "Red.pal").c_str())), 0u);

    // A missing name is recorded as a failure and answered with a default colour, so the remaining
    // checks still run without a null dereference.
    const auto colour = [](const CPalette& palette, const char* name) {
        const auto* node = palette.getColors().findNode(CString(name));
        EXPECT_NE(node, nullptr) << name;
        return node ? *node->value.get() : CColor{};
    };
    // Compares the whole object byte for byte, with no tolerance, so the expected colour has to be
    // built by the same assign call with the same arguments.
    const auto same = [](const CColor& a, const CColor& b) { return std::memcmp(&a, &b, sizeof(CColor)) == 0; };
    CColor expected;
    // The fourth argument is the curve, 0.5 where the source gives none and 0.25 for G; the last
    // is the lightness, 8 for the _Hover variant.
    expected.assign(0x30, 0x60, 0xc0, 0.5, 1.0, 0);
    EXPECT_TRUE(same(colour(plain, "A"), expected));
    expected.assign(0x30, 0x60, 0xc0, 0.5, 1.0, 8);
    EXPECT_TRUE(same(colour(plain, "A_Hover"), expected));
    expected.assign(0x30, 0x60, 0xc0, 0.25, 1.0, 0);
    EXPECT_TRUE(same(colour(plain, "G"), expected));
    EXPECT_TRUE(same(colour(red, "G"), expected)) << "fixed";
    expected.assign(0x10, 0x20, 0x30, 0.5, 1.0, 0);
    EXPECT_TRUE(same(colour(red, "F"), expected)) << "given for the scheme";
    EXPECT_FALSE(same(colour(red, "A"), colour(plain, "A"))) << "turned";

    ASSERT_EQ(plain.getColorCount(), 7) << "A, A_Hover, F, G, R|0 to R|2";
    EXPECT_EQ(plain.getRanges().findNode(CString("R"))->value, 3);
    // The range's members run from its first rgb to its last: with 3 members, R|0 is black and R|2
    // is white, seen here in the last entry of the red table.
    EXPECT_EQ(colour(plain, "R|0").red[255], 0);
    EXPECT_EQ(colour(plain, "R|2").red[255], 255);
}

TEST(GraphicsCompiler, FramePiecesAndRepeatedImagesComeFromParameters)
{
    TemporaryFolder folder;
    // Each element numbers its images upwards from its first: the frame takes 1 to 8, the knob 20
    // to 24, the ticks 30 to 45 and the image 50 to 53. The gaps between them let the test see
    // where a run stops.
    const std::string source =
        "<imageset><frame first=\"1\" corner=\"4\" edge=\"2\"><layer format=\"2\">"
        "<rect x=\"0\" y=\"0\" width=\"10\" height=\"10\" radius=\"3\" shade=\"200\"/></layer></frame>"
        "<knob first=\"20\" count=\"5\" from=\"-90\" to=\"90\" cx=\"5\" cy=\"5\"><layer format=\"2\" width=\"10\" "
        "height=\"10\"><path points=\"5,5 5,0\" rotate=\"true\" stroke=\"1\" shade=\"255\"/></layer></knob>"
        "<ticks first=\"30\" size=\"8\" lengths=\"2 3\" stroke=\"1\" shade=\"255\"/>"
        "<image number=\"50\" variants=\"4\"><layer format=\"2\" width=\"4\" height=\"4\">"
        "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" shade=\"255\"/></layer></image></imageset>";
    ASSERT_EQ(compileText(folder, source, "x.is"), "");
    CImageSet set;
    ASSERT_EQ(set.loadSet(CString((folder / "x.is").c_str())), 0u);

    // Pieces: bottom, left, right and top edges, then the corners
    // bottom-left, bottom-right, top-left and top-right.
    const int sizes[8][2] = {{2, 4}, {4, 2}, {4, 2}, {2, 4}, {4, 4}, {4, 4}, {4, 4}, {4, 4}};
    // The 10 by 10 rectangle divides as 4 + 2 + 4, corner, edge, corner. A bottom or top edge is
    // thus 2 wide and 4 high, and a side edge the reverse.
    for (int i = 0; i < 8; ++i) {
        const CImageLayer& piece = *set.getImage(1 + i)->getLayer(0);
        EXPECT_EQ(piece.getWidth(), sizes[i][0]) << i;
        EXPECT_EQ(piece.getHeight(), sizes[i][1]) << i;
    }
    // The bottom-right corner begins inside the frame, with its fill.
    EXPECT_NEAR(set.getImage(6)->getLayer(0)->getPixelIntensity(), 200, 2);

    for (int i = 20; i < 25; ++i)
        EXPECT_NE(set.getImage(i), nullptr) << "knob position " << i - 20;
    // The number just after the knob's five positions is unused, which shows that no sixth was
    // made.
    EXPECT_EQ(set.getImage(25), nullptr);
    // Two levels × four sides × two variants.
    for (int i = 30; i < 46; ++i) {
        // Asserted rather than expected, because the next line dereferences the image.
        ASSERT_NE(set.getImage(i), nullptr) << "tick " << i - 30;
        // Half the tick size of 8, to the left of the origin.
        EXPECT_EQ(set.getImage(i)->getLayer(0)->getX(), -4) << "centred";
    }
    EXPECT_EQ(set.getImage(46), nullptr);
    for (int i = 50; i < 54; ++i)
        EXPECT_NE(set.getImage(i), nullptr) << "half-pixel variant " << i - 50;
    // Existing is not enough, as four copies of one picture would pass the loop above. The first
    // and last variants are compared over the byte count of the first.
    EXPECT_NE(std::memcmp(set.getImage(50)->getLayer(0)->getData(), set.getImage(53)->getLayer(0)->getData(),
                          size_t(set.getImage(50)->getLayer(0)->getDataSize())),
              0)
        << "the variants differ";
}

} // namespace
