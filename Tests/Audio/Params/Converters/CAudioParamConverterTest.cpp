// The value converters of the product's shared description: display texts,
// automation laws, parsing, clamping and their settings.

#include "../../ParamTestSupport.h"

#include "Audio/Params/CAudioParamData.h"
#include "Audio/Params/Converters/CAudioParamConverterEnum.h"
#include "Audio/Params/Converters/CAudioParamConverterFreq.h"
#include "Audio/Params/Converters/CValueConverter.h"

#include <cmath>
#include <limits>

namespace tul::test {
namespace {

// Checks how parameter values turn into display text, automation positions and parsed numbers, and
// back. The conversion tests walk a table of cases: each pass gives a converter name and limits to
// setUpInfo, then fetches the converter from that info through converterOf and compares its result
// with the row. The tests of settings instead build converters from a tag and attributes in a
// CTestTree, and must call init before reading them. The product's labels are read from converters
// found by path in the shared object, and the last two tests call static methods that need no info
// at all.
const CAudioParamConverter* converterOf(const CAudioParamInfo& info) { return info.getConverter(0); }

// Halves round away from zero in the texts: 0.0125 s is 12.5 ms and gives "13" in the compact
// format, where rounding to even would give "12".
TEST(CAudioParamConverter, DisplayTextInEveryFormat)
{
    // One value with its two expected texts. The normal text is checked for two formats, so a row
    // fails if either of them departs from it.
    struct Case {
        const char* converter;
        double value;
        const char* normal;  // formats 0 and 2
        const char* compact; // format 1
    };
    // The unit is chosen after rounding. 999.6 Hz at three significant digits becomes 1000, so the
    // normal text moves on to "1.00k", while the compact text still shows whole hertz. In the same
    // way 99.9 ms rounds to 100 and the compact time switches to seconds, marked with a star:
    // "0.1*". Ratios below 1 show their reciprocal on the left: 0.05 gives 1 / 0.05 = 20, so
    // "20:1". Gains are 20 * log10(value): 0.5 gives -6.02, shown as "-6.0".
    const Case cases[] = {
        // Time: the value in seconds shown in milliseconds, decimals after
        // the rounded magnitude.
        {"time", 0.0005, "0.50", "0.5"},
        {"time", 0.005, "5.00", "5.0"},
        {"time", 0.0125, "12.5", "13"},
        {"time", 0.0999, "100", "0.1*"},
        {"time", 0.25, "250", "0.3*"},
        {"time", 1.5, "1500", "1.5*"},
        {"time-exact", 0.0005, "0.500", "0.5"},
        {"time-exact", 0.005, "5.000", "5.0"},
        {"time-exact", 0.0125, "12.500", "13"},
        {"time-exact", 0.0999, "99.900", "0.1*"},
        {"time-exact", 0.25, "250.000", "0.3*"},
        {"time-exact", 1.5, "1500.000", "1.5*"},
        // Frequency: three significant digits, kilohertz with "k".
        {"freq", 20, "20.0", "20"},
        {"freq", 99.94, "99.9", "100"},
        {"freq", 99.96, "100", "100"},
        {"freq", 440, "440", "440"},
        {"freq", 999.6, "1.00k", "1000"},
        {"freq", 9994, "9.99k", "10.0k"},
        {"freq", 12500, "12.5k", "13k"},
        {"freq", 20000, "20.0k", "20k"},
        // Ratio: decimals 1 ("ratio") and 2 ("ratio2"); the compact format
        // always takes 1.
        {"ratio", 4, "1:4.0", "1:4.0"},
        {"ratio", 20, "1:20", "1:20"},
        {"ratio", 0.999, "1.0:1", "1.0:1"},
        {"ratio", 0.25, "4.0:1", "4.0:1"},
        {"ratio", 0.05, "20:1", "20:1"},
        {"ratio2", 4, "1:4.00", "1:4.0"},
        {"ratio2", 20, "1:20.0", "1:20"},
        {"ratio2", 0.999, "1.00:1", "1.0:1"},
        {"ratio2", 0.25, "4.00:1", "4.0:1"},
        {"ratio2", 0.05, "20.0:1", "20:1"},
        // A ratio of 0 has no reciprocal: defined as 1:0.
        {"ratio", 0, "1:0.0", "1:0.0"},
        // Others.
        {"percent", 0.5, "50.0", "50"},
        {"gain", 1.0, "0.0", "0"},
        {"gain", 0.5, "-6.0", "-6"},
        {"gain", 2.0, "6.0", "6"},
        {"real", 0.5, "0.50", "1"},
        {"real", 3.14159, "3.14", "3"},
        {"bw", 0.125, "0.13", "0.13"}, // an exact half, rounded away from zero
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        // The limits stay at 0 to 1 while the rows go up to 20000, so the expected texts also hold
        // that formatting does not clamp to the limits.
        setUpInfo(info, c.converter, 0, 1);
        for (const int format : {AudioStringFormat::Normal, AudioStringFormat::Host})
            EXPECT_EQ(toStdString(converterOf(info)->convertRealToString(info, 0, c.value, nullptr, format)), c.normal)
                << c.converter << " " << c.value << " format " << format;
        EXPECT_EQ(toStdString(converterOf(info)->convertRealToString(info, 0, c.value, nullptr, AudioStringFormat::Compact)),
                  c.compact)
            << c.converter << " " << c.value;
    }
}

// The state shown is the rounded distance of the value from the minimum. With a minimum of 64 the
// value 64 is state 0, "Msec", and 63 is state -1, which has no name and reads "Reserve".
TEST(CAudioParamConverter, EnumerationNamesCountFromTheMinimum)
{
    struct Case {
        const char* converter;
        double minimum;
        double value;
        int format;
        const char* expected;
    };
    // NaN and 1e300 fit no integer index, so they must be caught before the conversion to a state
    // number and end as "Reserve" like other values outside the list. The host format can be
    // shorter than the normal one: the eight characters of "-53/0.05" come out as the seven of
    // "-53/0.0".
    const Case cases[] = {
        {"enum-enable", 0, 0, AudioStringFormat::Normal, "Off"},
        {"enum-enable", 0, 1, AudioStringFormat::Normal, "On"},
        {"enum-enable", 0, 0.4, AudioStringFormat::Normal, "Off"},
        {"enum-enable", 0, 0.5, AudioStringFormat::Normal, "On"}, // halves away from zero
        {"enum-enable", 0, 2, AudioStringFormat::Normal, "Reserve"},
        {"enum-enable", 0, -1, AudioStringFormat::Normal, "Reserve"},
        {"enum-enable", 0, std::numeric_limits<double>::quiet_NaN(), AudioStringFormat::Normal, "Reserve"},
        {"enum-enable", 0, 1e300, AudioStringFormat::Normal, "Reserve"},
        {"enum-dec", 0, 7, AudioStringFormat::Host, "7"},
        {"enum-delay-time-mode", 64, 64, AudioStringFormat::Compact, "Msec"},
        {"enum-delay-time-mode", 64, 63, AudioStringFormat::Normal, "Reserve"},
        {"enum", 0, 0, AudioStringFormat::Normal, "Reserve"},
        {"/audio.pcvt.enum", 0, 0, AudioStringFormat::Normal, "Reserve"},
        // The invented middle entries keep the first and last of the lists.
        {"enum-filters-hbf-steep5", 0, 0, AudioStringFormat::Normal, "-212/0.05"},
        {"enum-filters-hbf-steep5", 0, 6, AudioStringFormat::Normal, "-53/0.05"},
        {"enum-filters-hbf-steep5", 0, 6, AudioStringFormat::Host, "-53/0.0"},
        {"enum-filters-hbf-soft", 0, 3, AudioStringFormat::Normal, "-62/0.25"},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        // The maximum lies nine above the minimum whatever the number of names. Value 2 of
        // "enum-enable" is therefore within the limits and still reads "Reserve", because the end
        // of the name list decides, not the maximum.
        setUpInfo(info, c.converter, c.minimum, c.minimum + 9);
        EXPECT_EQ(toStdString(converterOf(info)->convertRealToString(info, 0, c.value, nullptr, c.format)), c.expected)
            << c.converter << " " << c.value;
    }
}

// Semicolons separate the states and a bar separates a long name from its short one. Without a bar
// the short name is the start of the long one, cut to seven characters: "Lo-pass filter" gives
// "Lo-pass".
TEST(CAudioParamConverter, StateNamesGiveLongAndShortNames)
{
    struct Case {
        const char* stateNames;
        std::vector<std::string> longNames;
        std::vector<std::string> shortNames;
    };
    // Empty entries between semicolons make no state, so they do not shift the numbers of later
    // ones. With two bars the second part is the short name and the third is dropped. A bar with
    // nothing behind it does not separate and stays in both names.
    const Case cases[] = {
        {"Off;On", {"Off", "On"}, {"Off", "On"}},
        {";;Off;;On;", {"Off", "On"}, {"Off", "On"}},
        {"Lo-shelf|Lo-shlf", {"Lo-shelf"}, {"Lo-shlf"}},
        {"Lo-pass filter", {"Lo-pass filter"}, {"Lo-pass"}},
        {"a|b|c", {"a"}, {"b"}},
        {"abc|", {"abc|"}, {"abc|"}},
        {"", {}, {}},
    };
    CTestTree tree;
    for (const Case& c : cases) {
        auto* converter = dynamic_cast<CAudioParamConverterEnum*>(
            tree.add("audio:cvt-enum", {{"label", ""}, {"state-names", c.stateNames}}, "states"));
        // The cast gives null when the tag creates another class, so the test has to stop here
        // before the pointer is used.
        ASSERT_NE(converter, nullptr);
        // Both steps have to succeed before the states are read, hence assertions that end the
        // test instead of expectations that would carry on.
        ASSERT_EQ(errorMessage(converter->init()), "");
        ASSERT_EQ(errorMessage(converter->initAttrs()), "");
        std::vector<std::string> longNames;
        std::vector<std::string> shortNames;
        // Collecting as many names as the converter reports makes a missing or surplus state show
        // up as a difference in length. The row with empty text passes only with a count of 0.
        for (int i = 0; i < converter->getStateCount(); ++i) {
            longNames.push_back(toStdString(converter->getLongName(i)));
            shortNames.push_back(toStdString(converter->getShortName(i)));
        }
        EXPECT_EQ(longNames, c.longNames) << c.stateNames;
        EXPECT_EQ(shortNames, c.shortNames) << c.stateNames;
    }
}

// Here the parameter's value is no quantity but the number of a string held in the parameter data,
// so the converter needs that data to produce a text.
TEST(CAudioParamConverter, TextConverterShowsTheStringItem)
{
    CAudioParamData data;
    data.addString(CString("x"));
    data.addString(CString("y"));
    // The third string added must get number 3, since the value 3 is used below to look it up. The
    // two strings before it make sure that the number really selects among several.
    ASSERT_EQ(data.addString(CString("Unnamed instance")), 3);
    CAudioParamInfo info;
    setUpInfo(info, "text", 0, 8388608);
    const CAudioParamConverter* converter = converterOf(info);
    EXPECT_EQ(toStdString(converter->convertRealToString(info, 0, 3, &data, AudioStringFormat::Normal)), "Unnamed instance");
    // Number 4 has no string, and the next check passes no data at all. Both must give an empty
    // text instead of failing.
    EXPECT_EQ(toStdString(converter->convertRealToString(info, 0, 4, &data, AudioStringFormat::Normal)), "");
    EXPECT_EQ(toStdString(converter->convertRealToString(info, 0, 3, nullptr, AudioStringFormat::Normal)), "");
}

// An automation position of 0 stands for the minimum and 1 for the maximum, also when the minimum
// is the greater of the two. On 10 to 0 the position 0.25 gives 10 + 0.25 * (0 - 10) = 7.5.
TEST(CAudioParamConverter, AutomationLawsBothWays)
{
    struct Case {
        const char* converter;
        double minimum;
        double maximum;
        double value;
        double automation;
        bool bothWays; // false: only automation to value (rounding laws)
    };
    // Worked rows: "bw" at 0.5 is 0.1 + 0.25 * (4 - 0.1) = 1.075. The logarithmic middle is the
    // square root of minimum times maximum, for "gain" sqrt(0.5 * 2) = 1, and swapping the limits
    // leaves it unchanged. For "enum-dec" 0.05 * 9 = 0.45 rounds to 0 and 0.06 * 9 = 0.54 to 1.
    const Case cases[] = {
        // Linear: the default law, not clamped beyond the limits.
        {"real", 0, 10, 2.5, 0.25, true},
        {"real", 10, 0, 10, 0, true}, // inverted
        {"real", 10, 0, 0, 1, true},
        {"real", 10, 0, 7.5, 0.25, true},
        {"real", 0, 1, 2, 2, true},
        {"real", 0, 1, 1.5, 1.5, true},
        {"percent", 0, 1, 0.3, 0.3, true},
        {"time-exact", 0, 1, 0.3, 0.3, true},
        // Square: lo + a^2 (hi - lo); 0.5 on 0 to 9999.99 ms is a quarter.
        {"time", 0, 9.99999, 2.4999975, 0.5, true},
        {"time", 1, 0, 0.75, 0.5, true}, // inverted: sqrt(|(0.75 - 1) / (0 - 1)|)
        {"bw", 0.1, 4, 1.075, 0.5, true},
        // Logarithmic: the geometric middle at 0.5.
        {"timelog", 0.001, 1, std::sqrt(0.001), 0.5, true},
        {"gain", 0.5, 2, 1, 0.5, true},
        {"freq", 20, 20000, std::sqrt(20.0 * 20000), 0.5, true},
        {"freq", 20000, 20, std::sqrt(20.0 * 20000), 0.5, true},
        {"freq", 20000, 20, 20000, 0, true},
        // Arctangent: on -1 to 1 the angles run from -pi/4 to pi/4, so 0.75
        // is the angle pi/8.
        {"ratio", -1, 1, 0, 0.5, true},
        {"ratio", -1, 1, std::tan(M_PI / 8), 0.75, true},
        // Enumeration: linear, rounded to whole states from automation.
        {"enum-dec", 0, 9, 3, 1.0 / 3, true},
        {"enum-dec", 0, 9, 5, 0.5, false}, // 4.5 rounds away from zero
        {"enum-dec", 0, 9, 0, 0.05, false},
        {"enum-dec", 0, 9, 1, 0.06, false},
        {"enum-enable", 0, 1, 1, 0.5, false},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        setUpInfo(info, c.converter, c.minimum, c.maximum);
        const CAudioParamConverter* converter = converterOf(info);
        // Logarithms, roots and tangents do not come out exact in floating point, so the results
        // are compared with a small tolerance.
        EXPECT_NEAR(converter->convertAutomationToReal(info, 0, c.automation), c.value, 1e-9)
            << c.converter << " " << c.automation;
        // Rounding loses the position, so those rows cannot be reversed: 0.5 on 0 to 9 gives state
        // 5, and state 5 lies at 5 / 9, about 0.556.
        if (c.bothWays) {
            EXPECT_NEAR(converter->convertRealToAutomation(info, 0, c.value), c.automation, 1e-9)
                << c.converter << " " << c.value;
        }
    }
}

// Parsing reports two things: the value, which ends within the limits even for unreadable text,
// and a flag that tells whether the text was readable. A number outside the limits is clamped and
// still counts as readable.
TEST(CAudioParamConverter, ParsingClampsAndFallsBack)
{
    struct Case {
        const char* converter;
        double minimum;
        double maximum;
        const char* text;
        double value;
        bool ok;
    };
    // A ratio text is the right number divided by the left: "1:4" gives 4 and "4:1" gives 0.25. A
    // single number counts as the left one, with or without a colon, so "4" and ":4" both give
    // 0.25. "0:1" would divide by zero and is refused. An empty text is readable as 0 for most
    // converters, which for "gain" means 0 dB and so a factor of 1, but a ratio needs a number.
    // For "gain", "-6" is 10^(-6 / 20), about 0.501.
    const Case cases[] = {
        {"time", 0, 9.99999, "12.5", 0.0125, true},
        {"time", 0, 9.99999, "12.5ms", 0, false}, // no unit suffix
        {"time", 0, 9.99999, "", 0, true},
        {"time", 0, 9.99999, "20000", 9.99999, true},
        {"time", 0.1, 1, "abc", 0.1, false}, // min * scale, clamped back to min
        {"real", 10, 0, "20", 10, true},     // inverted range
        {"real", 10, 0, "-5", 0, true},
        {"real", 0, 1, "+5", 0, false},
        {"real", 0, 1, "1e3", 0, false},
        {"percent", 0, 1, "150", 1, true},
        {"percent", 0, 1, "12,5", 0.125, true},
        {"gain", 0.1, 10, "-6", 0.5011872336272722, true},
        {"gain", 0.1, 10, "-inf", 0.1, false},
        {"gain", 0.1, 10, " ", 0.1, false},
        {"gain", 0.1, 10, "", 1, true},
        {"freq", 20, 20000, "1.5k", 1500, true},
        {"freq", 20, 20000, "2K", 2000, true},
        {"freq", 20, 20000, "1.5 k", 20000, false}, // min * 1000, clamped
        {"freq", 20, 20000, "k", 20, true},         // the empty number, clamped
        {"bw", 0.1, 4, "abc", 0.1, false},
        {"ratio", 0.05, 20, "1:4", 4, true},
        {"ratio", 0.05, 20, "4:1", 0.25, true},
        {"ratio", 0.05, 20, " 2 : 1 ", 0.5, true},
        {"ratio", 0.05, 20, "4", 0.25, true},
        {"ratio", 0.05, 20, ":4", 0.25, true},
        {"ratio", 0.05, 20, "1:1", 0.999, true},
        {"ratio", 0.05, 20, "1:100", 20, true},
        {"ratio", 0.05, 20, "0:1", 0.05, false},
        {"ratio", 0.05, 20, "1:2:3", 0.05, false},
        {"ratio", 0.05, 20, "", 0.05, false},
        {"ratio", 0.05, 20, ":", 0.05, false},
        {"enum-enable", 0, 1, "On", 0, false},
        {"enum-enable", 0, 1, "5", 1, true},
        {"enum-enable", 0, 1, "0x1", 1, true},
        {"enum", 64, 32768, "63", 64, true},
        {"enum", 64, 32768, "x", 64, false},
        {"text", 0, 8388608, "anything", 0, true},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        setUpInfo(info, c.converter, c.minimum, c.maximum);
        // The flag starts as the opposite of what is expected, so a converter that forgets to set
        // it fails the row.
        bool ok = !c.ok;
        EXPECT_NEAR(converterOf(info)->convertStringToReal(info, 0, CString(c.text), &ok), c.value, 1e-12)
            << c.converter << " '" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << c.converter << " '" << c.text << "'";
    }
}

// Texts from a definition go through convertStringToRealInit. Unlike convertStringToReal it cannot
// fall back on the minimum, so each converter has its own value for unreadable text, such as 1 for
// "gain" and 0.5 for "ratio".
TEST(CAudioParamConverter, DefinitionTextIsNotClampedAndHasFixedFallbacks)
{
    struct Case {
        const char* converter;
        const char* text;
        double value;
        bool ok;
    };
    // Units are converted as in normal parsing: 9999.99 ms is 9.99999 s, "2k" is 2000 Hz, and a
    // lone "2" as a ratio is 2:1, so 0.5. Enumerations accept hexadecimal: 0x1F is 16 + 15 = 31.
    const Case cases[] = {
        {"time", "9999.99", 9.99999, true},
        {"time", "x", 0, false},
        {"real", "-10", -10, true},
        {"real", "x", 0, false},
        {"percent", "50", 0.5, true},
        {"gain", "6", 1.9952623149688795, true}, // 10^(6/20)
        {"gain", "x", 1, false},                 // 0 dB
        {"freq", "2k", 2000, true},
        {"freq", "x", 0, false},
        {"bw", "abc", 0.001, false},
        {"ratio", "2", 0.5, true},
        {"ratio", "x", 0.5, false},
        {"enum", "0x1F", 31, true},
        {"enum", "On", 0, false},
        {"text", "Unnamed instance", 0, true},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        setUpInfo(info, c.converter, 1, 2); // limits play no part
        bool ok = !c.ok;
        EXPECT_NEAR(converterOf(info)->convertStringToRealInit(info, 0, CString(c.text), &ok), c.value, 1e-12)
            << c.converter << " '" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << c.converter << " '" << c.text << "'";
    }
}

// Decimals may run from 0 to 10, but a ratio needs at least 1. The setting is checked in init,
// which refuses the converter with the offending text in its message.
TEST(CAudioParamConverter, DecimalsSettingLimits)
{
    struct Case {
        const char* tag;
        const char* decimals; // null: no attribute
        const char* error;
    };
    // With the attribute left out the message has nothing to quote, which explains the two spaces
    // in a row in the expected error.
    const Case cases[] = {
        {"audio:cvt-real", "0", ""},
        {"audio:cvt-real", "10", ""},
        {"audio:cvt-real", "11", "Invalid decimals 11 specified."},
        {"audio:cvt-real", "-1", "Invalid decimals -1 specified."},
        {"audio:cvt-real", nullptr, "Invalid decimals  specified."},
        {"audio:cvt-gain", "0", ""},
        {"audio:cvt-gain", "11", "Invalid decimals 11 specified."},
        {"audio:cvt-ratio", "1", ""},
        {"audio:cvt-ratio", "0", "Invalid decimals 0 specified."},
        {"audio:cvt-ratio", "11", "Invalid decimals 11 specified."},
    };
    for (const Case& c : cases) {
        CTestTree tree;
        // The capture is made anew for each row and before init runs, so it holds the lines of
        // this row's init alone.
        CLogCapture log;
        // The label is given, though empty, because a missing one would log a line of its own and
        // spoil the exact comparison of the log below.
        std::vector<std::pair<const char*, const char*>> attributes{{"label", ""}};
        if (c.decimals)
            attributes.emplace_back("decimals", c.decimals);
        CObject* converter = tree.add(c.tag, attributes);
        EXPECT_EQ(errorMessage(converter->init()), c.error) << c.tag << " " << (c.decimals ? c.decimals : "none");
        if (!c.decimals) {
            EXPECT_EQ(log.lines, std::vector<std::string>{"attr not found: decimals (int) // object"});
        }
    }
}

// A missing label is no error: both calls succeed and the label reads as empty.
TEST(CAudioParamConverter, MissingLabelIsLoggedOnce)
{
    CTestTree tree;
    CLogCapture log;
    auto* converter = dynamic_cast<CAudioParamConverter*>(tree.add("audio:cvt-percent", {}));
    ASSERT_EQ(errorMessage(converter->init()), "");
    ASSERT_EQ(errorMessage(converter->initChilds()), "");
    // Comparing the whole list, after both init and initChilds, also rejects a second copy of the
    // line.
    EXPECT_EQ(log.lines, std::vector<std::string>{"attr not found: label (string) // object"});
    EXPECT_EQ(toStdString(converter->getLabel()), "");
}

// The paths are looked up in the shared object, so this test depends on the product's description
// being loaded before it runs.
TEST(CAudioParamConverter, ProductConvertersCarryTheirLabels)
{
    struct Case {
        const char* path;
        const char* label;
    };
    const Case cases[] = {
        {"audio.paramcvt.time", "ms"}, {"audio.paramcvt.gain", "dB"}, {"audio.paramcvt.freq", "Hz"},
        {"audio.paramcvt.percent", "%"}, {"audio.paramcvt.bw", "Oct"}, {"audio.paramcvt.enum-dec", ""},
        {"audio.pcvt.enum", ""},
    };
    for (const Case& c : cases) {
        const auto* converter =
            dynamic_cast<const CAudioParamConverter*>(CObject::SharedObject->findObjectInternal(CString(c.path)));
        ASSERT_NE(converter, nullptr) << c.path;
        EXPECT_EQ(toStdString(converter->getLabel()), c.label) << c.path;
    }
    // Two paths end in the same name, "enum", under different parents. They must lead to two
    // separate objects, so a lookup may not go by the last part alone.
    EXPECT_NE(CObject::SharedObject->findObjectInternal(CString("audio.paramcvt.enum")),
              CObject::SharedObject->findObjectInternal(CString("audio.pcvt.enum")));
}

// The note is the nearest semitone relative to A4 = 440 Hz, and the cents are the rounded rest:
// 1200 * log2(450 / 440) is 38.9, so 39. Octave numbers change at C and go below zero, as in
// "C-1".
TEST(CValueConverter, NoteNamesAndCents)
{
    struct Case {
        double frequency;
        const char* note;
        int cents;
    };
    const Case cases[] = {
        {440, "A4", 0},   {261.6256, "C4", 0}, {466.16, "A#4", 0}, {415.3, "G#4", 0}, {450, "A4", 39},
        {27.5, "A0", 0},  {16.35, "C0", 0},    {8.18, "C-1", 1},
        // No note below or at 0 Hz, nor for a value that is not finite.
        {0, "", 0},       {-440, "", 0},       {std::numeric_limits<double>::quiet_NaN(), "", 0},
        {std::numeric_limits<double>::infinity(), "", 0},
    };
    for (const Case& c : cases) {
        // Both outputs start with values that no row expects, so the rows without a note show that
        // the method overwrites them instead of leaving old contents.
        CString note("stale");
        int cents = 99;
        // The cents come back twice, as the return value and through the reference, and the two
        // must agree.
        EXPECT_EQ(CValueConverter::convertFreqToNote(c.frequency, note, cents), c.cents) << c.frequency;
        EXPECT_EQ(toStdString(note), c.note) << c.frequency;
        EXPECT_EQ(cents, c.cents) << c.frequency;
    }
}

// The static method needs neither an info nor a converter object, and has to give the same texts
// for 999.6 as the "freq" converter in the table of display texts.
TEST(CAudioParamConverterFreq, StaticTextServesReadOuts)
{
    EXPECT_EQ(toStdString(CAudioParamConverterFreq::convertRealToStringS(999.6, AudioStringFormat::Normal)), "1.00k");
    EXPECT_EQ(toStdString(CAudioParamConverterFreq::convertRealToStringS(999.6, AudioStringFormat::Compact)), "1000");
}

} // namespace
} // namespace tul::test
