#include "DescriptionCompiler.h"
#include "DescriptionExpander.h"

#include "../Core/TestFixtures.h"
#include "../Core/TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using tul::xmlcompiler::compileDescription;
using tul::xmlcompiler::DescriptionError;
using tul::xmlcompiler::runCompiler;
using tul::xmlcompiler::setExpansionSizeLimit;

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian fields, appended in order.
class Layout {
public:
    Layout& u8(uint8_t value)
    {
        bytes.push_back(value);
        return *this;
    }
    Layout& u16(uint16_t value) { return u8(uint8_t(value)).u8(uint8_t(value >> 8)); }
    Layout& i32(int32_t value) { return u16(uint16_t(uint32_t(value))).u16(uint16_t(uint32_t(value) >> 16)); }
    Layout& text(const std::string& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        return u8(0);
    }

    Bytes bytes;
};

// A run-time template, "false" and empty values, nested references in a
// value, and two children with one tag.
const char* const Fixture = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- comments and blanks between elements are allowed -->
<description>
  <template name="core:timer">
    <core:timer fps="" interval="false"/>
  </template>
  <ui:knob name="gain" label="{/{window} title?{@}}" visible="false">
    <content value=""/>
    <content name="unit" value="dB"/>
  </ui:knob>
</description>
)";

Bytes fixtureLayout()
{
    Layout expected;
    // Header.
    expected.i32(15)  // N: the strings 0 to 14 below
        .i32(171);    // T: 15 offsets of 4 bytes (60) + 111 string bytes
    // Offsets by string number, counted from byte 8. Numbers follow first
    // use; the bytes start at 60 and run in sorted order (see below).
    expected.i32(60)  //  0 ""         the top record's tag
        .i32(113)     //  1 "template" tag of the first child
        .i32(69)      //  2 "core:timer" its name, then also its root tag
        .i32(89)      //  3 "fps"
        .i32(98)      //  4 "interval"
        .i32(83)      //  5 "false"    used again by "visible"
        .i32(122)     //  6 "ui:knob"
        .i32(93)      //  7 "gain"     record name, not an attribute
        .i32(107)     //  8 "label"
        .i32(149)     //  9 the nested reference
        .i32(141)     // 10 "visible"
        .i32(61)      // 11 "content"  both children
        .i32(135)     // 12 "value"
        .i32(130)     // 13 "unit"
        .i32(80);     // 14 "dB"
    // String bytes sorted by their bytes; offset and size with the zero.
    expected.text("")              //  60, 1
        .text("content")           //  61, 8
        .text("core:timer")        //  69, 11 ("n" < "r")
        .text("dB")                //  80, 3
        .text("false")             //  83, 6
        .text("fps")               //  89, 4
        .text("gain")              //  93, 5
        .text("interval")          //  98, 9
        .text("label")             // 107, 6
        .text("template")          // 113, 9
        .text("ui:knob")           // 122, 8 ("i" < "n")
        .text("unit")              // 130, 5
        .text("value")             // 135, 6
        .text("visible")           // 141, 8
        .text("{/{window} title?{@}}"); // 149, 22 ("{" sorts after letters); ends at 171 = T
    // Top record at 8 + 171 = 179.
    expected.u16(0).u16(0) // tag and name: both the empty string
        .u8(0)             // element node
        .u16(0)            // no attributes
        .u16(2);           // two children
    // The template.
    expected.u16(1).u16(2) // tag "template", name "core:timer"
        .u8(1)             // template node
        .u16(2)            // root tag "core:timer"
        .i32(17)           // body length: prefix 4 + kind 1 + count 2 + two pairs 8 + count 2
        .u16(2).u16(0)     // body prefix: the root tag and the empty name
        .u8(0)             // element node
        .u16(2)            // two attributes
        .u16(3).u16(0)     // fps = ""
        .u16(4).u16(5)     // interval = "false"
        .u16(0);           // no children
    // The knob.
    expected.u16(6).u16(7) // tag "ui:knob", name "gain"
        .u8(0)             // element node
        .u16(2)            // two attributes ("name" is not one of them)
        .u16(8).u16(9)     // label = the reference, unchanged
        .u16(10).u16(5)    // visible = "false"
        .u16(2);           // two children
    expected.u16(11).u16(0) // tag "content", no name
        .u8(0)              // element node
        .u16(1)             // one attribute
        .u16(12).u16(0)     // value = ""
        .u16(0);            // no children
    expected.u16(11).u16(13) // tag "content", name "unit"
        .u8(0)               // element node
        .u16(1)              // one attribute
        .u16(12).u16(14)     // value = "dB"
        .u16(0);             // no children; the data ends here
    return expected.bytes;
}

Bytes compile(const std::string& text)
{
    return compileDescription(text, "test.xml");
}

TEST(DescriptionCompiler, FixtureCompilesToTheHandCheckedLayout)
{
    EXPECT_EQ(compile(Fixture), fixtureLayout());
}

TEST(DescriptionCompiler, StringsAreStoredAsUtf8AndSortedAsUnsignedBytes)
{
    // "\xE9" is é in Latin-1; stored as UTF-8 (C3 A9) it must sort after
    // every ASCII string, which a signed byte comparison would get wrong.
    const Bytes bytes = compile("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><d b=\"\xE9\" a=\"z\"/>");
    Layout expected;
    expected.i32(5)   // N: "", "b", "é", "a", "z" in order of first use
        .i32(30)      // T: 5 offsets (20) + 10 string bytes
        .i32(20)      // 0 ""
        .i32(23)      // 1 "b"
        .i32(27)      // 2 "é"
        .i32(21)      // 3 "a"
        .i32(25)      // 4 "z"
        .text("")     // 20
        .text("a")    // 21
        .text("b")    // 23
        .text("z")    // 25
        .text("\xC3\xA9") // 27, ends at 30 = T
        .u16(0).u16(0).u8(0)       // top record, element node
        .u16(2)                    // two attributes in document order
        .u16(1).u16(2).u16(3).u16(4)
        .u16(0);                   // no children
    EXPECT_EQ(bytes, expected.bytes);
}

TEST(DescriptionCompiler, BodyLengthsOfNestedTemplatesCoverTheirWholeBodies)
{
    // The outer template's root is tagged "template": it is the body, an
    // element node; only the element inside it is a template again.
    const Bytes bytes = compile(
        R"(<d><template name="t"><template a="1"><template name="u"><b/></template></template></template></d>)");
    // Strings "", "template", "t", "a", "1", "u", "b": 7 offsets (28) and
    // 1 + 9 + 5 · 2 = 20 bytes, so the records start at 8 + 48 = 56.
    ASSERT_GT(bytes.size(), 56u);
    Layout expected;
    expected.u16(0).u16(0).u8(0).u16(0).u16(1) // top: no attributes, one child
        .u16(1).u16(2).u8(1)  // "template" named "t", template node
        .u16(1)               // root tag "template"
        .i32(33)              // body: prefix 4 + kind 1 + count 2 + pair 4 + count 2 + inner record 20
        .u16(1).u16(0).u8(0)  // body prefix, element node
        .u16(1).u16(3).u16(4) // a = "1"
        .u16(1)               // one child
        .u16(1).u16(5).u8(1)  // "template" named "u", template node
        .u16(6)               // root tag "b"
        .i32(9)               // body: prefix 4 + kind 1 + two counts 4
        .u16(6).u16(0).u8(0).u16(0).u16(0);
    EXPECT_EQ(Bytes(bytes.begin() + 56, bytes.end()), expected.bytes);
}

std::string failureOf(const std::string& text)
{
    try {
        compileDescription(text, "test.xml");
    } catch (const DescriptionError& error) {
        return error.what();
    }
    return "(compiled)";
}

TEST(DescriptionCompiler, RejectsBadInputWithFileAndLine)
{
    struct Case {
        const char* text;
        const char* location;
        const char* message;
    };
    const Case cases[] = {
        {"", "test.xml:1:1:", "no element found"},
        {"<d>\n<a>\n</d>", "test.xml:3:3:", "mismatched tag"},
        {"<d>\n<a/>\n", "test.xml:3:1:", "no element found"},
        {"<d/>\n<e/>", "test.xml:2:1:", "junk after document element"},
        {"<d>\n<a v=\"&undefined;\"/>\n</d>", "test.xml:2:", "undefined entity"},
        {"<d a=\"\xFF\"/>", "test.xml:1:", "not well-formed"},
        {"<d>\n  <a/>\n  text\n</d>", "test.xml:3:", "text is not allowed"},
        {"<d><![CDATA[x]]></d>", "test.xml:1:", "text is not allowed"},
        {"<!DOCTYPE d>\n<d/>", "test.xml:1:", "document type declarations"},
        {"<d name=\"top\"/>", "test.xml:1:", "the top element takes no name"},
        {"<d>\n<template name=\"t\" fps=\"1\"><a/></template>\n</d>", "test.xml:2:", "'fps' belongs on its root"},
        {"<d>\n<template name=\"t\"/>\n</d>", "test.xml:2:", "exactly one element"},
        {"<d>\n<template name=\"t\"><a/><b/></template>\n</d>", "test.xml:2:", "exactly one element"},
        {"<d>\n<template name=\"t\">\n<a name=\"x\"/></template>\n</d>", "test.xml:3:",
         "root element of a template takes no name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string failure = failureOf(c.text);
        EXPECT_EQ(failure.rfind(c.location, 0), 0u) << failure;
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    }
}

// A top element with `count` attributes p0="v0" ... and the given children.
std::string manyAttributes(int count, const std::string& children)
{
    std::string text = "<d";
    for (int i = 0; i < count; ++i)
        text += " p" + std::to_string(i) + "=\"v" + std::to_string(i) + "\"";
    return text + ">" + children + "</d>";
}

TEST(DescriptionCompiler, StringIndexesAndCountsMustFitTheirSixteenBits)
{
    // "" and 32767 names and values make 65535 strings; the child's tag is
    // string 65535, the last a 16-bit index can name; its name one too many.
    const Bytes fits = compile(manyAttributes(32767, "<x/>"));
    ASSERT_GE(fits.size(), 4u);
    EXPECT_EQ(fits[0] | fits[1] << 8 | fits[2] << 16 | fits[3] << 24, 65536);
    EXPECT_NE(failureOf(manyAttributes(32767, "<x name=\"y\"/>")).find("more than 65536 distinct strings"),
              std::string::npos);

    std::string children;
    for (int i = 0; i < 65536; ++i)
        children += "<c/>";
    EXPECT_NE(failureOf("<d>" + children + "</d>").find("test.xml:1: more than 65535 child elements"),
              std::string::npos);
}

std::string fixtureText(const char* name)
{
    return tul::xmlcompiler::readInput(testFixturesRoot() + "/Tools/fixtures/" + name);
}

// Defaults (declared after an element they reach, reaching template roots
// and fragment output, yielding to own attributes), fragments with
// parameters in values, a fragment used inside another, one that
// makes nothing, and a use as a template's root.
TEST(DescriptionCompiler, ShorthandsCompileToTheBytesOfTheDescriptionSpelledOut)
{
    const Bytes spelledOut = compile(fixtureText("ShorthandsSpelledOut.xml"));
    EXPECT_EQ(compile(fixtureText("Shorthands.xml")), spelledOut);
    // Where a declaration stands and how it is spelled change nothing.
    std::string moved = fixtureText("Shorthands.xml");
    const std::string knobDefaults = "<compile:defaults tag=\"ui:knob\" color=\"Knob\" is-disabled=\"false\" label=\"\"/>";
    ASSERT_NE(moved.find(knobDefaults), std::string::npos);
    moved.erase(moved.find(knobDefaults), knobDefaults.size());
    moved.insert(moved.find("</description>"),
                 "<compile:defaults tag='ui:knob' color='Knob' is-disabled='false' label=''></compile:defaults>");
    EXPECT_EQ(compile(moved), spelledOut);
}

TEST(DescriptionCompiler, RejectsBadShorthandsWithTheirLine)
{
    struct Case {
        const char* text;
        const char* location;
        const char* message;
    };
    const Case cases[] = {
        {"<d>\n<compile:defaults a=\"1\"/>\n</d>", "test.xml:2:", "needs the tag"},
        {"<d>\n<compile:defaults tag=\"a\" name=\"x\"/>\n</d>", "test.xml:2:", "\"name\" cannot be a default"},
        {"<d><compile:defaults tag=\"a\"/>\n<compile:defaults tag=\"a\"/></d>", "test.xml:2:",
         "a second compile:defaults for 'a'"},
        {"<d>\n<compile:defaults tag=\"a\"><b/></compile:defaults></d>", "test.xml:2:", "holds no element"},
        {"<d>\n<a><compile:defaults tag=\"a\"/></a></d>", "test.xml:2:", "direct child of the top element"},
        {"<d>\n<compile:fragment params=\"p\"/></d>", "test.xml:2:", "needs a name"},
        {"<d>\n<compile:fragment name=\"f\" params=\"p p\"/></d>", "test.xml:2:", "listed twice"},
        {"<d>\n<compile:fragment name=\"f\" x=\"1\"/></d>", "test.xml:2:", "not 'x'"},
        {"<d><compile:fragment name=\"f\"/>\n<compile:fragment name=\"f\"/></d>", "test.xml:2:",
         "a second compile:fragment named 'f'"},
        {"<d>\n<compile:use fragment=\"f\"/></d>", "test.xml:2:", "no compile:fragment named 'f'"},
        {"<d><compile:fragment name=\"f\" params=\"p\"/>\n<compile:use fragment=\"f\"/></d>", "test.xml:2:",
         "needs parameter 'p'"},
        {"<d><compile:fragment name=\"f\"/>\n<compile:use fragment=\"f\" q=\"1\"/></d>", "test.xml:2:",
         "has no parameter 'q'"},
        {"<d><compile:fragment name=\"f\"/>\n<compile:use fragment=\"f\"><a/></compile:use></d>", "test.xml:2:",
         "holds no element"},
        {"<d>\n<compile:use/></d>", "test.xml:2:", "needs the fragment"},
        {"<d><compile:fragment name=\"f\">\n<a v=\"$(q)\"/></compile:fragment><compile:use fragment=\"f\"/></d>",
         "test.xml:2:", "has no parameter 'q'"},
        {"<d><compile:fragment name=\"f\">\n<a v=\"$(q\"/></compile:fragment><compile:use fragment=\"f\"/></d>",
         "test.xml:2:", "without ')'"},
        // Through a chain: f uses g, g uses f.
        {"<d><compile:fragment name=\"f\"><compile:use fragment=\"g\"/></compile:fragment>\n"
         "<compile:fragment name=\"g\"><a><compile:use fragment=\"f\"/></a></compile:fragment>"
         "<compile:use fragment=\"f\"/></d>",
         "test.xml:2:", "fragment 'f' uses itself"},
        {"<d>\n<compile:include file=\"x\"/></d>", "test.xml:2:", "unknown compiler element 'compile:include'"},
        // The fragment a use names is never a parameter.
        {"<d><compile:fragment name=\"f\" params=\"p\">\n<compile:use fragment=\"$(p)\"/></compile:fragment>"
         "<compile:use fragment=\"f\" p=\"f\"/></d>",
         "test.xml:2:", "no compile:fragment named '$(p)'"},
        // A use that makes no element leaves a template without its root.
        {"<d><compile:fragment name=\"f\"/>\n<template name=\"t\"><compile:use fragment=\"f\"/></template></d>",
         "test.xml:2:", "exactly one element"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string failure = failureOf(c.text);
        EXPECT_EQ(failure.rfind(c.location, 0), 0u) << failure;
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
    }
}

// Fragments f0 to f<count - 1>, one a line: f0 holds `first`, every other
// one `each` with PREV naming the one before.
std::string fragmentChain(int count, const std::string& params, const std::string& first, const std::string& each)
{
    std::string text;
    for (int index = 0; index < count; ++index) {
        std::string body = index ? each : first;
        for (size_t at; (at = body.find("PREV")) != std::string::npos;)
            body.replace(at, 4, tul::test::joined("f", index - 1));
        text += "<compile:fragment name=\"f" + std::to_string(index) + "\" params=\"" + params + "\">" + body +
                "</compile:fragment>\n";
    }
    return text;
}

// `levels` levels of elements, the top one included; level k on line k.
std::string nestedElements(int levels)
{
    std::string text = "<d>\n";
    for (int level = 2; level <= levels; ++level)
        text += "<a>\n";
    for (int level = 2; level <= levels; ++level)
        text += "</a>";
    return text + "</d>";
}

const std::string TwoUses = "<compile:use fragment=\"PREV\"/><compile:use fragment=\"PREV\"/>";
const std::string OneUse = "<compile:use fragment=\"PREV\"/>";

// Each refused before anything is expanded: a fragment chain whose output
// doubles with every fragment would take 2^n steps and memory, and 20,000
// levels would overflow the stack.
TEST(DescriptionCompiler, RefusesExpansionsPastItsBoundsBeforeBuildingThem)
{
    struct Case {
        const char* what;
        std::string text;
        const char* location;
        const char* message;
    };
    const std::string megabyte(1 << 20, 'x');
    std::string twentyElements;
    for (int index = 0; index < 20; ++index)
        twentyElements += "<a/>\n";
    std::string openTo59; // levels 2 to 59
    std::string closeFrom59;
    for (int level = 2; level <= 59; ++level) {
        openTo59 += "<a>";
        closeFrom59 += "</a>";
    }
    const Case cases[] = {
        {"each fragment makes two of the one before: 2^21 elements",
         "<d>\n" + fragmentChain(22, "", "<a/>", TwoUses) + "<compile:use fragment=\"f21\"/>\n</d>", "test.xml:24:",
         "fragment 'f21' makes the description larger than 16777216 bytes"},
        {"no element at all, only uses that double with every fragment",
         "<d>\n" + fragmentChain(64, "", "", TwoUses) + "<compile:use fragment=\"f63\"/>\n</d>", "test.xml:66:",
         "fragment 'f63' makes the description larger than 16777216 bytes"},
        {"one element whose value doubles with every fragment",
         "<d>\n" + fragmentChain(40, "p", "<a v=\"$(p)\"/>", "<compile:use fragment=\"PREV\" p=\"$(p)$(p)\"/>") +
             "<compile:use fragment=\"f39\" p=\"x\"/>\n</d>",
         "test.xml:42:", "fragment 'f39' makes the description larger than 16777216 bytes"},
        // The top element counts 10 bytes, each <a/> 10 and 4 + 1 + 2^20 for
        // its default: 15 of them count 15728875 bytes, 16 of them 16777466.
        {"a default of 1 MiB on many elements",
         "<d>\n<compile:defaults tag=\"a\" v=\"" + megabyte + "\"/>\n" + twentyElements + "</d>",
         "test.xml:18:", "the description is larger than 16777216 bytes"},
        {"20,000 nested elements", nestedElements(20000), "test.xml:257:", "elements nest more than 256 levels deep"},
        {"20,000 fragments, each wrapping the one before in an element",
         "<d>\n" + fragmentChain(20000, "", "<a/>", "<a>" + OneUse + "</a>") + "<compile:use fragment=\"f19999\"/></d>",
         "test.xml:20002:", "fragment 'f19999' makes elements nest more than 256 levels deep"},
        // f199 reaches 200 levels below its use (199 uses, then f0's
        // element): from level 2 it fits, from level 60 it does not, though
        // it was measured at its first use.
        {"a fragment measured at a shallow use, used again deeper",
         "<d>\n" + fragmentChain(200, "", "<a/>", OneUse) + "<compile:use fragment=\"f199\"/>\n" + openTo59 +
             "<compile:use fragment=\"f199\"/>" + closeFrom59 + "</d>",
         "test.xml:203:", "fragment 'f199' makes elements nest more than 256 levels deep"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string failure = failureOf(c.text);
        EXPECT_EQ(failure.rfind(std::string(c.location) + " " + c.message, 0), 0u) << failure;
    }
}

// Restores the default size bound when a test ends.
struct SizeLimit {
    explicit SizeLimit(uint64_t bytes) { setExpansionSizeLimit(bytes); }
    ~SizeLimit() { setExpansionSizeLimit(0); }
};

TEST(DescriptionCompiler, CompilesUpToItsBounds)
{
    // The top element is level 1; a use is a level of its own, and so is
    // each use its fragment holds, down to f0's element.
    EXPECT_EQ(failureOf(nestedElements(256)), "(compiled)");
    EXPECT_EQ(failureOf(nestedElements(257)).rfind("test.xml:257: elements nest more than 256 levels deep", 0), 0u);
    // The use of f253 is level 2, f0's element 2 + 253 + 1 = 256.
    const std::string uses253 = fragmentChain(254, "", "<a/>", OneUse);
    EXPECT_EQ(failureOf("<d>\n" + uses253 + "<compile:use fragment=\"f253\"/></d>"), "(compiled)");
    const std::string uses254 = fragmentChain(255, "", "<a/>", OneUse);
    EXPECT_EQ(failureOf("<d>\n" + uses254 + "<compile:use fragment=\"f254\"/></d>")
                  .rfind("test.xml:257: fragment 'f254' makes elements nest more than 256 levels deep", 0),
              0u);

    struct Case {
        std::string text;
        uint64_t size; // as counted by hand below
        const char* refusal; // with a bound of one byte less
    };
    const Case cases[] = {
        // d 9 + 1; each a 9 + 1.
        {"<d>\n<a/>\n<a/>\n</d>", 30, "test.xml:3: the description is larger than 29 bytes"},
        // d 10; the use 9 + 11, "fragment" 4 + 8 + 1, "p" 4 + 1 + 2; the
        // fragment's a 9 + 1, its "v" 4 + 1 + twice the argument's 2, its
        // default "c" 4 + 1 + 1: 10 + 40 + 25.
        {"<d>\n<compile:defaults tag=\"a\" c=\"3\"/>\n"
         "<compile:fragment name=\"f\" params=\"p\"><a v=\"$(p)$(p)\"/></compile:fragment>\n"
         "<compile:use fragment=\"f\" p=\"xy\"/>\n</d>",
         75, "test.xml:4: fragment 'f' makes the description larger than 74 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        {
            SizeLimit limit(c.size);
            EXPECT_EQ(failureOf(c.text), "(compiled)");
        }
        SizeLimit limit(c.size - 1);
        EXPECT_EQ(failureOf(c.text).rfind(c.refusal, 0), 0u) << failureOf(c.text);
    }
}

class DescriptionCompilerCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = std::filesystem::temp_directory_path() /
                   ("quellan-xml-compiler-" + std::string(test->name()) + "-" + std::to_string(std::random_device()()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string path(const char* name) const { return (folder / name).string(); }

    static void write(const std::string& path, const std::string& content)
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    static Bytes read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    int run(std::vector<std::string> args)
    {
        args.insert(args.begin(), "quellan-xml-compiler");
        std::vector<const char*> argv;
        for (const std::string& arg : args)
            argv.push_back(arg.c_str());
        errors.str("");
        return runCompiler(int(argv.size()), argv.data(), errors);
    }

    std::filesystem::path folder;
    std::ostringstream errors;
};

TEST_F(DescriptionCompilerCommand, WritesTheCompiledDescriptionCreatingItsFolder)
{
    write(path("in.xml"), Fixture);
    EXPECT_EQ(run({path("in.xml"), path("out/Fixture.bin")}), 0) << errors.str();
    EXPECT_EQ(read(path("out/Fixture.bin")), fixtureLayout());
    EXPECT_EQ(errors.str(), "");
}

TEST_F(DescriptionCompilerCommand, MalformedInputFailsAndLeavesNoOutput)
{
    write(path("in.xml"), "<d>\n<a>\n</d>");
    write(path("out.bin"), "from an earlier build");
    EXPECT_EQ(run({path("in.xml"), path("out.bin")}), 1);
    EXPECT_EQ(errors.str(), "quellan-xml-compiler: " + path("in.xml") + ":3:3: malformed XML: mismatched tag\n");
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));
    EXPECT_FALSE(std::filesystem::exists(path("out.bin.partial")));
}

TEST_F(DescriptionCompilerCommand, RejectsAMissingInputAndWrongArguments)
{
    EXPECT_EQ(run({path("missing.xml"), path("out.bin")}), 1);
    EXPECT_EQ(errors.str().rfind("quellan-xml-compiler: " + path("missing.xml") + ": cannot read", 0), 0u)
        << errors.str();
    EXPECT_FALSE(std::filesystem::exists(path("out.bin")));

    EXPECT_EQ(run({path("in.xml")}), 2);
    EXPECT_NE(errors.str().find("usage:"), std::string::npos);

    write(path("in.xml"), "<d>");
    EXPECT_EQ(run({path("in.xml"), path("in.xml")}), 2);
    EXPECT_EQ(read(path("in.xml")), Bytes({'<', 'd', '>'}));
}

} // namespace
