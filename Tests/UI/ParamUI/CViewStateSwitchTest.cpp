// The view state switch on a scripted bridge: the values that make it
// active, the order in which it sets its attribute sets, its syntax and
// configuration errors, template mode, a union object, and targets that go
// away while it lives (the product's "Off-Line Render" marker:
// ParamUIComponentTest.cpp).

#include "ParamUITestSupport.h"
#include "../../Core/TextTestSupport.h"

#include "UI/ParamUI/CViewStateSwitch.h"

namespace tul::test {
namespace {

Lines& attributeLog()
{
    static Lines lines;
    return lines;
}

// A target whose "is-hidden" and "opacity" handlers log "<name> <attr>=<value>".
class CLoggingTarget : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regAttr(CString("is-hidden"), &_attrIsHidden);
        handlers.regAttr(CString("opacity"), &_attrOpacity);
    }
    unsigned long attrIsHidden() { return note("is-hidden"); }
    unsigned long attrOpacity() { return note("opacity"); }
    TUL_ATTR_THUNK(CLoggingTarget, IsHidden)
    TUL_ATTR_THUNK(CLoggingTarget, Opacity)

private:
    unsigned long note(const char* attr)
    {
        attributeLog().push_back(toStdString(getStringAttribute(CString("name"))) + " " + attr + "=" +
                                 toStdString(getStringAttribute(CString(attr))));
        return 0;
    }
};

// A union object that logs what its switches report.
class CTestUnion : public CObject {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        handlers.regEvent(CString(CViewStateSwitch::RegisterEvent), &_onRegister);
        handlers.regEvent(CString(CViewStateSwitch::UpdateEvent), &_onUpdate);
        handlers.regEvent(CString(CViewStateSwitch::UnregisterEvent), &_onUnregister);
    }
    unsigned long onRegister(CAttributeMap& params) { return note("register", params); }
    unsigned long onUpdate(CAttributeMap& params) { return note("update", params); }
    unsigned long onUnregister(CAttributeMap& params) { return note("unregister", params); }
    TUL_EVENT_PARAMS_THUNK(CTestUnion, Register)
    TUL_EVENT_PARAMS_THUNK(CTestUnion, Update)
    TUL_EVENT_PARAMS_THUNK(CTestUnion, Unregister)

private:
    unsigned long note(const char* what, CAttributeMap& params)
    {
        attributeLog().push_back(joined(what, " ", paramsText(params)));
        return 0;
    }
    static std::string paramsText(const CAttributeMap& params)
    {
        std::string text;
        for (const auto* entry = params.firstNode(); entry; entry = params.nextNode(entry))
            text += joined(text.empty() ? "" : " ", toStdString(entry->key), "=",
                           toStdString(entry->value.getString() ? *entry->value.getString() : CString()));
        return text;
    }
};

constexpr char LoggingTargetTag[] = "test:logging-target";
constexpr char TestUnionTag[] = "test:union";

class CViewStateSwitchTest : public CEditorTreeTest {
protected:
    void SetUp() override
    {
        CEditorTreeTest::SetUp();
        registerParamUITestClasses();
        static CObjectHandlersList* const tables = new CObjectHandlersList;
        if (!CObject::Creators->findNode(CString(LoggingTargetTag))) {
            ASSERT_EQ(CObject::registerCreator({LoggingTargetTag, &CObject::createBound<CLoggingTarget>,
                                                &CLoggingTarget::registerHandlers},
                                               *tables),
                      0u);
            ASSERT_EQ(CObject::registerCreator({TestUnionTag, &CObject::createBound<CTestUnion>,
                                                &CTestUnion::registerHandlers},
                                               *tables),
                      0u);
        }
        ASSERT_EQ(errorMessage(ui->loadXMLData(CString("ParamUIObjects.xml"), false)), "");
        bridge = makeChild<CScriptedBridge>(ui, ScriptedBridgeTag, "bridge");
        first = makeChild(ui, LoggingTargetTag, "first");
        second = makeChild(ui, LoggingTargetTag, "second");
        attributeLog().clear();
    }

    // A switch with the attributes (besides the defaults below), then its
    // UI parameter on the bridge, whose value is v.
    CViewStateSwitch* addSwitch(const CAttributePairs& pairs, double v)
    {
        CAttributePairs attrs = {{"value", "0"},      {"union", ""},
                                 {"union-id", "0"},   {"active-attrs", "is-hidden=true"},
                                 {"inactive-attrs", "is-hidden=false"}, {"target", "ui.first"},
                                 {"tag0", ""},        {"tag1", ""}};
        for (const auto& [name, value] : pairs)
            for (auto& attr : attrs)
                if (std::string(attr.first) == name)
                    attr.second = value;
        auto* made = makeChild<CViewStateSwitch>(ui, CViewStateSwitch::Tag, "switch", attrs);
        // The UI parameter reports its values once it is bound.
        bridge->values[0] = v;
        if (made)
            makeChild(made, "ui:ui-param", "ui-param", bridgeParam("ui.bridge"));
        return made;
    }
    void setValue(double v)
    {
        bridge->values[0] = v;
        bridge->announce(0, 0, 1);
    }
    // The error of making a switch with the attributes, without UI parameter.
    std::string makeError(const CAttributePairs& pairs)
    {
        const CObject::CAttributeMap attrs = attributeMap(pairs);
        CObject* made = nullptr;
        const std::string error = errorMessage(
            ui->createChild(made, CString(CViewStateSwitch::Tag), CString("failing"), false, &attrs, nullptr));
        if (made)
            made->release();
        return error;
    }
    static std::string hidden(CObject* target) { return toStdString(target->getStringAttribute(CString("is-hidden"))); }

    CScriptedBridge* bridge = nullptr;
    CObject* first = nullptr;
    CObject* second = nullptr;
};

// Pieces of "value" by getInt (letters read as 0); the parameter's value to
// the nearest integer, halves away from zero.
TEST_F(CViewStateSwitchTest, TheValuesThatMakeItActive)
{
    const struct {
        const char* values;
        double value;
        bool active;
    } cases[] = {
        {"0x10", 16, true}, {"#10", 16, true},  {"010", 8, true},     {"010", 10, false}, {"-3", -3, true},
        {"abc", 0, true},   {"1", 0.5, true},   {"-1", -0.5, true},   {"1", 0.49, false}, {"0 1", 1, true},
        {"0 1", 2, false},  {"", 0, false},     {"   ", 0, false},
    };
    for (const auto& c : cases) {
        CViewStateSwitch* sw = addSwitch({{"value", c.values}}, c.value);
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(hidden(first), c.active ? "true" : "false") << "'" << c.values << "' at " << c.value;
        sw->release();
    }
}

// Names in ascending order, each on every target in turn; every update
// applies the whole set again.
TEST_F(CViewStateSwitchTest, ASetGoesOnEveryTargetNameByName)
{
    addSwitch({{"target", "ui.first ui.second"}, {"active-attrs", "opacity=0.5 is-hidden=true"}}, 0);
    EXPECT_EQ(attributeLog(), (Lines{"first is-hidden=true", "second is-hidden=true", "first opacity=0.5",
                                     "second opacity=0.5"}));
    attributeLog().clear();
    ASSERT_EQ(errorMessage(first->setAttribute(CString("is-hidden"), CString("false"), true)), "");
    setValue(0);
    EXPECT_EQ(hidden(first), "true") << "set back";
    setValue(7);
    EXPECT_EQ(attributeLog().back(), "second is-hidden=false");
}

// "name=value" entries; "==" is one separator; anything else is logged and
// skipped; a later name wins.
TEST_F(CViewStateSwitchTest, AnInvalidEntryIsLoggedAndSkipped)
{
    CLogCapture log;
    CViewStateSwitch* sw =
        addSwitch({{"active-attrs", "a==1 b=2=3 =4 c= d e=5 e=6"}, {"inactive-attrs", "f"}}, 0);
    Lines entries;
    for (const auto* e = sw->getActiveSet().firstNode(); e; e = sw->getActiveSet().nextNode(e))
        entries.push_back(toStdString(e->key) + "=" + toStdString(*e->value.getString()));
    EXPECT_EQ(entries, (Lines{"a=1", "e=6"}));
    EXPECT_EQ(sw->getInactiveSet().getCount(), 0);
    int active = 0;
    int inactive = 0;
    for (const std::string& line : log.lines) {
        active += line.find("Invalid active-attrs syntax. // ui.switch") != std::string::npos;
        inactive += line.find("Invalid inactive-attrs syntax. // ui.switch") != std::string::npos;
    }
    EXPECT_EQ(active, 4);
    EXPECT_EQ(inactive, 1);
}

TEST_F(CViewStateSwitchTest, ConfigurationErrors)
{
    makeChild(ui, TestUnionTag, "union");
    const struct {
        CAttributePairs attrs;
        const char* message;
    } cases[] = {
        {{{"target", " "}}, "No target views specified."},
        {{{"target", "ui.first ui.none"}}, "Unable to locate target view."},
        {{{"target", "ui.first"}, {"union", "ui.none"}}, "View disabler union object not found."},
        {{{"target", "ui.first"}, {"union", "ui.union"}, {"union-id", "0"}}, "Invalid ID of view disabler."},
        {{{"target", "ui.first"}, {"union", "ui.union"}, {"union-id", "x"}}, "Invalid ID of view disabler."},
    };
    for (const auto& c : cases)
        EXPECT_NE(makeError(c.attrs).find(c.message), std::string::npos) << c.message;
    // Without a UI parameter the switch never touches its targets.
    EXPECT_EQ(makeError({{"target", "ui.first"}, {"value", "0"}, {"active-attrs", "is-hidden=true"}}), "");
    EXPECT_EQ(attributeLog(), Lines{});
}

// State 0 makes the "tag1" template under every target, anew at each
// evaluation; state 1 with an empty "tag0" leaves none.
TEST_F(CViewStateSwitchTest, TemplateModeReplacesAChildOfEachTarget)
{
    addSwitch({{"target", "ui.first ui.second"}, {"tag1", "test:marker"}}, 0);
    CObject* marker = first->getNamedChild(CString(CViewStateSwitch::ObjectName));
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(toStdString(marker->getStringAttribute(CString("kind"))), "marker");
    EXPECT_NE(second->getNamedChild(CString(CViewStateSwitch::ObjectName)), nullptr);
    EXPECT_EQ(first->getChildCount(), 1);
    setValue(0);
    EXPECT_EQ(first->getChildCount(), 1) << "made anew, not added";
    setValue(1);
    EXPECT_EQ(first->getChildCount(), 0);
    EXPECT_EQ(second->getChildCount(), 0);
    EXPECT_EQ(attributeLog(), Lines{}) << "no attribute set in template mode";
}

// With a union object the switch reports and applies only what the union
// object decides; "state" missing is state 0.
TEST_F(CViewStateSwitchTest, AUnionObjectDecides)
{
    makeChild(ui, TestUnionTag, "union");
    CViewStateSwitch* sw = addSwitch({{"union", "ui.union"}, {"union-id", "7"}}, 3);
    EXPECT_EQ(attributeLog(), (Lines{"register full-name=ui.switch id=7", "update id=7 state=1"}));
    attributeLog().clear();
    CObject::CAttributeMap decision;
    decision.insertNode(CString("state"))->value.setString(CString("1"));
    ASSERT_EQ(errorMessage(sw->runEvent(CString("union-update"), decision)), "");
    EXPECT_EQ(hidden(first), "false");
    CObject::CAttributeMap none;
    ASSERT_EQ(errorMessage(sw->runEvent(CString("union-update"), none)), "");
    EXPECT_EQ(hidden(first), "true");
    attributeLog().clear();
    sw->release();
    EXPECT_EQ(attributeLog(), (Lines{"unregister full-name=ui.switch id=7"}));
}

// Targets and the union object are found by name at each use: one that is
// gone is skipped and logged, the others still follow.
TEST_F(CViewStateSwitchTest, ATargetThatIsGoneIsSkipped)
{
    makeChild(ui, TestUnionTag, "union");
    CObject* unionObject = ui->getNamedChild(CString("union"));
    addSwitch({{"target", "ui.first ui.second"}}, 0);
    first->release();
    CLogCapture log;
    setValue(5);
    EXPECT_EQ(hidden(second), "false");
    EXPECT_TRUE(logged(log, "View state switch target is gone: ui.first // ui.switch"));

    CViewStateSwitch* joined = makeChild<CViewStateSwitch>(
        ui, CViewStateSwitch::Tag, "joined",
        {{"value", "0"}, {"union", "ui.union"}, {"union-id", "2"}, {"active-attrs", ""}, {"inactive-attrs", ""},
         {"target", "ui.second"}, {"tag0", ""}, {"tag1", ""}});
    unionObject->release();
    joined->release();
    EXPECT_TRUE(logged(log, "View state switch union object is gone: ui.union // ui.joined"));
}

} // namespace
} // namespace tul::test
