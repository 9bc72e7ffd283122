// Parameter definitions: the product's shared description and the failures
// of small fixture descriptions.

#include "../ParamTestSupport.h"

#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"

#include <functional>

namespace tul::test {
namespace {

using CAttributes = std::vector<std::pair<const char*, const char*>>;

// The five flags are separate bits, so a set of them is one int. Storable | Global | Discrete, for
// example, is 2 + 1 + 8 = 11, which is also the number a failed comparison prints.
constexpr int Global = 1;
constexpr int Storable = 2;
constexpr int Persistent = 4;
constexpr int Discrete = 8;
constexpr int SingleGroup = 16;

// Packs the five booleans into one int. Comparing the whole int checks the clear flags as well as
// the set ones, so a flag that is on by mistake fails too.
int flagsOf(const CAudioParamInfo& info)
{
    return (info.isGlobal ? Global : 0) | (info.isStorable ? Storable : 0) | (info.isPersistent ? Persistent : 0) |
           (info.isDiscrete ? Discrete : 0) | (info.isSingleGroup ? SingleGroup : 0);
}

// Looks an object up by its path from the root of the shared tree. The result is a plain CObject,
// so callers that need a definition cast it and check for null.
const CObject* shared(const char* path) { return CObject::SharedObject->findObjectInternal(CString(path)); }

// Visits the object and everything below it depth first, with children in index order. The lists
// expected in ProductAllocationsAndRemaps depend on this order.
void walk(const CObject* object, const std::function<void(const CObject*)>& visit)
{
    // The parent comes before its children. Visiting afterwards would reverse that and change the
    // order of the collected lists.
    visit(object);
    for (int i = 0; i < object->getChildCount(); ++i)
        walk(object->getChild(i), visit);
}

// Checks the parameter definitions in the shared tree in two steps: the number of definitions
// found by walking the tree must equal the number of rows, then each row is looked up by path and
// compared field by field.
TEST(CAudioParamDef, ProductDefinitions)
{
    struct Case {
        const char* path;
        int dataType;
        const char* converter; // the converter object's path
        // Limits and defaults are compared after conversion to value units. A "time" parameter is
        // therefore given in seconds here: 9.99999 stands for 9999.99 ms.
        double minimum;        // value units
        double maximum;
        // Read only when defaultText is null. The string rows just put 0 here.
        double defaultValue; // float parameters
        // A non-null text also selects the string comparison further down, so float rows must keep
        // nullptr.
        const char* defaultText; // string parameters: the default item
        int flags;
        const char* visualName;
        // Last and with an initializer so that rows can leave it out, as they all do at present.
        int defaultElements = 1; // of the one default group
    };
    constexpr int F = AudioParamDataType::Float;
    constexpr int S = AudioParamDataType::String;
    // The upper limit expected for string parameters. Their values are item ids and not numbers in
    // a unit, and RawDefaultsAreEmptyItemsAndStringLimitsFixed expects the same limit for a
    // definition that specifies none.
    constexpr double ItemMax = 8388608;
    // A definition added to the shared description needs a row here, otherwise the count check
    // fails. The order of the rows is free because each is found by its path.
    const Case cases[] = {
        {"audio.param-enable-viz", F, "audio.paramcvt.enum-enable", 0, 1, 0, nullptr, Global, ""},
        {"audio.modUpsamplerFilter1.index", F, "audio.paramcvt.enum-filters-hbf-steep5", 0, 6, 4, nullptr, 0, ""},
        {"audio.modUpsamplerFilter2.index", F, "audio.paramcvt.enum-filters-hbf-soft", 0, 2, 2, nullptr, 0, ""},
        {"audio.modDownsamplerFilter1.index", F, "audio.paramcvt.enum-filters-hbf-steep5", 0, 6, 4, nullptr, 0, ""},
        {"audio.modDownsamplerFilter2.index", F, "audio.paramcvt.enum-filters-hbf-soft", 0, 2, 2, nullptr, 0, ""},
        {"audio.modMute.mute", F, "audio.paramcvt.enum-enable", 0, 1, 0, nullptr, 0, "Mute"},
        {"audio.modMain.modQuellan.adelay", F, "audio.paramcvt.enum-dec", 0, 9, 0, nullptr,
         Storable | Global | Discrete, "Audio delay"},
        {"audio.modMain.modQuellan.sdelay", F, "audio.paramcvt.enum-dec", 0, 9, 0, nullptr,
         Storable | Global | Discrete, "Sample delay"},
        // Milliseconds in the description, seconds as values.
        {"audio.modMain.modQuellan.audio-delay", F, "audio.paramcvt.time", 0, 9.99999, 0, nullptr, Global, ""},
        {"audio.modMain.modQuellan.sample-delay", F, "audio.paramcvt.enum", 0, 99999, 0, nullptr, Global, ""},
        {"audio.modMain.modQuellan.modDelay.time", F, "audio.paramcvt.time", 0, 9.99999, 0, nullptr, 0, ""},
        {"audio.modMain.modQuellan.modDelay.samples", F, "audio.paramcvt.enum", 0, 99999, 0, nullptr, 0, ""},
        {"audio.modMain.modQuellan.modDelay.trans-time", F, "audio.paramcvt.time", 0, 1, 0.01, nullptr, 0, ""},
        {"audio.modMain.modQuellan.modDelay.block-size", F, "audio.paramcvt.enum", 64, 32768, 2100, nullptr, 0, ""},
        {"audio.modMain.modQuellan.modDelay.steady-value", F, "audio.paramcvt.real", -10, 10, 0, nullptr, 0, ""},
        {"audio.modMain.modQuellan.modDelay.time-mode", F, "audio.paramcvt.enum-delay-time-mode", 0, 2, 0, nullptr,
         0, ""},
        {"audio.modMain.modBypass.enable", F, "audio.paramcvt.enum-enable", 0, 1, 0, nullptr, Global, ""},
        {"audio.modMain.modBypass.group-solo", F, "audio.paramcvt.enum-enable", 0, 1, 0, nullptr, Global, ""},
        {"audio.modMain.instance-name", S, "audio.paramcvt.text", 0, ItemMax, 0, "Unnamed instance",
         Persistent | Global | SingleGroup, "Instance name"},
        {"audio.modMain.preset-name", S, "audio.paramcvt.text", 0, ItemMax, 0, "Default", Global | SingleGroup,
         "Preset name"},
        {"audio.modMain.host-oversampling-mode", F, "audio.paramcvt.enum", 0, 3, 0, nullptr, Global | SingleGroup,
         ""},
        {"audio.modMain.host-offline", F, "audio.paramcvt.enum-enable", 0, 1, 0, nullptr, Global | SingleGroup, ""},
        {"audio.modMain.host-latency-change", F, "audio.paramcvt.enum-enable", 0, 1, 0, nullptr,
         Global | SingleGroup, ""},
        {"audio.modMain.meter-rmstime", F, "audio.paramcvt.time", 0.001, 1, 0.002, nullptr, Global | SingleGroup,
         "Meter integration time"},
        {"audio.modMain.meter-releasetime", F, "audio.paramcvt.time", 0, 5, 0.75, nullptr, Global | SingleGroup,
         "Meter release time"},
        {"audio.modMain.meter-peaktime", F, "audio.paramcvt.time", 0.1, 10, 1, nullptr, Global | SingleGroup,
         "Meter peak time"},
        {"audio.modMain.groupsel", F, "audio.pcvt.enum", 0, 7, 0, nullptr, Global | SingleGroup, ""},
    };
    // Counts the definitions in the tree independently of the table. Without this, a definition
    // that has no row would go unnoticed.
    int definitions = 0;
    // The cast gives null for objects of other types, so the comparison adds 1 for a definition
    // and 0 for anything else.
    walk(CObject::SharedObject,
         [&](const CObject* object) { definitions += dynamic_cast<const CAudioParamDef*>(object) != nullptr; });
    // An EXPECT, so that the rows are still compared when the count is off and the output shows
    // more than two differing numbers.
    EXPECT_EQ(definitions, int(std::size(cases)));

    for (const Case& c : cases) {
        // The cast gives null both for a null object and for an object of another type, so the one
        // check below covers both.
        const auto* def = dynamic_cast<const CAudioParamDef*>(shared(c.path));
        ASSERT_NE(def, nullptr) << c.path;
        const CAudioParamInfo& info = def->getParamInfo();
        // A definition's information is filled in but not marked valid. The flag must be false
        // here even though the limits, defaults and names are all present.
        EXPECT_FALSE(info.valid) << c.path;
        EXPECT_EQ(info.elementSize, 1) << c.path;
        EXPECT_EQ(info.dataType, c.dataType) << c.path;
        EXPECT_EQ(info.revision, 0) << c.path;
        // Must stop the test on failure, since converter 0 and its limits are read next.
        ASSERT_EQ(info.converters.getCount(), 1) << c.path;
        // Compares pointers: the definition has to refer to the converter object in the shared
        // tree, and one with equal settings would not do.
        EXPECT_EQ(info.getConverter(0), shared(c.converter)) << c.path;
        // The tolerance absorbs rounding in the conversion of units, as decimal fractions such as
        // 9.99999 have no exact double.
        EXPECT_NEAR(info.getMinValue(0), c.minimum, 1e-12) << c.path;
        EXPECT_NEAR(info.getMaxValue(0), c.maximum, 1e-12) << c.path;
        ASSERT_EQ(info.getDefGroupCount(), 1) << c.path;
        // getSize() counts values, not elements. The two agree here only because the element size
        // was checked to be 1; with size 2, two elements would give 4.
        ASSERT_EQ(info.getDefGroup(0).getSize(), c.defaultElements) << c.path;
        // For a string parameter the default group holds an item id stored as a double. It is cast
        // to int and looked up in the information's own items to get the text.
        if (c.defaultText) {
            EXPECT_EQ(toStdString(info.items.getString(int(info.getDefGroup(0)[0]))), c.defaultText) << c.path;
        } else {
            EXPECT_NEAR(info.getDefGroup(0)[0], c.defaultValue, 1e-12) << c.path;
        }
        EXPECT_EQ(flagsOf(info), c.flags) << c.path;
        EXPECT_EQ(toStdString(info.visualName), c.visualName) << c.path;
        // The name held in the information is the full path from the root, the same string that
        // finds the object.
        EXPECT_EQ(toStdString(info.name), c.path);
        EXPECT_EQ(toStdString(info.registryName), "") << c.path;
    }
}

// Collects the allocations and remaps of the shared tree in one walk and compares each list as a
// whole, so missing, additional and reordered entries all fail.
TEST(CAudioParamDef, ProductAllocationsAndRemaps)
{
    // Each entry becomes one line of text, such as "audio.modMute 0 mute", so that a failed
    // comparison prints something readable.
    std::vector<std::string> allocations;
    std::vector<std::string> remaps;
    walk(CObject::SharedObject, [&](const CObject* object) {
        // The parent's full name is used because allocations belong to the module that holds them.
        // The index is the declared one, not the child position.
        if (const auto* alloc = dynamic_cast<const CAudioParamAllocDef*>(object))
            allocations.push_back(toStdString(object->getParent()->getFullName()) + " " + std::to_string(alloc->getIndex()) +
                                  " " + toStdString(alloc->getParamName()));
        // Written as parent, original name, arrow, new name. The original name is relative to the
        // parent, for instance modDelay.time inside audio.modMain.modQuellan.
        if (const auto* remap = dynamic_cast<const CAudioParamRemapDef*>(object))
            remaps.push_back(toStdString(object->getParent()->getFullName()) + " " + toStdString(remap->getOrigName()) + " -> " +
                             toStdString(remap->getNewName()));
    });
    // Entries stand in walk order, and the indexes of each module run from 0 without gaps. A
    // parameter added to a module needs the next index and a line at the matching place.
    const std::vector<std::string> expectedAllocations = {
        "audio.modUpsamplerFilter1 0 count",  "audio.modUpsamplerFilter1 1 index",
        "audio.modUpsamplerFilter2 0 count",  "audio.modUpsamplerFilter2 1 index",
        "audio.modDownsamplerFilter1 0 count", "audio.modDownsamplerFilter1 1 index",
        "audio.modDownsamplerFilter2 0 count", "audio.modDownsamplerFilter2 1 index",
        "audio.modMute 0 mute",
        "audio.modMain.modQuellan.modDelay 0 time",
        "audio.modMain.modQuellan.modDelay 1 samples",
        "audio.modMain.modQuellan.modDelay 2 trans-time",
        "audio.modMain.modQuellan.modDelay 3 block-size",
        "audio.modMain.modQuellan.modDelay 4 steady-value",
        "audio.modMain.modQuellan.modDelay 5 time-mode",
        "audio.modMain.modBypass 0 enable",
        "audio.modMain.modBypass 1 group-solo",
    };
    EXPECT_EQ(allocations, expectedAllocations);
    // The first two entries lift parameters of modDelay to modQuellan under new names. Both new
    // names, audio-delay and sample-delay, have definitions of their own in the table of
    // ProductDefinitions.
    const std::vector<std::string> expectedRemaps = {
        "audio.modMain.modQuellan modDelay.time -> audio-delay",
        "audio.modMain.modQuellan modDelay.samples -> sample-delay",
        "audio.modMain.modBypass group-solo -> ^io-params.channel-group-solo",
    };
    EXPECT_EQ(remaps, expectedRemaps);
}

// Builds one object per row with a single mistake in its attributes and calls init(). The first
// error line must be the exact message and the last one must name the source and the object.
TEST(CAudioParamDef, FixtureFailuresCarryTheMessagesAndPlaceholders)
{
    struct Case {
        const char* tag;
        CAttributes attributes;
        const char* message;
        // Only the beginning of the line is compared, so the rest of the location may change
        // without breaking the test.
        const char* location; // the source of the definition's location line
    };
    // Each row supplies enough good attributes to reach the check it is meant for. In "0,1" the
    // comma does not separate minimum values, so only 1 is counted instead of 2. In the default
    // text a space separates components, a comma elements and a semicolon groups; position 10 of
    // "0.5 1,0.25;0 0", counted from 0, is the semicolon found where the second component of 0.25
    // was due. A trailing semicolon and an empty text are both parsing errors.
    const Case cases[] = {
        {"audio:param", {{"element-size", "0"}}, "Invalid element size 0 specified.", "Audio/CAudioParamDef"},
        {"audio:param", {{"element-size", "2"}, {"data-type", "string"}},
         "Invalid element size 2 for non-float data specified.", "Audio/CAudioParamDef"},
        {"audio:param", {{"element-size", "1"}, {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"}},
         "Not enough converters defined 0 (should be 1).", "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "nosuch"}}, "Audio parameter converter 'nosuch' not found.",
         "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "/audio.modMain"}}, "Audio parameter converter '/audio.modMain' not found.",
         "Audio/CAudioParamDef"},
        {"audio:param", {{"element-size", "2"}, {"converter", "real real"}, {"min-values", "0,1"}},
         "Not enough minimum values defined 1 (should be 2).", "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "real"}, {"min-values", "0"}, {"max-values", ""}},
         "Not enough maximum values defined 0 (should be 1).", "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "real"}, {"min-values", "5"}, {"max-values", "5"}},
         "Zero default min-max values difference detected in element 0.", "Audio/CAudioParamDef"},
        // The example of a default text without its component 2.
        {"audio:param",
         {{"element-size", "2"}, {"converter", "real real"}, {"min-values", "0 0"}, {"max-values", "10 10"},
          {"def-values", "0.5 1,0.25;0 0"}},
         "Not enough default elements at pos 10.", "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "real"}, {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0;"}},
         "Default values parsing error.", "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "real"}, {"min-values", "0"}, {"max-values", "1"}, {"def-values", "x"}},
         "Default values parsing error.", "Audio/CAudioParamDef"},
        {"audio:param", {{"converter", "real"}, {"min-values", "0"}, {"max-values", "1"}, {"def-values", ""}},
         "Default values parsing error.", "Audio/CAudioParamDef"},
        {"audio:param-alloc", {{"param-name", "time"}}, "Invalid index value '' specified.",
         "Audio/CAudioParamAllocDef"},
        {"audio:param-alloc", {{"param-name", "time"}, {"index", "-1"}}, "Invalid index value '-1' specified.",
         "Audio/CAudioParamAllocDef"},
        {"audio:param-alloc", {{"index", "0"}}, "Invalid parameter name specified.", "Audio/CAudioParamAllocDef"},
        {"audio:param-remap", {}, "Invalid orignal parameter name specified.", "Audio/CAudioParamRemapDef"},
        {"audio:param-remap", {{"orig", "a"}}, "Invalid new parameter name specified.", "Audio/CAudioParamRemapDef"},
    };
    for (const Case& c : cases) {
        // A new tree for each row keeps objects of earlier rows from affecting this one, as they
        // all use the name "def".
        CTestTree tree;
        CLogCapture log;
        CObject* object = tree.add(c.tag, c.attributes, "def");
        // The mistakes are reported by init(), after add() has been given all the attributes. This
        // matters because most checks compare several attributes with each other.
        const std::vector<std::string> lines = takeErrorLines(object->init());
        // At least two lines are needed, the message and the location. Stopping here also keeps
        // front() and back() from being called on an empty vector.
        ASSERT_GE(lines.size(), 2u) << c.message;
        EXPECT_EQ(lines.front(), c.message);
        // rfind() with position 0 can match only at the start of the string, so the result 0 means
        // that the line begins with the location.
        EXPECT_EQ(lines.back().rfind(c.location, 0), 0u) << lines.back();
        // The line ends with the name given to add(), which tells which object failed.
        EXPECT_TRUE(lines.back().ends_with(" // def")) << lines.back();
    }
}

// Checks how attribute texts become fields when init() succeeds, including values that are not
// recognised and fall back to a default without an error.
TEST(CAudioParamDef, AttributesGiveTypesFlagsAndNames)
{
    struct Case {
        CAttributes attributes;
        int elementSize;
        int dataType;
        int flags;
        std::vector<std::string> converterNames;
    };
    // Limits and a default for one element, needed by every one-element row for init() to succeed.
    const CAttributes floatLimits = {{"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"}};
    // Takes the list by value and appends the limits to that copy, so floatLimits stays unchanged
    // for the next row.
    const auto with = [&](CAttributes more) {
        more.insert(more.end(), floatLimits.begin(), floatLimits.end());
        return more;
    };
    // Persistent and storable parameters come out global even with is-global "false", and
    // persistent wins when both are set. Data types are matched exactly: "str" and "1" give 1 and
    // "raw" gives 2, while "2" and "STRING" fall back to 0, the float type. An element size of "x"
    // becomes 1. The last row brings its own limits for two elements; its repeated spaces are
    // skipped and the surplus third minimum is ignored.
    const Case cases[] = {
        {with({{"converter", "real"}, {"is-persistent", "true"}, {"is-global", "false"}}), 1, 0,
         Persistent | Global, {"real"}},
        {with({{"converter", "real"}, {"is-storable", "true"}, {"is-global", "false"}}), 1, 0, Storable | Global,
         {"real"}},
        {with({{"converter", "real"}, {"is-persistent", "true"}, {"is-storable", "true"}}), 1, 0,
         Persistent | Global, {"real"}},
        {with({{"converter", "real"}, {"is-discrete", "1"}, {"is-single-group", "true"}}), 1, 0,
         Discrete | SingleGroup, {"real"}},
        {with({{"converter", "text"}, {"data-type", "str"}}), 1, 1, 0, {"text"}},
        {with({{"converter", "text"}, {"data-type", "1"}}), 1, 1, 0, {"text"}},
        {with({{"converter", "text"}, {"data-type", "raw"}}), 1, 2, 0, {"text"}},
        {with({{"converter", "real"}, {"data-type", "2"}}), 1, 0, 0, {"real"}},
        {with({{"converter", "real"}, {"data-type", "float"}}), 1, 0, 0, {"real"}},
        {with({{"converter", "real"}, {"data-type", "STRING"}}), 1, 0, 0, {"real"}},
        {with({{"converter", "real"}, {"element-size", "x"}}), 1, 0, 0, {"real"}},
        {{{"element-size", "2"}, {"converter", "  real  time  "}, {"min-values", "0  0 9"}, {"max-values", "1 1"},
          {"def-values", "0 0"}},
         2, 0, 0, {"real", "time"}},
    };
    for (const Case& c : cases) {
        CTestTree tree;
        CLogCapture log;
        auto* def = dynamic_cast<CAudioParamDef*>(tree.add("audio:param", c.attributes, "def"));
        // Comparing with the empty string means no error. The fields below are worth reading only
        // after a successful init(), so the test stops otherwise.
        ASSERT_EQ(errorMessage(def->init()), "");
        const CAudioParamInfo& info = def->getParamInfo();
        EXPECT_EQ(info.elementSize, c.elementSize);
        EXPECT_EQ(info.dataType, c.dataType);
        EXPECT_EQ(flagsOf(info), c.flags);
        std::vector<std::string> names;
        // Copied to standard strings so that the whole list is compared at once. An empty name
        // made from the additional spaces in the last row would show up here.
        for (int i = 0; i < info.converterNames.getCount(); ++i)
            names.push_back(toStdString(info.converterNames[i]));
        EXPECT_EQ(names, c.converterNames);
        EXPECT_EQ(toStdString(info.name), "def");
    }
}

// The complete form of the text that fails in the table above: here the second element has its
// component 2, so the same attributes give two groups.
TEST(CAudioParamDef, DefaultTextExampleGivesTwoGroups)
{
    CTestTree tree;
    CLogCapture log;
    auto* def = dynamic_cast<CAudioParamDef*>(tree.add(
        "audio:param", {{"element-size", "2"}, {"converter", "real real"}, {"min-values", "0 0"},
                        {"max-values", "10 10"}, {"def-values", "0.5 1,0.25 2;0 0"}}));
    ASSERT_EQ(errorMessage(def->init()), "");
    const CAudioParamInfo& info = def->getParamInfo();
    // Both groups are read by index next, so a wrong count has to end the test.
    ASSERT_EQ(info.getDefGroupCount(), 2);
    // A group is a flat list of values, element after element. "0.5 1,0.25 2" gives 4 values,
    // which at element size 2 are the elements (0.5, 1) and (0.25, 2).
    EXPECT_EQ(std::vector<double>(info.getDefGroup(0).begin(), info.getDefGroup(0).end()),
              (std::vector<double>{0.5, 1, 0.25, 2}));
    // Groups may differ in length: this one has 2 values and so a single element.
    EXPECT_EQ(std::vector<double>(info.getDefGroup(1).begin(), info.getDefGroup(1).end()),
              (std::vector<double>{0, 0}));
}

// For raw data the default text determines only how many groups there are. "abc;def" gives two
// groups with one item each, and the letters are not kept as data.
TEST(CAudioParamDef, RawDefaultsAreEmptyItemsAndStringLimitsFixed)
{
    CTestTree tree;
    CLogCapture log;
    auto* def = dynamic_cast<CAudioParamDef*>(tree.add(
        "audio:param", {{"data-type", "raw"}, {"converter", "text"}, {"def-values", "abc;def"}}));
    ASSERT_EQ(errorMessage(def->init()), "");
    const CAudioParamInfo& info = def->getParamInfo();
    ASSERT_EQ(info.getDefGroupCount(), 2);
    EXPECT_EQ(info.items.getCount(), 2);
    // The group's value is the id of its item, as for strings. The item exists but holds 0 bytes.
    EXPECT_EQ(info.items.getRawData(int(info.getDefGroup(1)[0])).getSize(), 0);
    // The definition has no min-values or max-values, yet init() succeeds and the limits are the
    // fixed range for item ids.
    EXPECT_EQ(info.getMinValue(0), 0);
    EXPECT_EQ(info.getMaxValue(0), 8388608);
}

// A scope flag has three states: absent, present and true, or present and false. The has methods
// tell absent from present, the is methods give the value.
TEST(CAudioParamScopeDef, FlagsArePresentWhenNotEmpty)
{
    struct Case {
        CAttributes attributes;
        bool groupPresent;
        // Compared only if groupPresent is true, so the value in the last row has no effect.
        bool group;
        bool elementPresent;
        bool element;
    };
    // "true" and "1" read as true, while "0", "false" and "yes" read as false but still count as
    // present. Only the empty text leaves a flag absent.
    const Case cases[] = {
        {{{"param-name", "p"}, {"is-group0", "true"}, {"is-element0", "0"}}, true, true, true, false},
        {{{"param-name", "p"}, {"is-group0", "1"}, {"is-element0", "yes"}}, true, true, true, false},
        {{{"param-name", "p"}, {"is-group0", ""}, {"is-element0", "false"}}, false, false, true, false},
    };
    // Declared outside the loop so that the handlers outlive each scope object created with them.
    CObjectHandlers handlers;
    CObject::registerHandlers(handlers);
    for (const Case& c : cases) {
        // create() returns a base type, hence the cast to reach the scope's own methods.
        auto* scope = static_cast<CAudioParamScopeDef*>(CAudioParamScopeDef::create(&handlers));
        // No tag creates a scope object: it is set up by hand.
        for (const auto& [attribute, value] : c.attributes)
            ASSERT_EQ(errorMessage(scope->setAttribute(CString(attribute), CString(value), false)), "");
        // init() comes after all the attributes, the same order as for objects that are built in a
        // tree.
        ASSERT_EQ(errorMessage(scope->init()), "");
        EXPECT_EQ(scope->hasGroup0(), c.groupPresent);
        if (c.groupPresent) {
            EXPECT_EQ(scope->isGroup0(), c.group);
        }
        EXPECT_EQ(scope->hasElement0(), c.elementPresent);
        if (c.elementPresent) {
            EXPECT_EQ(scope->isElement0(), c.element);
        }
        // The object belongs to no test tree, so the test has to release it itself in each round.
        scope->release();
    }
}

} // namespace
} // namespace tul::test
