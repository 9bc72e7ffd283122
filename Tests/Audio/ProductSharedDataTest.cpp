// The product's shared description as the start-up loads it: the tags it
// uses, the order and counts of its objects, the half-band designs of the
// resampler filters and the routing presets.

#include "../Core/CompiledDescriptionTestSupport.h"
#include "../Startup/StartupTestSupport.h"

#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Audio/Params/CAudioPreset.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Kernels/Filters/CAudioFilterGenArray.h"
#include "Audio/Kernels/Filters/CAudioFilterHBFGen.h"
#include "Audio/Kernels/Filters/CAudioFilterStack.h"
#include "Audio/Kernels/CDCDAWContext.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CApplicationData.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace tul::test {
namespace {

// Only the direct children of top are searched, and the body is the template's first child. A
// missing template is a non-fatal failure that hands back top itself, so the caller still holds a
// valid reference and its own checks then fail on the wrong record. The result points into the
// caller's description, which has to outlive it.
const CRecord& pluginTemplateBody(const CRecord& top)
{
    for (const CRecord& child : top.children)
        if (child.isTemplate && child.name == "plugin")
            return child.children.at(0);
    ADD_FAILURE() << "no \"plugin\" template";
    return top;
}

// Every object of the shared tree in document order.
void walkObjects(const CObject* object, const std::function<void(const CObject*)>& visit)
{
    // The parent is visited before its children and siblings follow in index order. The position
    // counter and the list of definitions in the tests below both depend on this pre-order walk.
    visit(object);
    for (int i = 0; i < object->getChildCount(); ++i)
        walkObjects(object->getChild(i), visit);
}

// Paths are full dotted names counted from the shared root, such as "audio.fltarray.hbf-soft".
const CObject* sharedObject(const char* path) { return CObject::SharedObject->findObjectInternal(CString(path)); }

// Takes the direct children only, in index order, so that comparing the result with a list checks
// names, order and count at once.
std::vector<std::string> childNames(const CObject* object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object->getChildCount(); ++i)
        names.push_back(toStdString(object->getChild(i)->getStringAttribute(CString("name"))));
    return names;
}

TEST(ProductSharedData, EveryTagOfTheDescriptionIsRegistered)
{
    // This is the description as a tree of records, separate from the live objects under
    // CObject::SharedObject. Records still carry their tag, which is what the lookup in
    // CObject::Creators needs.
    const CCompiledDescription description("SharedData.xml");
    std::vector<std::string> unregistered;
    int tags = 0;
    walkRecords(description.top, [&](const CRecord& record) {
        // A template record makes a plain object on purpose; its body is
        // made with the template's root tag, which the body record carries.
        if (record.isTemplate)
            return;
        // Counted after the template check, so the total covers just the records whose tag is
        // looked up.
        ++tags;
        if (!CObject::Creators->findNode(CString(record.tag.c_str())))
            unregistered.push_back(record.tag + " (" + record.name + ")");
    });
    // Guards the check below: a walk that met no records would leave the list of unregistered tags
    // empty and pass. Comparing the whole list, not stopping at the first hit, makes a failure
    // print each missing tag with its record's name.
    EXPECT_GT(tags, 200);
    EXPECT_EQ(unregistered, std::vector<std::string>{});
}

TEST(ProductSharedData, TopLevelAndInstanceTemplateInTheirOrder)
{
    // The vector comparison is sensitive to order, so moving a top-level element fails here just
    // as adding or removing one does.
    EXPECT_EQ(childNames(CObject::SharedObject),
              (std::vector<std::string>{"bs", "pal", "font", "is", "project", "plugin", "audio"}));
    // The top element has no attributes, so the shared root gets none.
    const CCompiledDescription description("SharedData.xml");
    EXPECT_EQ(description.top.attributes, (std::vector<std::pair<std::string, std::string>>{}));
    // An absent attribute is a null pointer, which is different from one that is present with an
    // empty value.
    EXPECT_EQ(CObject::SharedObject->findAttribute(CString("caption")), nullptr);

    // The template's objects in the order an instance builds them.
    const CRecord& body = pluginTemplateBody(description.top);
    // Pairs of tag and name, because the tag alone is ambiguous: both registries use
    // "audio:param-registry" and differ in name only.
    std::vector<std::pair<std::string, std::string>> objects;
    for (const CRecord& child : body.children)
        objects.emplace_back(child.tag, child.name);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"core:object", "routing-presets"},
        {"audio:dcdaw-context", "dcdaw-context"},
        {"audio:audio-env", "audio-env"},
        {"audio:param-collector", "param-collector"},
        {"audio:viz-collector", "viz-collector"},
        {"audio:cctable", "cctable"},
        {"audio:interface-base-connector-au", "interface-base-connector"},
        {"audio:interface-base", "interface-base"},
        {"audio:param-registry", "param-registry-io"},
        {"audio:param-registry", "param-registry"},
        {"audio:ext-param-list", "ext-param-list"},
    };
    EXPECT_EQ(objects, expected);
    // Stops the test before the next line dereferences the pointer. The value is compared as text,
    // since records hold attributes as strings.
    ASSERT_NE(body.attribute("sidechain"), nullptr);
    EXPECT_EQ(*body.attribute("sidechain"), "false");
}

TEST(ProductSharedData, TheProjectNamesThePresetFilesPrefix)
{
    // The preset manager's "filename-prefix" as the editor description
    // writes it: saving the Session Bank proposes "Quellan_Session Bank".
    CObject* root = new CObject;
    root->initRoot();
    // The part in braces is an expression that reads "app-name-concat" from the shared "project"
    // object, and the underscore after it is literal text. The value read back below is therefore
    // "Quellan" plus "_". A return of 0 means that the attribute was accepted.
    ASSERT_EQ(root->setAttribute(CString("filename-prefix"), CString("{/shared::project app-name-concat}_"), true),
              0u);
    EXPECT_EQ(toStdString(root->getStringAttribute(CString("filename-prefix"))), "Quellan_");
    root->release();
}

TEST(ProductSharedData, TheTwoRegistriesAsTheInstanceTemplateDeclaresThem)
{
    const CCompiledDescription description("SharedData.xml");
    const CRecord& body = pluginTemplateBody(description.top);
    // One line of the table: an attribute's name and the text it must have in "param-registry"
    // (master) and in "param-registry-io" (routing).
    struct Row {
        const char* attribute;
        const char* master;
        const char* routing;
    };
    // An empty string here means that the attribute is written with an empty value. It may not be
    // left out, as the loop below first asserts that the attribute exists.
    const Row rows[] = {
        {"hierarchy", "plugin.modMain", "plugin.modMain.io-params"},
        {"is-master", "true", "false"},
        {"is-enumerated", "false", "false"},
        {"is-element-enum", "false", "false"},
        {"id", "747r", "TLIO"},
        {"file", "FactoryROM.cbf", ""},
        {"store-name", "", ""},
        {"def-name-prefix", "", ""},
        {"preset-name-param", "plugin.modMain.preset-name", ""},
        {"group-names-param", "plugin.modMain.io-params.group-names", "plugin.modMain.io-params.group-names"},
        {"preset-naming", "Master preset", "Routing preset"},
        {"param-collector", "^param-collector", "^param-collector"},
        {"param-undo", "^interface-base", "^interface-base"},
    };
    // Both pointers refer to records inside description, so they hold only as long as it lives.
    const CRecord* master = nullptr;
    const CRecord* routing = nullptr;
    for (const CRecord& child : body.children) {
        // Matched on the whole name: "param-registry" is also the beginning of
        // "param-registry-io", so a prefix match would confuse the two.
        if (child.name == "param-registry")
            master = &child;
        if (child.name == "param-registry-io")
            routing = &child;
    }
    ASSERT_NE(master, nullptr);
    ASSERT_NE(routing, nullptr);
    // The attributes of the table, nothing else (the record carries the
    // name).
    EXPECT_EQ(master->attributes.size(), std::size(rows));
    EXPECT_EQ(routing->attributes.size(), std::size(rows));
    // Together with the size checks this pins the exact set: 13 attributes are present and each of
    // the 13 names in the table is found, so an added attribute fails the count and a renamed one
    // fails the lookup.
    for (const Row& row : rows) {
        ASSERT_NE(master->attribute(row.attribute), nullptr) << row.attribute;
        ASSERT_NE(routing->attribute(row.attribute), nullptr) << row.attribute;
        EXPECT_EQ(*master->attribute(row.attribute), row.master) << row.attribute;
        EXPECT_EQ(*routing->attribute(row.attribute), row.routing) << row.attribute;
    }
}

TEST(ProductSharedData, ConvertersComeFirstAndGeneratorsBeforeTheirArrays)
{
    // Positions count from 1 in the order of the walk, and -1 means that no such object was met.
    // The "last" values are overwritten at each hit, while the "first" values are kept by the test
    // for a negative value.
    int position = 0;
    int lastConverter = -1;
    int firstDefinition = -1;
    int lastGenerator = -1;
    int firstArray = -1;
    int generators = 0;
    walkObjects(sharedObject("audio"), [&](const CObject* object) {
        ++position;
        if (dynamic_cast<const CAudioParamConverter*>(object))
            lastConverter = position;
        if (dynamic_cast<const CAudioParamDef*>(object) && firstDefinition < 0)
            firstDefinition = position;
        if (dynamic_cast<const CAudioFilterHBFGen*>(object)) {
            lastGenerator = position;
            ++generators;
        }
        if (dynamic_cast<const CAudioFilterGenArray*>(object) && firstArray < 0)
            firstArray = position;
    });
    // The last of one kind before the first of the other proves the order for all pairs. With no
    // definition or no array the right side stays -1 and the check fails. An absent left side
    // would pass, which is why the generators are counted here and the converters below.
    EXPECT_LT(lastConverter, firstDefinition);
    EXPECT_LT(lastGenerator, firstArray);
    EXPECT_EQ(generators, 11);

    // 20 converters that the parameters name and 32 further enumerations,
    // and the one under "pcvt".
    for (const auto& [folder, count] : {std::pair{"audio.paramcvt", 52}, std::pair{"audio.pcvt", 1}}) {
        // Just the direct children are counted, and each of them must be a converter, so an object
        // of another type in the folder fails even when the total is right.
        const CObject* converters = sharedObject(folder);
        ASSERT_NE(converters, nullptr);
        EXPECT_EQ(converters->getChildCount(), count) << folder;
        for (int i = 0; i < converters->getChildCount(); ++i)
            EXPECT_NE(dynamic_cast<const CAudioParamConverter*>(converters->getChild(i)), nullptr)
                << toStdString(converters->getChild(i)->getFullName());
    }
}

TEST(ProductSharedData, ProcessDefinitionsWriteEveryBaseAttribute)
{
    // Only the presence of these attributes is checked, on each definition itself. Their values
    // are left open, so changing a value does not touch this test.
    const char* const baseAttributes[] = {
        "is-stacked",         "is-smooth-update",      "multiband-freq-param",   "multiband-count-param",
        "stack-param",        "stack-index-shift",     "is-multiband",           "is-grouped",
        "is-whole",           "is-terminal-whole",     "is-prototype",           "is-outoforder",
        "is-group0",          "is-element0",           "bypass-state-id",        "use-all-param-groups",
        "use-all-param-elements", "use-time-shift",    "is-weighted-input",
    };
    std::vector<std::string> definitions;
    std::vector<std::string> missing;
    int digitFilters = 0;
    std::vector<std::string> links;
    walkObjects(sharedObject("audio"), [&](const CObject* object) {
        if (dynamic_cast<const CAudioProcessDefBase*>(object)) {
            definitions.push_back(toStdString(object->getFullName()));
            // The name was pushed just above, so definitions.back() is the current definition, and
            // an entry in missing reads like "audio.modMute is-whole".
            for (const char* attribute : baseAttributes)
                if (!object->findAttribute(CString(attribute)))
                    missing.push_back(definitions.back() + " " + attribute);
        }
        // The comparison yields 0 or 1, so the sum counts the objects of this type.
        digitFilters += dynamic_cast<const CAudioParamFilterDigitDef*>(object) != nullptr;
        // Each link is flattened into one line, with source process and port, target process and
        // port, and state, so a single string comparison covers all of its fields.
        if (const auto* link = dynamic_cast<const CAudioProcessLinkDef*>(object))
            links.push_back(toStdString(object->getFullName()) + ": " + toStdString(link->getSrcProcess()) + "/" +
                            std::to_string(link->getSrcPort()) + " -> " + toStdString(link->getDstProcess()) + "/" +
                            std::to_string(link->getDstPort()) + " state " + std::to_string(link->getStateId()));
    });
    // The order is that of the walk: "audio.modMain" comes before the definitions nested in it,
    // and "modDelay" follows its parent "modQuellan" before the walk goes on to "modBypass".
    const std::vector<std::string> expected = {
        "audio.modUpsamplerFilter1",   "audio.modUpsamplerFilter2", "audio.modDownsamplerFilter1",
        "audio.modDownsamplerFilter2", "audio.modDownsamplerDecimator", "audio.modUpsamplerInterpolator",
        "audio.modMute",               "audio.modMain",             "audio.modMain.modMainPre",
        "audio.modMain.modQuellan",    "audio.modMain.modQuellan.modDelay", "audio.modMain.modBypass",
        "audio.modOutput",
    };
    EXPECT_EQ(definitions, expected);
    EXPECT_EQ(missing, std::vector<std::string>{});
    EXPECT_EQ(digitFilters, 2);
    EXPECT_EQ(links, std::vector<std::string>{"audio.modMain.link-dry: modMainPre/0 -> modBypass/1 state -1"});
}

// The half-band filter as its kernels run it, (A(z^2) + z^-1 B(z^2)) / 2
// with sections (c + z^-2) / (1 + c z^-2): |H| at a frequency given as a
// fraction of the sample rate.
double halfBandMagnitude(const CAudioFilterStackItem& item, double frequency)
{
    // Radians per sample: a frequency of 0.25, a quarter of the sample rate, gives pi / 2.
    const double omega = 2.0 * std::numbers::pi * frequency;
    // Despite its name this holds z^-2 on the unit circle, hence the negative angle of twice
    // omega.
    const std::complex<double> z2 = std::polar(1.0, -2.0 * omega);
    // For a real c each section has magnitude 1 at every frequency, so a branch turns the phase
    // only. An empty list gives a factor of 1.
    auto branch = [&](const CBuffer<double, 32>& c) {
        std::complex<double> h = 1.0;
        for (int i = 0; i < int(c.getSize()); ++i)
            h *= (c[i] + z2) / (1.0 + c[i] * z2);
        return h;
    };
    // The filtering comes from the two branches adding or cancelling. At frequency 0 both are 1,
    // so the sum is 2 and a gain of 0.5 gives 1. At 0.5 the delay factor is -1 and the sum is 0.
    // The item's gain serves as the division by 2 in the formula.
    return std::abs(item.gain * (branch(item.a) + std::polar(1.0, -omega) * branch(item.b)));
}

TEST(ProductSharedData, HalfBandGeneratorsMeetTheAttenuationAndTransitionTheirIndexNames)
{
    // Each array item i is named by state i of the index's converter:
    // "-106/0.05" asks for 106 dB from a quarter of the sample rate plus
    // half of 0.05 on, and a pass band up to a quarter minus half of it.
    struct Array {
        const char* path;
        const char* converter;
        int firstPerList; // coefficients per list of item 0, one less each item
    };
    for (const Array& array : {Array{"audio.fltarray.hbf-steep5", "audio.paramcvt.enum-filters-hbf-steep5", 8},
                               Array{"audio.fltarray.hbf-soft", "audio.paramcvt.enum-filters-hbf-soft", 4}}) {
        // The cast gives null for a missing object as well as for one of another type, so the
        // assertion after it covers both.
        const auto* generators = dynamic_cast<const CAudioFilterGenArray*>(sharedObject(array.path));
        ASSERT_NE(generators, nullptr) << array.path;
        CStructArray<CString, 32> states;
        sharedObject(array.converter)->getStringAttribute(CString("state-names")).split(states, ';', true);
        // Needed before the loop: the same index i is used for the states and for the generators,
        // so both lists must have the same length.
        ASSERT_EQ(generators->getSlotCount(), states.getCount()) << array.path;
        for (int i = 0; i < states.getCount(); ++i) {
            const std::string state = toStdString(states[i]);
            SCOPED_TRACE(std::string(array.path) + " " + std::to_string(i) + " " + state);
            // The text before the slash is negative, so "-106/0.05" gives 106 here and 0.05 on the
            // next line.
            const double attenuation = -std::stod(state.substr(0, state.find('/')));
            const double transition = std::stod(state.substr(state.find('/') + 1));
            const CAudioFilterGen* generator = generators->getFilterGenerator(i);
            ASSERT_NE(generator, nullptr);
            CAudioFilterStack stack;
            generator->generate(stack, 44100.0, nullptr, 0);
            ASSERT_EQ(stack.items.getCount(), 1);
            const CAudioFilterStackItem& item = stack.items[0];
            // Item 4 of the steep5 array thus has 8 - 4 = 4 coefficients in each list, and item 2
            // of the soft array 4 - 2 = 2.
            const int perList = array.firstPerList - i;
            ASSERT_EQ(int(item.a.getSize()), perList);
            ASSERT_EQ(int(item.b.getSize()), perList);
            // The type follows from the number of coefficients, 20 for a list of 8 and 16 for a
            // list of 4. The kernel test below uses it as an index into the context's filter
            // families, so the two must stay in step.
            EXPECT_EQ(item.type, 12 + perList);
            EXPECT_EQ(item.gain, 0.5);

            double worstStop = 0.0;
            double worstPass = 0.0;
            const int steps = 4000;
            // Both ends are included, which makes 4001 points per band. For a transition of 0.05
            // the stop band is scanned from 0.275 to 0.5 and the pass band from 0 to 0.225, so the
            // band edges themselves are measured.
            for (int s = 0; s <= steps; ++s) {
                const double stopEdge = 0.25 + transition / 2;
                worstStop = std::max(worstStop, halfBandMagnitude(item, stopEdge + (0.5 - stopEdge) * s / steps));
                const double passEdge = 0.25 - transition / 2;
                worstPass = std::max(worstPass, std::abs(1.0 - halfBandMagnitude(item, passEdge * s / steps)));
            }
            // The largest magnitude in the stop band is the weakest attenuation. Being 106 dB down
            // means a magnitude of about 5e-6 at most.
            EXPECT_GE(-20.0 * std::log10(worstStop), attenuation);
            // An elliptic half-band's pass-band ripple is the square of its
            // stop-band ripple: far below 1e-5 for every design here.
            EXPECT_LT(worstPass, 1e-5);
        }
    }
}

// The default designs run through their family's kernels: a tone in the
// pass band comes out whole, one in the stop band below the attenuation.
TEST(ProductSharedData, DefaultHalfBandDesignsFilterThroughTheirKernels)
{
    // The slot is the item's index in the array, and the attenuation is written out here instead
    // of being read from the converter's state name. A reordered array therefore needs new numbers
    // in this list.
    for (const auto& [path, slot, attenuation] :
         {std::tuple{"audio.fltarray.hbf-steep5", 4, 106.0}, std::tuple{"audio.fltarray.hbf-soft", 2, 116.0}}) {
        SCOPED_TRACE(path);
        const auto* generators = dynamic_cast<const CAudioFilterGenArray*>(sharedObject(path));
        ASSERT_NE(generators, nullptr);
        CAudioFilterStack stack;
        generators->getFilterGenerator(slot)->generate(stack, 44100.0, nullptr, 0);
        const CAudioFilterStackItem& item = stack.items[0];

        auto context = std::make_unique<CDCDAWContext>();
        // The item's type selects the family, which supplies the size of the state block and the
        // kernels that fit this number of coefficients.
        const CDCDAWFilterFamily& family = context->filterFamilies[item.type];
        auto amplitudeAfterSettling = [&](double frequency) {
            const int length = 8192;
            // The kernel gets one block with the whole a list followed by the whole b list. Slot 4
            // of steep5 gives 4 + 4 doubles, which is 64 bytes.
            std::vector<double> coeffs(item.a.begin(), item.a.end());
            coeffs.insert(coeffs.end(), item.b.begin(), item.b.end());
            const CDCDAWHandle state = context->acquireBlock(family.stateBytes);
            const CDCDAWHandle coeffBlock = context->acquireBlock(int(coeffs.size() * sizeof(double)));
            std::memcpy(context->getBlockData(coeffBlock), coeffs.data(), coeffs.size() * sizeof(double));
            const CDCDAWHandle input = context->acquireBlock(length * int(sizeof(double)));
            const CDCDAWHandle output = context->acquireBlock(length * int(sizeof(double)));
            auto* x = reinterpret_cast<double*>(context->getBlockData(input));
            // The frequency is a fraction of the sample rate, so 0.1 repeats after 10 samples and
            // the sample rate itself does not appear.
            for (int n = 0; n < length; ++n)
                x[n] = std::sin(2.0 * std::numbers::pi * frequency * n);
            // Builds one kernel call and runs it at once. Arguments are numbered by their place in
            // the list, so the order of the handles at the call is the order the kernel sees.
            auto schedule = [&](int kernel, int samples, std::initializer_list<CDCDAWHandle> args) {
                CDCDAWSchedule* s = context->allocSchedule(kernel, samples);
                s->scalar = item.gain;
                int a = 0;
                for (const CDCDAWHandle handle : args)
                    context->setScheduleArg(s, a++, handle);
                context->executeSchedule(s);
            };
            // Must come before the processing call, since it prepares the state block from the
            // coefficients. It handles no audio, hence the 0 samples.
            schedule(family.initKernel, 0, {state, coeffBlock});
            // The output handle comes first, then the state, then the input.
            schedule(family.gainProcessKernel, length, {output, state, input});
            const auto* y = reinterpret_cast<const double*>(context->getBlockData(output));
            // The amplitude from the power over whole periods (of 10 and
            // 5 samples at the two test frequencies).
            double power = 0.0;
            // Only the second half is measured, samples 4096 to 8191, which leaves the filter's
            // settling at the start out of the result.
            for (int n = length / 2; n < length; ++n)
                power += y[n] * y[n];
            // The mean square of a sine with amplitude A is A^2 / 2, hence the factor 2 before the
            // root. An amplitude of 1 gives a power of about 2048 over 4096 samples, and so 1
            // again.
            const double amplitude = std::sqrt(2.0 * power / (length / 2));
            // The lambda runs twice for each design and acquires four blocks each time, so it
            // gives them back before it returns.
            for (const CDCDAWHandle handle : {state, coeffBlock, input, output})
                context->releaseBlock(handle);
            return amplitude;
        };
        EXPECT_NEAR(amplitudeAfterSettling(0.1), 1.0, 1e-4);
        // The level of a tone at 0.4 of the sample rate in dB relative to the input's amplitude of
        // 1, so it has to lie below -106 or -116.
        EXPECT_LT(20.0 * std::log10(amplitudeAfterSettling(0.4)), -attenuation);
    }
}

TEST(ProductSharedData, RoutingPresetsAreTheGlobalItemsDefaultList)
{
    // No file exists in the test's preferences folders, so the item falls
    // back to the embedded default.
    CBuffer<unsigned char, 32, int> bytes;
    GlobalData->getData(CString("routing-presets"), bytes, CAudioParamRegistry::StoreChunkId, false);
    ASSERT_GT(bytes.getSize(), 0);
    // The data starts with a 32-bit count of banks, followed by the bank itself. The same reader
    // serves both reads, so the count has to be taken first for importData to begin at the right
    // place.
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    int banks = 0;
    ASSERT_EQ(reader.readInt32(banks), 0u);
    EXPECT_EQ(banks, 1);
    CAudioPresetBank bank;
    ASSERT_EQ(bank.importData(reader), 0u);
    EXPECT_EQ(bank.name, CString(""));

    // The expected name, and which of the two features, mid-side and side-chain, the preset
    // depends on. The flags drive the compatibility checks below.
    struct Preset {
        const char* name;
        bool usesMidSide;
        bool usesSidechain;
    };
    const Preset presets[] = {
        {"TLIO:Default Stereo", false, false}, {"TLIO:2.1 Stereo", false, false},
        {"TLIO:5.1 Surround", false, false},   {"TLIO:Dual Mono", false, false},
        {"TLIO:Mid-Side Stereo", true, false}, {"TLIO:Mono To Stereo", false, false},
        {"TLIO:Stereo Side-Chain", false, true}, {"TLIO:Mono Side-Chain", false, true},
        {"TLIO:Force Mono", false, false},
    };
    // Fatal on a difference, because the loop uses its index for the imported presets and for this
    // table alike.
    ASSERT_EQ(bank.presets.getCount(), int(std::size(presets)));
    for (int i = 0; i < bank.presets.getCount(); ++i) {
        const CAudioPreset& preset = bank.presets[i];
        const Preset& expected = presets[i];
        EXPECT_EQ(toStdString(preset.name), expected.name);
        std::vector<std::string> items;
        // The keys are compared in the order in which the container walks them, so the expected
        // list has to keep that order too. The values of the items are not looked at here.
        for (const auto* node = preset.items.firstNode(); node; node = preset.items.nextNode(node))
            items.push_back(toStdString(node->key));
        EXPECT_EQ(items, (std::vector<std::string>{"grouping", "in-routing", "ms-pairs", "sidechain",
                                                   "sidechain-mute"}))
            << expected.name;
        // With both features off, just the presets that need neither may pass: "TLIO:Default
        // Stereo" is accepted, while "TLIO:Mid-Side Stereo" and "TLIO:Mono Side-Chain" are
        // refused.
        EXPECT_EQ(CAudioParamRegistry::isRoutingPresetCompatible(preset.items, false, false),
                  !expected.usesMidSide && !expected.usesSidechain)
            << expected.name;
        // The counterpart: with exactly the features it needs switched on, each preset has to be
        // accepted. For the side-chain presets that is false for mid-side and true for side-chain.
        EXPECT_TRUE(CAudioParamRegistry::isRoutingPresetCompatible(preset.items, expected.usesMidSide,
                                                                   expected.usesSidechain))
            << expected.name;
    }
}

} // namespace
} // namespace tul::test
