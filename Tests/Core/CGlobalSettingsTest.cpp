/*
 * Checks how the attributes of a global settings object turn into its public fields. The fixture
 * adds a fresh object to a test tree for every test, and the tests set attributes by name and read
 * the fields directly. Attributes set for immediate use change their field at once, while pending
 * ones wait until the object's attributes are initialised.
 */
#include "CObjectTestSupport.h"

#include "Core/CGlobalSettings.h"

using namespace tul;
using namespace tul::test;

namespace {

class CGlobalSettingsTest : public CTreeTest {
protected:
    void SetUp() override
    {
        // The base class has to prepare the tree before an object can be added under root.
        CTreeTest::SetUp();
        settings = dynamic_cast<CGlobalSettings*>(add(root, "global-settings", "core:global-settings"));
        // The cast gives null for an object of another class; a failed ASSERT in SetUp also keeps
        // the test body from running with that pointer.
        ASSERT_NE(settings, nullptr);
    }
    void set(const char* name, const char* value)
    {
        // The last argument asks for the value to be applied at once; with false it stays pending.
        ASSERT_EQ(settings->setAttribute(CString(name), CString(value), true), 0u);
    }

    CGlobalSettings* settings = nullptr;
};

} // namespace

TEST_F(CGlobalSettingsTest, FieldsKeepTheirInitialValuesUntilTheirAttributeIsSet)
{
    // A precision of 0 would give 0.05 here, so 0.0 shows that no formula has run yet.
    EXPECT_EQ(settings->dragFactor, 0.0);
    EXPECT_EQ(settings->wheelFactor, 0.0);
    EXPECT_EQ(settings->shiftFactor, 0.0);
    EXPECT_EQ(settings->oversamplingLevel, 0);
    EXPECT_TRUE(settings->showKnobLabels);
    EXPECT_TRUE(settings->showVirtualKeyboard);
    EXPECT_FALSE(settings->tabletMode);
    EXPECT_FALSE(settings->builtinRefresh);

    set("oversampling-level", "2");
    EXPECT_EQ(settings->oversamplingLevel, 2);
}

TEST_F(CGlobalSettingsTest, PrecisionsBecomeFactors)
{
    struct Case {
        const char* attribute;
        const char* precision;
        // A pointer to member lets one loop check different fields of the same object.
        double CGlobalSettings::*field;
        double factor;
        // Results rounded to seven decimals can be off by half a unit of the last one, which is
        // 5e-8; the exact ones need only room for floating-point rounding.
        double tolerance;
    };
    // The ends of each range are exact by the formulas (0.05 × 0.02^p,
    // 0.2 × 0.025^p, (2/3) × 0.15^p); the middle values are the editor's
    // defaults with their results to seven digits.
    const Case cases[] = {
        {"drag-precision", "0", &CGlobalSettings::dragFactor, 0.05, 1e-15},
        {"drag-precision", "1", &CGlobalSettings::dragFactor, 0.001, 1e-15},
        {"drag-precision", "0.8", &CGlobalSettings::dragFactor, 0.0021867, 5e-8},
        {"mouse-wheel-precision", "0", &CGlobalSettings::wheelFactor, 0.2, 1e-15},
        {"mouse-wheel-precision", "1", &CGlobalSettings::wheelFactor, 0.005, 1e-15},
        {"mouse-wheel-precision", "0.5", &CGlobalSettings::wheelFactor, 0.0316228, 5e-8},
        {"shift-key-precision", "0", &CGlobalSettings::shiftFactor, 2.0 / 3.0, 1e-15},
        {"shift-key-precision", "1", &CGlobalSettings::shiftFactor, 0.1, 1e-15},
        {"shift-key-precision", "0.5", &CGlobalSettings::shiftFactor, 0.2581989, 5e-8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.attribute) + " " + c.precision);
        set(c.attribute, c.precision);
        // The factor shrinks by a constant ratio as the precision grows: a wheel precision of 0.5
        // gives 0.2 × 0.025^0.5, about 0.0316228, between the ends 0.2 and 0.005.
        EXPECT_NEAR(settings->*c.field, c.factor, c.tolerance);
    }
}

TEST_F(CGlobalSettingsTest, FlagsFollowTheirAttributes)
{
    struct Case {
        const char* attribute;
        bool CGlobalSettings::*field;
    };
    const Case cases[] = {
        {"builtin-refresh", &CGlobalSettings::builtinRefresh},
        {"radial-knob-mode", &CGlobalSettings::radialKnobMode},
        {"show-knob-labels", &CGlobalSettings::showKnobLabels},
        {"show-virtual-keyboard", &CGlobalSettings::showVirtualKeyboard},
        {"tablet-mode", &CGlobalSettings::tabletMode},
    };
    // Both values are set because the initial ones differ: show-knob-labels starts true, so only
    // "false" proves a change, while for tablet-mode only "true" does.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attribute);
        set(c.attribute, "true");
        EXPECT_TRUE(settings->*c.field);
        set(c.attribute, "false");
        EXPECT_FALSE(settings->*c.field);
    }
}

TEST_F(CGlobalSettingsTest, PendingAttributesAreAppliedAtInitialisation)
{
    ASSERT_EQ(settings->setAttribute(CString("drag-precision"), CString("1"), false), 0u);
    ASSERT_EQ(settings->setAttribute(CString("show-knob-labels"), CString("false"), false), 0u);
    // Still the initial value, so the pending attribute has not reached the field.
    EXPECT_EQ(settings->dragFactor, 0.0);

    ASSERT_EQ(settings->init(), 0u);
    // Runs after init, as the second step of initialisation; the fields are checked only once both
    // have succeeded. The drag factor is then 0.05 × 0.02 = 0.001.
    ASSERT_EQ(settings->initAttrs(), 0u);

    EXPECT_NEAR(settings->dragFactor, 0.001, 1e-15);
    EXPECT_FALSE(settings->showKnobLabels);
}
