#include "DescriptionTestSupport.h"
#include "TemporaryFolder.h"
#include "TextTestSupport.h"

#include <fstream>
#include <random>

using namespace tul;
using namespace tul::test;

namespace {

// "Loader.xml" (Core/fixtures/Loader.xml) loaded into "target", a plain child
// of the tree root:
//   target      target="^settings" caption="Top" enabled="false" note=""
//     settings  caption="Settings" shown="False"
//     probe     title="{/{target} caption}" width="false" x=""
//     panel     template, root tag test:probe, body target="^^settings"
//               title="{caption}" width="4" with the children label
//               (text="{/{target} caption?none}") and inner
//     panel#1   template, root tag core:object, body kind="second"
//     outer     test:journal, with the test:journal middle
class CObjectXML : public CTreeTest {
protected:
    void SetUp() override
    {
        CTreeTest::SetUp();
        registerDescriptionTestClasses();
        target = add(root, "target");
    }

    [[nodiscard]] unsigned long load(CObject* into, bool init = false)
    {
        return into->loadXMLData(CString("Loader.xml"), init);
    }
    static std::string get(const CObject* object, const char* name)
    {
        return toStdString(object->getStringAttribute(CString(name)));
    }
    static CObject* child(const CObject* parent, const char* name) { return parent->getNamedChild(CString(name)); }

    CObject* target = nullptr;
};

} // namespace

TEST_F(CObjectXML, DescriptionLoadsIntoObjectsAttributesAndTemplates)
{
    ASSERT_EQ(target->setAttribute(CString("note"), CString("kept"), true), 0u);
    ASSERT_EQ(target->setAttribute(CString("enabled"), CString("yes"), true), 0u);
    const unsigned long error = load(target);
    ASSERT_EQ(error, 0u) << errorMessage(error);

    // The top element's attributes: an empty value keeps an existing one,
    // "false" becomes the integer 0 whatever was there.
    EXPECT_EQ(get(target, "target"), "^settings");
    EXPECT_EQ(get(target, "caption"), "Top");
    EXPECT_EQ(get(target, "note"), "kept");
    EXPECT_EQ(target->findAttribute(CString("enabled"))->getType(), CAttribute::TypeInt);
    EXPECT_EQ(target->getIntAttribute(CString("enabled"), -1), 0);
    EXPECT_EQ(get(target, "enabled"), "0");
    EXPECT_FALSE(target->getBoolAttribute(CString("enabled"), true));
    EXPECT_EQ(target->getState(), 0);

    std::vector<std::string> names;
    std::vector<std::string> tags;
    for (int i = 0; i < target->getChildCount(); ++i) {
        names.push_back(get(target->getChild(i), "full-name"));
        tags.push_back(toStdString(target->getChild(i)->getTag()));
        EXPECT_EQ(target->getChild(i)->getState(), 4) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"target.settings", "target.probe", "target.panel", "target.panel#1",
                                               "target.outer"}));
    EXPECT_EQ(tags, (std::vector<std::string>{"core:object", ProbeTag, "template", "template", JournalTag}));

    // Only exactly "false" is special.
    EXPECT_EQ(child(target, "settings")->findAttribute(CString("shown"))->getType(), CAttribute::TypeString);
    EXPECT_EQ(get(child(target, "settings"), "shown"), "False");

    // Nested references expand as the value is stored; "false" and empty
    // values mark no handler, so only "title" ran, at initAttrs.
    const CObject* probe = child(target, "probe");
    EXPECT_EQ(get(probe, "title"), "Settings");
    EXPECT_EQ(get(probe, "width"), "0");
    ASSERT_NE(probe->findAttribute(CString("x")), nullptr);
    EXPECT_EQ(get(probe, "x"), "");

    // Each object is initialised around its children; the template bodies
    // (whose "inner" journal would have shown) are not read.
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"title=Settings:probe", "init:outer", "initAttrs:outer",
                                                        "init:middle", "initAttrs:middle", "initChilds:middle",
                                                        "initChilds:outer"}));

    // Both templates are filed in target's map, the second as "panel#1".
    const CObject* panel = child(target, "panel");
    ASSERT_NE(panel->getTemplateData(), nullptr);
    EXPECT_EQ(toStdString(panel->getTemplateData()->rootTag), ProbeTag);
    EXPECT_TRUE(panel->getTemplateData()->inPlace);
    EXPECT_EQ(panel->getChildCount(), 0);
    ASSERT_NE(child(target, "panel#1")->getTemplateData(), nullptr);
    EXPECT_EQ(toStdString(child(target, "panel#1")->getTemplateData()->rootTag), "core:object");
    EXPECT_TRUE(target->isTemplateAvailable(CString("panel")));
    EXPECT_TRUE(target->isTemplateAvailable(CString("panel#1")));
    EXPECT_FALSE(root->isTemplateAvailable(CString("panel")));
}

TEST_F(CObjectXML, InitFlagDecidesOnlyTheTargetsOwnSteps)
{
    for (const bool init : {false, true}) {
        probeJournal().clear();
        CObject* host = add(root, "host", JournalTag);
        const unsigned long error = load(host, init);
        ASSERT_EQ(error, 0u) << errorMessage(error);

        std::vector<std::string> expected = {"title=Settings:probe", "init:outer",        "initAttrs:outer",
                                             "init:middle",          "initAttrs:middle",  "initChilds:middle",
                                             "initChilds:outer"};
        if (init) {
            expected.insert(expected.begin(), {"init:host", "initAttrs:host"});
            expected.push_back("initChilds:host");
        }
        EXPECT_EQ(probeJournal(), expected) << "init " << init;
        EXPECT_EQ(host->getState(), init ? 4 : 0);
        host->release();
    }
}

TEST_F(CObjectXML, TemplateInstanceGetsTheBodysAttributesAndChildren)
{
    ASSERT_EQ(load(target), 0u);
    probeJournal().clear();

    // Attributes are written before init reads the body, so the body's
    // "title" replaces them (and sees their "caption"); creation attributes
    // come after the body and override its "width".
    CObject::CAttributeMap attrs;
    attrs.insertNode(CString("caption"))->value.setString(CString("Mine"));
    attrs.insertNode(CString("title"))->value.setString(CString("given"));
    CObject::CAttributeMap initial;
    initial.insertNode(CString("width"))->value.setInt(9);
    CProbe* instance = nullptr;
    const unsigned long error = target->createChild(instance, CString("panel"), CString("p"), true, &initial, &attrs);
    ASSERT_EQ(error, 0u) << errorMessage(error);

    EXPECT_EQ(toStdString(instance->getTag()), ProbeTag);
    EXPECT_EQ(instance->getTemplateSource(), child(target, "panel"));
    EXPECT_EQ(instance->getState(), 3);
    EXPECT_EQ(get(instance, "title"), "Mine");
    EXPECT_EQ(instance->getIntAttribute(CString("width"), -1), 9);
    ASSERT_EQ(instance->getChildCount(), 2);
    EXPECT_EQ(get(child(instance, "label"), "full-name"), "target.p.label");
    EXPECT_EQ(get(child(instance, "label"), "text"), "Settings");
    // Handlers run once each, in table order, at initAttrs; the body's
    // children are built after them, each completely.
    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"width:p", "title=Mine:p", "init:inner", "initAttrs:inner",
                                                        "initChilds:inner"}));

    // The second definition of the name is reached by its numbered name.
    CObject* second = nullptr;
    ASSERT_EQ(target->createChild(second, CString("panel#1"), CString("s"), true, nullptr, nullptr), 0u);
    EXPECT_EQ(toStdString(second->getTag()), "core:object");
    EXPECT_EQ(get(second, "kind"), "second");
}

TEST_F(CObjectXML, TemplateDefinitionGetsInitAttrsAndInitChildsButNotInit)
{
    // Strings: 0 "", 1 "test:journal", 2 "t", 3 "core:object", 4 "a", 5 "1".
    // The top element holds one child tagged test:journal whose node is a
    // template of core:object with a = "1".
    const Bytes body = ByteWriter().u16(3).u16(0).u8(0).u16(1).u16(4).u16(5).u16(0).bytes;
    const Bytes record = ByteWriter()
                             .u16(0).u16(0).u8(0).u16(0).u16(1)        // top: no attributes, one child
                             .u16(1).u16(2).u8(1).u16(3).i32(int32_t(body.size()))
                             .append(body)
                             .bytes;
    CFiledDescription filed("Template.bin");
    filed.file(description({"", JournalTag, "t", "core:object", "a", "1"}, record));
    ASSERT_EQ(target->loadXMLData(filed.getName(), true), 0u);

    EXPECT_EQ(probeJournal(), (std::vector<std::string>{"initAttrs:t", "initChilds:t"}));
    EXPECT_EQ(child(target, "t")->getState(), 4);
    CObject* instance = nullptr;
    ASSERT_EQ(target->createChild(instance, CString("t"), CString("i"), true, nullptr, nullptr), 0u);
    EXPECT_EQ(get(instance, "a"), "1");
}

TEST_F(CObjectXML, FaultsInATemplateBodyShowOnlyWhenItIsInstantiated)
{
    // Strings: 0 "", 1 "template", 2 "t", 3 "core:object", 4 "a".
    const struct {
        const char* what;
        Bytes body;
        const char* message;
    } cases[] = {
        {"value index 9", ByteWriter().u16(3).u16(0).u8(0).u16(1).u16(4).u16(9).u16(0).bytes,
         "String index 9 is out of range (5 strings)."},
        {"attribute count beyond the body", ByteWriter().u16(3).u16(0).u8(0).u16(2).u16(4).u16(4).u16(0).bytes,
         "Attribute count 2 exceeds the 6 bytes left."},
        {"body shorter than a record", ByteWriter().u16(3).u16(0).u8(0).bytes,
         "Body of run-time template 'target.t' is not an element record."},
        // A template node as the body would make every instance a definition
        // that instantiates itself again.
        {"template node as the body",
         ByteWriter().u16(3).u16(0).u8(1).u16(3).i32(9).u16(3).u16(0).u8(0).u16(0).u16(0).bytes,
         "Body of run-time template 'target.t' is not an element record."},
    };
    CFiledDescription filed("Template.bin");
    for (const auto& c : cases) {
        const Bytes record = ByteWriter()
                                 .u16(0).u16(0).u8(0).u16(0).u16(1)
                                 .u16(1).u16(2).u8(1).u16(3).i32(int32_t(c.body.size()))
                                 .append(c.body)
                                 .bytes;
        filed.file(description({"", "template", "t", "core:object", "a"}, record));
        const unsigned long error = target->loadXMLData(filed.getName(), false);
        ASSERT_EQ(error, 0u) << c.what << ": " << errorMessage(error);

        CObject* instance = nullptr;
        EXPECT_EQ(errorMessage(target->createChild(instance, CString("t"), CString("i"), true, nullptr, nullptr)),
                  c.message)
            << c.what;
        target->release();
        target = add(root, "target");
    }
}

TEST_F(CObjectXML, DescriptionFileIsReadIntoACopyThatTemplatesDoNotNeed)
{
    TemporaryFolder folder;
    const std::string path = folder / "Loader.bin";
    const Bytes bytes = resourceBytes("Loader.xml");
    ASSERT_FALSE(bytes.empty());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));

    ASSERT_EQ(target->loadXMLData(CString(path.c_str()), false), 0u);
    EXPECT_FALSE(child(target, "panel")->getTemplateData()->inPlace);
    // The file's bytes are gone; the instance reads the template's own copy.
    CProbe* instance = nullptr;
    ASSERT_EQ(target->createChild(instance, CString("panel"), CString("p"), true, nullptr, nullptr), 0u);
    EXPECT_EQ(get(instance, "title"), "Top");
    EXPECT_EQ(get(child(instance, "label"), "text"), "Settings");
}

TEST_F(CObjectXML, MissingDescriptionFailsWithTheReadersErrorAndOneLocationLine)
{
    CResourceReader reader;
    const unsigned long readerError = reader.open(CString("no/such/Description.bin"));
    ASSERT_NE(readerError, 0u);
    const int readerLines = errorInfo(readerError)->getLineCount();
    isError(readerError);

    const unsigned long error = target->loadXMLData(CString("no/such/Description.bin"), true);
    ASSERT_NE(error, 0u);
    const CErrorCodeInfo* info = errorInfo(error);
    EXPECT_EQ(info->getLineCount(), readerLines + 1);
    const std::string last = toStdString(info->getLine(info->getLineCount() - 1));
    EXPECT_EQ(last.rfind("Core/CObject(", 0), 0u) << last;
    EXPECT_NE(last.find(" // target"), std::string::npos) << last;
    isError(error);
    EXPECT_EQ(target->getChildCount(), 0);
}

namespace {

// Strings: 0 "", 1 "core:object", 2 "c", 3 "a", 4 "1". One child c with
// a = "1" and no children.
const std::vector<std::string> SmallStrings = {"", "core:object", "c", "a", "1"};

Bytes smallDescription(const Bytes& record) { return description(SmallStrings, record); }

ByteWriter smallTop(unsigned childCount) { return ByteWriter().u16(0).u16(0).u8(0).u16(0).u16(childCount); }

} // namespace

TEST_F(CObjectXML, MalformedDataFailsWithAClearError)
{
    const Bytes valid = smallDescription(smallTop(1).u16(1).u16(2).u8(0).u16(1).u16(3).u16(4).u16(0).bytes);
    // Header 8, 5 offsets 20, string bytes 1 + 12 + 2 + 2 + 2 = 19: T = 39.
    constexpr int TableEnd = 8 + 39;
    auto patched = [&valid](size_t at, const Bytes& with) {
        Bytes bytes = valid;
        std::copy(with.begin(), with.end(), bytes.begin() + long(at));
        return bytes;
    };
    const struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"no bytes", Bytes(), "Description 'Bad.bin' is too short for its header (0 bytes)."},
        {"negative N", patched(0, ByteWriter().i32(-1).bytes),
         "Description 'Bad.bin' has an invalid header (-1 strings in 39 bytes of string table, 69 bytes in all)."},
        {"offsets beyond T", patched(4, ByteWriter().i32(16).bytes),
         "Description 'Bad.bin' has an invalid header (5 strings in 16 bytes of string table, 69 bytes in all)."},
        {"T beyond the data", patched(4, ByteWriter().i32(100).bytes),
         "Description 'Bad.bin' has an invalid header (5 strings in 100 bytes of string table, 69 bytes in all)."},
        {"offset at T", patched(8 + 4 * 2, ByteWriter().i32(39).bytes),
         "String 2 of description 'Bad.bin' does not lie within its string table."},
        {"negative offset", patched(8, ByteWriter().i32(-4).bytes),
         "String 0 of description 'Bad.bin' does not lie within its string table."},
        {"last string unterminated", patched(TableEnd - 1, {'x'}),
         "String 4 of description 'Bad.bin' does not lie within its string table."},
        {"record cut short", Bytes(valid.begin(), valid.end() - 1),
         "Description data ends inside a record (2 bytes needed, 1 left)."},
        {"tag index 5", patched(TableEnd + 9, ByteWriter().u16(5).bytes),
         "String index 5 is out of range (5 strings)."},
        {"attribute count 65535", patched(TableEnd + 14, ByteWriter().u16(0xFFFF).bytes),
         "Attribute count 65535 exceeds the 6 bytes left."},
        {"child count 65535", patched(TableEnd + 7, ByteWriter().u16(0xFFFF).bytes),
         "Child count 65535 exceeds the 13 bytes left."},
        {"negative body length",
         smallDescription(smallTop(1).u16(1).u16(2).u8(1).u16(1).i32(-5).bytes),
         "Template body length -5 does not fit in the 0 bytes left."},
        {"body length beyond the data",
         smallDescription(smallTop(1).u16(1).u16(2).u8(1).u16(1).i32(10).u16(1).u16(0).u8(0).u16(0).u16(0).bytes),
         "Template body length 10 does not fit in the 9 bytes left."},
    };
    CFiledDescription filed("Bad.bin");
    filed.file(valid);
    ASSERT_EQ(errorMessage(target->loadXMLData(filed.getName(), false)), "");
    for (const auto& c : cases) {
        target->release();
        target = add(root, "target");
        filed.file(c.bytes);
        EXPECT_EQ(errorMessage(target->loadXMLData(filed.getName(), false)), c.message) << c.what;
    }
}

TEST_F(CObjectXML, FailureKeepsWhatCameBeforeAndReleasesTheFailingChild)
{
    // Three children c, c#1 and c#2; the second one's value index is 7.
    const Bytes record = smallTop(3)
                             .u16(1).u16(2).u8(0).u16(1).u16(3).u16(4).u16(0)
                             .u16(1).u16(2).u8(0).u16(1).u16(3).u16(7).u16(0)
                             .u16(1).u16(2).u8(0).u16(1).u16(3).u16(4).u16(0)
                             .bytes;
    CFiledDescription filed("Bad.bin");
    filed.file(smallDescription(record));
    const unsigned long error = target->loadXMLData(filed.getName(), true);
    ASSERT_NE(error, 0u);
    // The message, then the failing object's line, its parent's for the
    // child, and loadXMLData's own.
    const CErrorCodeInfo* info = errorInfo(error);
    EXPECT_EQ(toStdString(info->getLine(0)), "String index 7 is out of range (5 strings).");
    EXPECT_NE(toStdString(info->getLine(1)).find(" // target.c#1"), std::string::npos);
    isError(error);

    ASSERT_EQ(target->getChildCount(), 1);
    EXPECT_EQ(get(target->getChild(0), "full-name"), "target.c");
    EXPECT_EQ(target->getChild(0)->getState(), 4);
    // target's init and initAttrs ran before its children; initChilds did not.
    EXPECT_EQ(target->getState(), 2);
}

TEST_F(CObjectXML, NestingIsBounded)
{
    // Strings: 0 "", 1 "core:object", 2 "n". Each level holds one child.
    auto nested = [](int levels) {
        ByteWriter record = ByteWriter().u16(0).u16(0).u8(0).u16(0).u16(1);
        for (int level = 1; level <= levels; ++level)
            record.u16(1).u16(2).u8(0).u16(0).u16(level < levels ? 1 : 0);
        return description({"", "core:object", "n"}, record.bytes);
    };
    CFiledDescription filed("Deep.bin");

    filed.file(nested(20));
    ASSERT_EQ(target->loadXMLData(filed.getName(), false), 0u);
    std::string deepest = "target";
    for (int level = 1; level <= 20; ++level)
        deepest += ".n";
    EXPECT_NE(target->findObjectInternal(CString(deepest.c_str())), nullptr);
    target->release();

    target = add(root, "target");
    filed.file(nested(100000));
    EXPECT_EQ(errorMessage(target->loadXMLData(filed.getName(), false)),
              "Description elements are nested deeper than 128 levels.");
    EXPECT_EQ(target->getChildCount(), 0);
}

// Corruptions of the compiled fixture: no load may crash or read outside the
// data (the sanitizers watch), and each tree, whatever was built of it, is
// released together with the instances of every template it defined.
TEST_F(CObjectXML, CorruptedDescriptionsNeverCrashTheLoader)
{
    const Bytes fixture = resourceBytes("Loader.xml");
    ASSERT_FALSE(fixture.empty());
    CFiledDescription filed("Corrupt.bin");
    int loaded = 0;
    auto tryLoad = [&](const Bytes& bytes) {
        filed.file(bytes);
        CObject* host = add(root, "host");
        const unsigned long error = host->loadXMLData(filed.getName(), true);
        instantiateTemplates(host);
        host->release();
        loaded += isError(error) ? 0 : 1;
        return error == 0;
    };

    ASSERT_TRUE(tryLoad(fixture));
    // The data ends where the top record ends, so every shorter prefix fails.
    for (size_t length = 0; length < fixture.size(); ++length)
        EXPECT_FALSE(tryLoad(Bytes(fixture.begin(), fixture.begin() + long(length)))) << length;

    // Every byte set to the extremes of the fields it may belong to, and
    // every 16-bit position set to the largest index or count.
    for (size_t at = 0; at < fixture.size(); ++at) {
        for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
            Bytes bytes = fixture;
            bytes[at] = value;
            tryLoad(bytes);
        }
        if (at + 1 < fixture.size()) {
            Bytes bytes = fixture;
            bytes[at] = bytes[at + 1] = 0xFF;
            tryLoad(bytes);
        }
    }

    // Random damage, reproducible from the seed.
    std::mt19937 random(20240611);
    for (int round = 0; round < 2000; ++round) {
        Bytes bytes = fixture;
        const int changes = 1 + int(random() % 8);
        for (int i = 0; i < changes; ++i)
            bytes[random() % bytes.size()] = uint8_t(random());
        tryLoad(bytes);
    }
    // The fixture's header and strings followed by random records.
    const size_t recordStart = 8 + size_t(fixture[4] | fixture[5] << 8 | fixture[6] << 16 | fixture[7] << 24);
    ASSERT_LT(recordStart, fixture.size());
    for (int round = 0; round < 1000; ++round) {
        Bytes bytes(fixture.begin(), fixture.begin() + long(recordStart));
        const size_t length = random() % 96;
        for (size_t i = 0; i < length; ++i)
            bytes.push_back(uint8_t(random() % 4 == 0 ? random() : random() % 24));
        tryLoad(bytes);
    }
    // Some corruptions leave a description that loads; most do not.
    EXPECT_GT(loaded, 1);
}

// v0 = "x" and v<k> = "{v<k-1>}{v<k-1>}" for k = 1 to 30: without a bound on
// the length of an expansion, v30 would hold 2^30 characters.
TEST_F(CObjectXML, DoublingSubstitutionsStopAtTheLengthBound)
{
    constexpr int Steps = 30;
    std::vector<std::string> strings = {"", "x"};
    ByteWriter record;
    record.u16(0).u16(0).u8(0).u16(Steps + 1);
    for (int k = 0; k <= Steps; ++k) {
        const std::string previous = "{v" + std::to_string(k - 1) + "}";
        const auto nameIndex = uint16_t(strings.size());
        strings.push_back(joined("v", k));
        const auto valueIndex = uint16_t(k == 0 ? 1 : strings.size());
        if (k > 0)
            strings.push_back(previous + previous);
        record.u16(nameIndex).u16(valueIndex);
    }
    record.u16(0);
    CFiledDescription filed("Doubling.bin");
    filed.file(description(strings, record.bytes));

    CLogCapture log;
    const unsigned long error = target->loadXMLData(filed.getName(), false);
    ASSERT_EQ(error, 0u) << errorMessage(error);

    // 2^16 = MaxSubstitutionLength: v16 is the last value that doubles in
    // full; every later one stops short of the bound, each with a log line.
    EXPECT_EQ(CObject::MaxSubstitutionLength, 1 << 16);
    EXPECT_EQ(target->getStringAttribute(CString("v16")).getLength(), 1 << 16);
    for (int k = 0; k <= Steps; ++k)
        EXPECT_LE(target->getStringAttribute(CString(joined("v", k).c_str())).getLength(),
                  CObject::MaxSubstitutionLength)
            << k;
    ASSERT_EQ(log.lines.size(), size_t(Steps - 16));
    // v17's first replacement would pass the bound, so it keeps its text.
    EXPECT_EQ(log.lines[0], "attr substitution stopped after 0 replacements: v17 // target");
    EXPECT_EQ(get(target, "v17"), "{v16}{v16}");
    for (const std::string& line : log.lines)
        EXPECT_EQ(line.rfind("attr substitution stopped after ", 0), 0u) << line;
}
