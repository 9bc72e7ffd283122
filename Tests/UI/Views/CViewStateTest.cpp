/*
 * Checks how views react to state changes, frame updates, commands, control events, pointer
 * operations and layout changes, using a view tree that the fixture loads from "ViewStates.xml". A
 * probe object stands in the tree as the window and keeps a list of the events it is sent, so a
 * test acts on a view and then reads what reached the window. Time is a shared static value that
 * moves only through the fixture's frame step, which sends "render" first and advances the clock
 * afterwards; the first frame after a request therefore still sees the moment of the request.
 * Calls report failure through their unsigned long result, where 0 means success, and the tests
 * turn it into text to compare it. Work that is put off needs its own push: queued releases wait
 * for the event queue's pump, and layout changes for the update of delayed operations.
 */
#include "Platform/Events/CEventQueue.h"
#include "Core/NumberFormat.h"
#include "UI/Views/CViewCommand.h"
#include "UI/Views/CViewState.h"
#include "../ViewTestSupport.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>

namespace tul::test {
namespace {

// One event as a probe received it: its name and its parameters as text.
struct CReceivedState {
    std::string name;
    std::map<std::string, std::string> params;
};

// The window of the fixture's root view: records every event it is sent,
// fails "fail", releases the object named by "victim" on "release", and
// sends "render" on each tick of the tests' 40 Hz clock.
class CWindowProbe : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CWindowProbe>(handlers); }
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CObject::registerHandlers(handlers);
        // The number given to onRecorded has to be the position of the same name in Recorded
        // below. An event is stored under Recorded[I], not under the name it was registered with,
        // so a new name put in the middle of the array would mislabel the events after it.
        handlers.regEvent(CString("poke"), &onRecorded<0>);
        handlers.regEvent(CString("never"), &onRecorded<1>);
        handlers.regEvent(CString("state-ready"), &onRecorded<2>);
        handlers.regEvent(CString("mouse-exit"), &onRecorded<3>);
        handlers.regEvent(CString("block-window"), &onRecorded<4>);
        handlers.regEvent(CString("unblock-window"), &onRecorded<5>);
        handlers.regEvent(CString("focus-lost"), &onRecorded<6>);
        handlers.regEvent(CString("view-area-update"), &onRecorded<7>);
        handlers.regEvent(CString("update-scroller"), &onRecorded<8>);
        handlers.regEvent(CString("mouse-move"), &onRecorded<9>);
        handlers.regEvent(CString("update-window-origin"), &onRecorded<10>);
        handlers.regEvent(CString("mouse-wheel"), &onRecorded<11>);
        handlers.regEvent(CString("fail"), &_onFail);
        handlers.regEvent(CString("release"), &_onRelease);
    }

    static constexpr const char* Recorded[] = {"poke",         "never",          "state-ready", "mouse-exit",
                                               "block-window", "unblock-window", "focus-lost", "view-area-update",
                                               "update-scroller", "mouse-move", "update-window-origin",
                                               "mouse-wheel"};
    // A handler is a plain function that gets the object and the parameters but not the event's
    // name. The index is therefore part of the function itself: onRecorded<2> can only write
    // "state-ready".
    template <int I>
    static unsigned long onRecorded(CObject* object, CAttributeMap& params)
    {
        static_cast<CWindowProbe*>(object)->record(Recorded[I], params);
        return 0;
    }
    // The event is recorded before the error is made, so a test can tell a handler that ran and
    // failed from one that was not reached. In the error text the "@tulstr_Test_fail" key is not
    // part of the message: the first line that comes out is "Failed.".
    static unsigned long _onFail(CObject* object, CAttributeMap& params)
    {
        static_cast<CWindowProbe*>(object)->record("fail", params);
        return TUL_NEW_ERROR(object->getFullName(), "@tulstr_Test_fail Failed.");
    }
    // Releases the victim at once, while the command that sent the event is still being carried
    // out; this is how a test removes a command in the middle of a walk. A name that finds nothing
    // releases nothing and still returns 0. Recording comes first, so the entry shows the
    // parameters as they arrived, before insertNode() is called on them.
    static unsigned long _onRelease(CObject* object, CAttributeMap& params)
    {
        static_cast<CWindowProbe*>(object)->record("release", params);
        const CString* victim = params.insertNode(CString("victim"))->value.getString();
        if (CObject* found = object->findObjectInternal(victim ? *victim : CString::EmptyString))
            found->release();
        return 0;
    }

    // Copies the parameters into standard strings, so an entry stays readable after the sender's
    // map is gone. A value for which getString() gives null keeps its key with an empty text, so a
    // test can still ask whether the parameter came at all.
    void record(const char* name, CAttributeMap& params)
    {
        CReceivedState entry;
        entry.name = name;
        for (const auto* node = params.firstNode(); node; node = params.nextNode(node)) {
            const CString* text = node->value.getString();
            entry.params[toStdString(node->key)] = text ? toStdString(*text) : "";
        }
        received.push_back(entry);
    }
    // Gives the names in order of arrival, repeats included, so that one comparison checks which
    // events came, how often and in which order.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const CReceivedState& r : received)
            out.push_back(r.name);
        return out;
    }

    // Grows until it is cleared. The fixture empties it at the end of SetUp(), and tests that work
    // in several steps clear it between them to look at one step alone.
    std::vector<CReceivedState> received;
};

// A scroller bar that counts the wheel events it receives.
class CWheelBar : public CView {
public:
    static CObject* create(const CObjectHandlers* handlers) { return createBound<CWheelBar>(handlers); }
    // Replaces the view's own wheel handling and goes no further. A missing "delta" is stored as
    // 0, so a test has to send another value, such as -1, to prove that the parameter was passed
    // on.
    unsigned long onMouseWheel(CAttributeMap& params) override
    {
        const auto* delta = params.findNode(CString("delta"));
        lastDelta = delta ? delta->value.getInt(0) : 0;
        ++wheels;
        return 0;
    }
    int wheels = 0;
    int lastDelta = 0;
};

// Gives each test a freshly loaded tree whose start-up transitions have ended, an empty event list
// and a clock that stands still until tick() is called.
class CViewStateTest : public CViewTreeTest {
protected:
    void SetUp() override
    {
        // Kept to the end of the process, past the allocator that holds the
        // tables' entries.
        static auto* tables = new CObjectHandlersList;
        // The table of creators outlives a single test, so the registration is done by the first
        // one and skipped by the later ones. Both types are registered under this one check. The
        // bar needs no handlers of its own, because it overrides the virtual onMouseWheel() that
        // the view's handlers lead to.
        if (!CObject::Creators->findNode(CString("test:window-probe"))) {
            ASSERT_EQ(CObject::registerCreator(
                          {"test:window-probe", &CWindowProbe::create, &CWindowProbe::registerHandlers}, *tables),
                      0u);
            ASSERT_EQ(CObject::registerCreator({"test:wheel-bar", &CWheelBar::create, &CView::registerHandlers},
                                               *tables),
                      0u);
        }
        // Both the creators and the clock have to be ready before the base class sets up the tree:
        // the description uses the test types, and the start-up transitions take their start from
        // this time.
        CViewBaseState::Time = StartTime;
        CViewTreeTest::SetUp();
        win = dynamic_cast<CWindowProbe*>(ui->findObjectInternal(CString(".win")));
        // A fatal failure here keeps the test body from running, so the tests can use win without
        // checking it.
        ASSERT_NE(win, nullptr);
        // The transitions of the start-up (each view glides to its own
        // values, for the panel in its own 0.2 s) end before a test begins.
        for (int frame = 0; frame < 10; ++frame)
            tick();
        // Drops what the start-up sent, so a test may expect an empty list. The tenth frame above
        // saw 9/40 = 0.225 s, which is past the panel's 0.2 s; the clock now stands at 0.25 s
        // after StartTime.
        win->received.clear();
    }
    const char* descriptionName() const override { return "ViewStates.xml"; }

    // One frame of the window: "render" to its listeners, then the clock
    // moves on by 1/40 s.
    void tick()
    {
        // An assertion that fails here leaves only this function, not the test that called it. The
        // clock then stays where it was.
        ASSERT_EQ(errorMessage(win->sendEvent(CString("render"), false)), "");
        ++frames;
        // The time is worked out anew from the number of frames instead of adding 1/40 each time,
        // so rounding errors do not pile up over a long run of frames.
        CViewBaseState::Time = StartTime + frames / 40.0;
    }
    // The parameters are taken by value, which gives runEvent() a named map to work on and lets a
    // caller leave them out or send its own map several times.
    unsigned long run(CObject* target, const char* event, CObject::CAttributeMap params = {})
    {
        return target->runEvent(CString(event), params);
    }
    int stateReadyCount() const
    {
        return int(std::count_if(win->received.begin(), win->received.end(),
                                 [](const CReceivedState& r) { return r.name == "state-ready"; }));
    }

    static constexpr double StartTime = 1000.0;
    CWindowProbe* win = nullptr;
    int frames = 0;
};

// Half a cosine wave, slow at both ends: 0 gives 0, 0.25 gives about 0.146, 0.5 gives 0.5 and 1
// gives 1. The input is not limited, so callers pass a share of the duration between 0 and 1.
double eased(double t) { return (std::sin(t * std::numbers::pi - std::numbers::pi / 2) + 1.0) * 0.5; }

std::string text(const CString& s) { return toStdString(s); }

TEST_F(CViewStateTest, ColourStatesConcatenateInKeyOrderAndASlashStartsOver)
{
    CView* button = view("root.button");
    // The names are given in reverse key order and with two blanks between them. The result must
    // still be "ActiveHover": the order of the request does not count, and the gap does not make
    // an empty name.
    ASSERT_EQ(errorMessage(button->setState(CString("hover  active"))), "");
    EXPECT_TRUE(button->isStateActive(CString("active")) && button->isStateActive(CString("hover")));
    // Morph duration 0: the step ends at the first advance.
    EXPECT_EQ(text(button->getMorphTransition().from.colorState), "ActiveHover");
    EXPECT_EQ(text(button->getMorphTransition().from.stateNames), "active hover");
    tick();
    EXPECT_FALSE(button->getIsMorphRunning());

    CView* restart = view("root.restart");
    ASSERT_EQ(errorMessage(restart->setState(CString("active hover"))), "");
    // Both states are active, yet only the second one shows. The colour state of "hover" starts
    // over here, which discards what "active" had put before it. Once "hover" is removed, the part
    // from "active" is visible again.
    EXPECT_EQ(text(restart->getMorphTransition().from.colorState), "Hover");
    ASSERT_EQ(errorMessage(restart->unsetState(CString("hover"))), "");
    EXPECT_EQ(text(restart->getMorphTransition().target.colorState), "Active");
}

TEST_F(CViewStateTest, EmptyListsDoNothingAndToggleLooksUpTheWholeString)
{
    CView* button = view("root.button");
    // Runs the three operations through member pointers, so each must accept an empty list and
    // report success without doing anything.
    for (auto op : {&CViewBaseState::setState, &CViewBaseState::unsetState, &CViewBaseState::toggleState})
        EXPECT_EQ((button->*op)(CString::EmptyString, false), 0u);
    // No active state has the name "active hover", so the toggle takes the whole string as not set
    // and turns it on; setting then splits it into two states. The next toggle finds "active"
    // under its own name and removes it.
    ASSERT_EQ(errorMessage(button->toggleState(CString("active hover"))), "");
    EXPECT_TRUE(button->isStateActive(CString("active")) && button->isStateActive(CString("hover")));
    ASSERT_EQ(errorMessage(button->toggleState(CString("active"))), "");
    EXPECT_FALSE(button->isStateActive(CString("active")));
    CObject::CAttributeMap params;
    params.insertNode(CString("state"))->value.setString(CString("active"));
    // The events take the list from the "state" parameter and must have the same effect as the
    // direct calls. The same map serves for both.
    ASSERT_EQ(errorMessage(button->runEvent(CString("set-state"), params)), "");
    EXPECT_TRUE(button->isStateActive(CString("active")));
    ASSERT_EQ(errorMessage(button->runEvent(CString("unset-state"), params)), "");
    EXPECT_FALSE(button->isStateActive(CString("active")));
}

// Width 0 to 22 in 0.1 s on the eased curve; the frame at 0.1 s is not past
// the end, the next one is and runs "state-ready". The way back is timed by
// the view's own 0.2 s and shows its target, 0, from the first step.
TEST_F(CViewStateTest, AWidthGlidesOnTheEasedCurveAndComesBackCapped)
{
    CView* panel = view("root.panel");
    const int readyAtLoad = stateReadyCount();
    ASSERT_EQ(errorMessage(panel->setState(CString("shown"))), "");
    // The default of -1 is a value the glide cannot produce, so a missing attribute would not pass
    // for a width of 0. The same default is used for this reason throughout the tests.
    EXPECT_DOUBLE_EQ(panel->getDoubleAttribute(CString("width"), -1), 0.0);
    EXPECT_TRUE(panel->getIsSimpleTransitionsRunning());
    tick(); // sees the start time
    EXPECT_DOUBLE_EQ(panel->getDoubleAttribute(CString("width"), -1), 0.0);
    for (int frame = 1; frame <= 4; ++frame) {
        tick(); // sees frame / 40 s
        // The expected widths are about 3.22, 11, 18.78 and 22: frame / 40 s divided by the
        // duration of 0.1 s is frame * 0.25, and the eased share of that is taken from 22.
        EXPECT_NEAR(panel->getDoubleAttribute(CString("width"), -1), 22.0 * eased(frame * 0.25), 1e-9) << frame;
    }
    EXPECT_TRUE(panel->getIsSimpleTransitionsRunning()) << "0.1 s is not strictly past the end";
    EXPECT_EQ(stateReadyCount(), readyAtLoad);
    // This frame sees 5/40 = 0.125 s, the first time past the 0.1 s. It ends the glide, and
    // "state-ready" is sent exactly once.
    tick();
    EXPECT_DOUBLE_EQ(panel->getDoubleAttribute(CString("width"), -1), 22.0);
    EXPECT_FALSE(panel->getIsSimpleTransitionsRunning());
    EXPECT_EQ(stateReadyCount(), readyAtLoad + 1);

    ASSERT_EQ(errorMessage(panel->unsetState(CString("shown"))), "");
    // The width is at its target before a single frame has passed, but the transition itself goes
    // on. Anything that waits for "state-ready" or for the view to rest still waits the full time.
    EXPECT_DOUBLE_EQ(panel->getDoubleAttribute(CString("width"), -1), 0.0) << "capped at the target";
    // Nine frames see 0 to 8/40 = 0.2 s, which is the end but not past it. The tenth sees 0.225 s
    // and finishes.
    for (int frame = 0; frame < 9; ++frame)
        tick();
    EXPECT_TRUE(panel->getIsSimpleTransitionsRunning()) << "still timed by the view's own 0.2 s";
    tick();
    EXPECT_FALSE(panel->getIsSimpleTransitionsRunning());
    EXPECT_EQ(stateReadyCount(), readyAtLoad + 2);
}

TEST_F(CViewStateTest, DurationZeroWritesAtOnceAndEndsAtTheSecondFrame)
{
    CView* instant = view("root.instant");
    const int readyAtLoad = stateReadyCount();
    // The value is written inside setState(), while the end is still left to the frames. The first
    // one sees 0 s, which is not more than a duration of 0; the second sees 0.025 s and sends
    // "state-ready".
    ASSERT_EQ(errorMessage(instant->setState(CString("shown"))), "");
    EXPECT_DOUBLE_EQ(instant->getDoubleAttribute(CString("width"), -1), 30.0);
    tick();
    EXPECT_TRUE(instant->getIsSimpleTransitionsRunning()) << "the clock has not moved past the start";
    EXPECT_EQ(stateReadyCount(), readyAtLoad);
    tick();
    EXPECT_FALSE(instant->getIsSimpleTransitionsRunning());
    EXPECT_EQ(stateReadyCount(), readyAtLoad + 1);
}

// A mixed transition has nothing to glide through: the target is written
// at once in its own unit and the transition is over.
TEST_F(CViewStateTest, APercentageAndAPlainNumberSwitchAtOnceInTheTargetsUnit)
{
    // No frame is run in this test. Both the value and the done flag must be right as soon as
    // setState() returns.
    CView* percent = view("root.percent");
    ASSERT_EQ(errorMessage(percent->setState(CString("tall"))), "");
    EXPECT_DOUBLE_EQ(percent->getDoubleAttribute(CString("height"), -1), 40.0);
    EXPECT_TRUE(percent->getSimpleTransitions().height.done);
    ASSERT_EQ(errorMessage(percent->setState(CString("wide"))), "");
    EXPECT_EQ(text(percent->getStringAttribute(CString("width"))), "50.0000%");
    EXPECT_TRUE(percent->getSimpleTransitions().width.done);
}

// Morph steps of 1 s: a step ends once the eased progress passes 0.95
// (t = 34/40 gives 0.9455, t = 35/40 0.9613); a second request during a step only replaces the
// target, so the first request's appearance is passed through.
TEST_F(CViewStateTest, AMorphStepEndsPast95PercentAndKeepsOnlyTheLastTarget)
{
    CView* morph = view("root.morph");
    ASSERT_EQ(errorMessage(morph->setState(CString("a"))), "");
    ASSERT_TRUE(morph->getIsMorphRunning());
    EXPECT_EQ(text(morph->getMorphTransition().to.imageSetRange), "A");
    // The two requests come while the step towards "A" is running, so they change only the final
    // target. The second overwrites the first, and the state without "a" and "b" is not shown on
    // the way.
    ASSERT_EQ(errorMessage(morph->unsetState(CString("a")) ), "");
    ASSERT_EQ(errorMessage(morph->setState(CString("b"))), "");
    EXPECT_EQ(text(morph->getMorphTransition().to.imageSetRange), "A") << "the running step goes on";
    EXPECT_EQ(text(morph->getMorphTransition().target.imageSetRange), "B");
    for (int frame = 0; frame < 35; ++frame)
        tick(); // the first sees the start, the last 34/40 s after it
    EXPECT_EQ(text(morph->getMorphTransition().from.imageSetRange), "Idle");
    EXPECT_NEAR(morph->getMorphTransition().progress, eased(34 / 40.0), 1e-12);
    tick();
    EXPECT_EQ(text(morph->getMorphTransition().from.imageSetRange), "A") << "ended past 0.95";
    EXPECT_EQ(text(morph->getMorphTransition().to.imageSetRange), "B");
    // Forty frames cover a full second, enough for the second step, from "A" to "B", to pass 0.95.
    // With nothing left to reach, the morph stops.
    for (int frame = 0; frame < 40; ++frame)
        tick();
    EXPECT_EQ(text(morph->getMorphTransition().from.imageSetRange), "B");
    EXPECT_FALSE(morph->getIsMorphRunning());
}

// Two state objects share the name "lit", and the later one has taken the place of the earlier. A
// release must remove an entry only if it still points to the object being released; removing it
// by name alone would lose the second object along with the first.
TEST_F(CViewStateTest, ReleasingAReplacedStateObjectKeepsItsSuccessor)
{
    CView* twice = view("root.twice");
    CObject* first = twice->findObjectInternal(CString(".first"));
    CObject* second = twice->findObjectInternal(CString(".second"));
    ASSERT_EQ(twice->findViewState(CString("lit")), second);
    first->release();
    EXPECT_EQ(twice->findViewState(CString("lit")), second);
    second->release();
    EXPECT_EQ(twice->findViewState(CString("lit")), nullptr);
}

// Commands ----------------------------------------------------------------------

TEST_F(CViewStateTest, AConditionalCommandWaitsForItsStateAndForTheViewToRest)
{
    CView* cmd = view("root.cmd");
    // A condition that is not met is no error: the call succeeds and the window simply hears
    // nothing.
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("go"))), "");
    EXPECT_TRUE(win->received.empty()) << "\"shown\" is not active";
    ASSERT_EQ(errorMessage(cmd->setState(CString("shown"))), "");
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("go"))), "");
    EXPECT_EQ(win->received.size(), 1u);
    // While the panel glides the same condition skips.
    CView* panel = view("root.panel");
    CObject* conditional = cmd->findObjectInternal(CString(".conditional"));
    // "shown" is now active on both views, so the running glide is the only thing left that can
    // hold the command back.
    ASSERT_EQ(panel->setState(CString("shown")), 0u);
    ASSERT_TRUE(panel->getIsAnimating());
    panel->addViewCommand(CString("go"), conditional);
    ASSERT_EQ(errorMessage(panel->runCommand(CString("go"))), "");
    EXPECT_EQ(win->received.size(), 1u);
    // The command object belongs to the other view and was added to the panel by hand, so it is
    // also taken out by hand. Otherwise the panel would keep an entry for an object whose lifetime
    // it does not follow.
    panel->removeViewCommand(CString("go"), conditional);
    EXPECT_EQ(cmd->runCommand(CString("nothing-registered")), 0u);
}

TEST_F(CViewStateTest, ParametersAreForwardedByNameOrReplacedByAnObjectsAttributes)
{
    CView* cmd = view("root.cmd");
    CObject::CAttributeMap received;
    // Each value equals its own key, so the received map shows at a glance which parameters came
    // through. "x" is sent along to prove that a name which is not listed for forwarding stays
    // behind.
    for (const char* key : {"list-id", "index", "x"})
        received.insertNode(CString(key))->value.setString(CString(key));
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("forward"), &received)), "");
    ASSERT_EQ(win->received.size(), 1u);
    EXPECT_EQ(win->received[0].params, (std::map<std::string, std::string>{{"list-id", "list-id"}, {"index", "index"}}));
    // The same parameters are offered again, but none of them may arrive. The window gets the
    // attributes of the "run-event-params" object instead, including the full name that the object
    // has like any other.
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("replace"), &received)), "");
    ASSERT_EQ(win->received.size(), 2u);
    EXPECT_EQ(win->received[1].params,
              (std::map<std::string, std::string>{{"full-name", "ui.root.cmd.replace.run-event-params"},
                                                  {"popup-tag", "ui:win-settings"}}));
}

TEST_F(CViewStateTest, AMissingTargetIsLoggedAndTheLaterPartsStillRun)
{
    CView* cmd = view("root.cmd");
    // Remembers the length of the log, so only lines written by this command can satisfy the
    // search below.
    const size_t before = startupLog().lines.size();
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("lost"))), "");
    const auto& lines = startupLog().lines;
    EXPECT_NE(std::find(lines.begin() + std::ptrdiff_t(before), lines.end(),
                        "Target not found: 'ui.nowhere' // ui.root.cmd"),
              lines.end());
    EXPECT_TRUE(cmd->isStateActive(CString("found-anyway")));
}

TEST_F(CViewStateTest, ToggleAttrWritesOneThenZero)
{
    CView* cmd = view("root.cmd");
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("toggle"))), "");
    // The default of -1 differs from both expected values, so neither check can pass because the
    // attribute is missing.
    EXPECT_EQ(cmd->getIntAttribute(CString("is-active"), -1), 1);
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("toggle"))), "");
    EXPECT_EQ(cmd->getIntAttribute(CString("is-active"), -1), 0);
}

// Unlike a missing target, which is logged and passed over, an error returned by the receiver ends
// the command and goes back to the caller. The state "after", which a later part would set, must
// stay off.
TEST_F(CViewStateTest, AnErrorStopsTheWalk)
{
    CView* cmd = view("root.cmd");
    const std::vector<std::string> lines = takeErrorLines(cmd->runCommand(CString("fail")));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Failed.");
    EXPECT_FALSE(cmd->isStateActive(CString("after")));
}

// "releasing" releases "released" from inside the walk: the walk skips it
// (ASan would see a touch of the freed object) and goes on to "last".
TEST_F(CViewStateTest, ACommandReleasedByAnEarlierOneIsSkipped)
{
    CView* cmd = view("root.cmd");
    CObject::CAttributeMap params;
    params.insertNode(CString("victim"))->value.setString(CString("ui.root.cmd.released"));
    ASSERT_EQ(errorMessage(cmd->runCommand(CString("release"), &params)), "");
    EXPECT_EQ(win->names(), std::vector<std::string>{"release"});
    EXPECT_TRUE(cmd->isStateActive(CString("walked")));
    // The released command has left the list, so "releasing" and "last" remain.
    EXPECT_EQ(cmd->getViewCommandCount(CString("release")), 2);
}

TEST_F(CViewStateTest, ACommandLeavesUnderTheNameItRegisteredWith)
{
    CView* cmd = view("root.cmd");
    CObject* toggle = cmd->findObjectInternal(CString(".toggle"));
    // Changes the event name after the command has registered. The release must still look under
    // "toggle"; a search under "elsewhere" would find nothing and leave a pointer to a freed
    // object in the view's list.
    ASSERT_EQ(toggle->setAttribute(CString("on-event"), CString("elsewhere"), true), 0u);
    toggle->release();
    EXPECT_EQ(cmd->getViewCommandCount(CString("toggle")), 0);
    EXPECT_EQ(cmd->runCommand(CString("toggle")), 0u);
}

TEST_F(CViewStateTest, StateAndCommandObjectsNeedAViewAndAStateName)
{
    CObject* plain = nullptr;
    ASSERT_EQ(ui->createChild(plain, CString("core:object"), CString("plain"), false, nullptr, nullptr), 0u);
    CObject* command = nullptr;
    EXPECT_EQ(errorMessage(plain->createChild(command, CString("ui:view-command"), CString("c"), false, nullptr,
                                                nullptr)),
              "Parent object is not a view.");
    CObject* state = nullptr;
    CObject::CAttributeMap attrs;
    // The state name is filled in here so that the parent is the only thing wrong. The last case
    // turns this around, with a real view as parent and no name.
    attrs.insertNode(CString("state-name"))->value.setString(CString("x"));
    EXPECT_EQ(errorMessage(plain->createChild(state, CString("ui:view-state"), CString("s"), false, &attrs, nullptr)),
              "Parent object is not a view.");
    EXPECT_EQ(errorMessage(view("root.button")->createChild(state, CString("ui:view-state"), CString("s"), false,
                                                              nullptr, nullptr)),
              "State name is empty.");
}

// Control events ------------------------------------------------------------------

TEST_F(CViewStateTest, EnterRunsItsCommandsBeforeTheHoverStateAndExitRemovesIt)
{
    CView* cmd = view("root.cmd");
    ASSERT_EQ(errorMessage(run(cmd, "mouse-enter")), "");
    EXPECT_EQ(win->names(), std::vector<std::string>{"poke"}) << "only the command for no hover ran";
    EXPECT_TRUE(cmd->isStateActive(CString("hover")));
    // The exit is handled by the view alone. The probe would record a "mouse-exit" sent to it, and
    // the count of 2 after the press below shows that none came.
    ASSERT_EQ(errorMessage(run(cmd, "mouse-exit")), "");
    EXPECT_FALSE(cmd->isStateActive(CString("hover")));
    CObject::CAttributeMap press;
    press.insertNode(CString("x"))->value.setDouble(3.5);
    ASSERT_EQ(errorMessage(run(cmd, "mouse-press", press)), "");
    ASSERT_EQ(win->received.size(), 2u);
    EXPECT_EQ(win->received[1].params.count("x"), 1u);
    // These events have no effect that reaches the window: each returns 0 and the list stays at
    // two entries.
    for (const char* quiet : {"mouse-wheel", "focus", "blur", "key-press", "key-release", "mouse-top-exit",
                              "mouse-release", "mouse-cancel"})
        EXPECT_EQ(run(cmd, quiet), 0u) << quiet;
    EXPECT_EQ(win->received.size(), 2u);
}

// Both attributes are set to 1, but only one getter changes. The interception flag of a plain view
// does not read "is-intercepting", so setting the attribute alone is not enough to switch it on.
TEST_F(CViewStateTest, FlagsDefaultToFalseAndOnlyClickThroughFollowsItsAttribute)
{
    CView* cmd = view("root.cmd");
    EXPECT_FALSE(cmd->getIsClickThrough() || cmd->getIsFocusable() || cmd->getIsIntercepting() ||
                 cmd->getIsInterceptingAllowChilds());
    ASSERT_EQ(cmd->setAttribute(CString("is-click-through"), 1, true), 0u);
    ASSERT_EQ(cmd->setAttribute(CString("is-intercepting"), 1, true), 0u);
    EXPECT_TRUE(cmd->getIsClickThrough());
    EXPECT_FALSE(cmd->getIsIntercepting());
}

// Two blocks share one blocker and need two unblocks; the last one releases
// it at the next pump.
TEST_F(CViewStateTest, BlocksCountAndTheLastUnblockReleasesTheBlockerAfterThePump)
{
    CView* cmd = view("root.cmd");
    CView* root = view("root");
    CObject::CAttributeMap params;
    params.insertNode(CString("blocked-by"))->value.setString(CString("ui.popup-root"));
    ASSERT_EQ(errorMessage(run(cmd, "block-window", params)), "");
    CObject* blocker = root->findObjectInternal(CString(".window-blocker"));
    ASSERT_NE(blocker, nullptr);
    EXPECT_TRUE(dynamic_cast<CView*>(blocker)->getIsDecorative());
    ASSERT_EQ(win->received.size(), 2u);
    EXPECT_EQ(win->received[0].name, "mouse-exit");
    EXPECT_EQ(win->received[1].name, "block-window");
    // The window is told of "ui.other-win", not of the "ui.popup-root" that was passed in.
    EXPECT_EQ(win->received[1].params, (std::map<std::string, std::string>{{"blocked-by", "ui.other-win"}}));
    ASSERT_EQ(errorMessage(run(cmd, "block-window", params)), "");
    EXPECT_EQ(root->findObjectInternal(CString(".window-blocker#1")), nullptr) << "no second blocker";
    ASSERT_EQ(errorMessage(run(cmd, "unblock-window")), "");
    // Pumping after the first unblock makes sure that no release was queued too early; the blocker
    // would otherwise vanish here.
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(root->findObjectInternal(CString(".window-blocker")), blocker) << "one block is left";
    ASSERT_EQ(errorMessage(run(cmd, "unblock-window")), "");
    EXPECT_NE(root->findObjectInternal(CString(".window-blocker")), nullptr) << "released later";
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(root->findObjectInternal(CString(".window-blocker")), nullptr);
    EXPECT_EQ(win->names().back(), "unblock-window");

    // A block while the last blocker's release is pending gets a blocker of
    // its own, which outlives that release.
    ASSERT_EQ(errorMessage(run(cmd, "block-window", params)), "");
    ASSERT_EQ(errorMessage(run(cmd, "unblock-window")), "");
    ASSERT_EQ(errorMessage(run(cmd, "block-window", params)), "");
    CEventQueue::getMainQueue().pump();
    // Searching backwards from position 0 makes this a test for the beginning of the name. The new
    // blocker was made while the old one still held the plain name, so a suffix such as "#1" is
    // accepted too.
    EXPECT_EQ(toStdString(root->getChild(root->getChildCount() - 1)->getFullName()).rfind("ui.root.window-blocker", 0),
              0u);
    const int children = root->getChildCount();
    ASSERT_EQ(errorMessage(run(cmd, "unblock-window")), "");
    CEventQueue::getMainQueue().pump();
    EXPECT_EQ(root->getChildCount(), children - 1);
}

// Without "blocked-by" the blocker object is created as usual, but "block-window" is not sent; the
// window hears only that the pointer has left.
TEST_F(CViewStateTest, ABlockByNothingKeepsTheBlockerWithoutBlockingAndResetFocusDropsTheFocus)
{
    CView* cmd = view("root.cmd");
    CObject::CAttributeMap params;
    ASSERT_EQ(errorMessage(run(cmd, "block-window", params)), "");
    EXPECT_NE(view("root")->findObjectInternal(CString(".window-blocker")), nullptr);
    EXPECT_EQ(win->received.size(), 1u) << "mouse-exit only";
    ASSERT_EQ(errorMessage(cmd->resetFocus()), "");
    EXPECT_EQ(win->names().back(), "focus-lost");
}

// Pointer operations --------------------------------------------------------------

// Counts the pointer moves that the program makes.
struct CMoveCounter : CHIDInfoUpdateHandler {
    void handleMouseMove() override { ++moves; }
    int moves = 0;
};

TEST_F(CViewStateTest, CursorMovesUpdateThePointerWarpTheCursorAndTellTheWindowUnlessQuiet)
{
    CView* button = view("root.button");
    CHIDInfo& pointer = button->getHIDInfo();
    CMoveCounter counter;
    pointer.updateHandlers.add(&counter);
    // Set on purpose: the move events checked at the end must report the button as "0" even though
    // the pointer info says it is down.
    pointer.isButtonL = true;
    // One move and what must follow from it. The events are those of this step alone, while moves
    // is the running total over all steps. A negative x is refused, so the first row changes
    // nothing. The quiet second row moves the pointer but sends no event. The last row adds the
    // window's origin, 5 + 500 = 505 and 6 + 200 = 206, and sends "update-window-origin" although
    // it is quiet.
    struct Step {
        CPoint point;
        bool quiet;
        bool inView;
        double x, y; // the pointer afterwards
        int moves;
        std::vector<std::string> events;
    };
    // In the view: the button lies at (0, 0) of a window whose "actual-x"
    // and "actual-y" are 500 and 200. 0.1 becomes 0.100000001490116 as a
    // single-precision float.
    const Step steps[] = {
        {{-1, 5}, false, false, 0, 0, 0, {}},
        {{30, 40}, true, false, 30, 40, 1, {}},
        {{31, 0.1}, false, false, 31, 0.1, 2, {"mouse-move"}},
        {{5, 6}, true, true, 505, 206, 3, {"update-window-origin"}},
    };
    for (const Step& step : steps) {
        win->received.clear();
        if (step.inView)
            button->moveCursorInView(step.point, step.quiet);
        else
            button->moveCursor(step.point, step.quiet);
        EXPECT_EQ(pointer.x, step.x) << step.point.x;
        EXPECT_EQ(pointer.eventY, step.y) << step.point.x;
        EXPECT_EQ(counter.moves, step.moves) << step.point.x;
        EXPECT_EQ(win->names(), step.events) << step.point.x;
        double cursorX = -1, cursorY = -1;
        CWindowSystem::get().getGlobalMouse(cursorX, cursorY);
        // Until the first accepted move the cursor is wherever the platform had it, so there is
        // nothing to compare.
        if (step.moves > 0) {
            EXPECT_EQ(cursorX, step.x);
            // The platform cursor has passed through single precision, while the pointer info
            // checked above still holds the exact 0.1. The two have to be compared with different
            // values.
            EXPECT_EQ(cursorY, double(float(step.y)));
        }
    }
    ASSERT_EQ(win->received.size(), 1u);
    button->moveCursor(CPoint{31, 0.1}, false);
    const auto& move = win->received.back().params;
    EXPECT_EQ(move.at("y"), toStdString(ftos(double(float(0.1)), 4))) << "as text";
    for (const char* flag : {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"})
        EXPECT_EQ(move.at(flag), "0") << flag << ": a synthetic move carries no button";
    // The counter lives on this test's stack, so it has to leave the handler list before the
    // function returns.
    pointer.updateHandlers.removeFirst(&counter);
    pointer.isButtonL = false;
}

// The view compares a request with the last one it passed on, not with what the platform shows.
// The direct calls on the window system make the two differ on purpose, so a repeated request that
// did get through would be visible.
TEST_F(CViewStateTest, TheCursorIsHiddenAndShownOnlyOnAChange)
{
    CView* button = view("root.button");
    CWindowSystem& windows = CWindowSystem::get();
    button->showCursor(false);
    EXPECT_FALSE(windows.isCursorVisible());
    windows.showCursor(); // what someone else did meanwhile
    button->showCursor(false);
    EXPECT_TRUE(windows.isCursorVisible()) << "the second hide does not reach the platform";
    button->showCursor(true);
    EXPECT_TRUE(windows.isCursorVisible());
    windows.hideCursor();
    button->showCursor(true);
    EXPECT_FALSE(windows.isCursorVisible()) << "the second show does not either";
    // Undoes the direct hideCursor() above, which the view's own call did not, so that later tests
    // start with a visible cursor.
    windows.showCursor();
}

TEST_F(CViewStateTest, WheelEventsGoToTheVerticalScrollerBarOnly)
{
    CView* button = view("root.button");
    CObject::CAttributeMap wheel;
    wheel.insertNode(CString("delta"))->value.setInt(-1);
    EXPECT_EQ(button->resendWheelEventToScroller(wheel), 0u) << "not scrollable: nothing";
    EXPECT_TRUE(win->received.empty());
    auto* bar = dynamic_cast<CWheelBar*>(view("root.scroll.scroller-v.bar"));
    ASSERT_EQ(view("root.scroll")->getScrollerBarV(), bar);
    EXPECT_EQ(view("root.scroll")->resendWheelEventToScroller(wheel), 0u);
    EXPECT_EQ(bar->wheels, 1);
    EXPECT_EQ(bar->lastDelta, -1);
    EXPECT_TRUE(button->processEvents(0)) << "a window that is not a window object accepts";
    EXPECT_FALSE(button->isProcessingEvents());
}

// Area updates ------------------------------------------------------------------------

TEST_F(CViewStateTest, RegionsFollowTheLayoutAndTheViewMovesInTheSectorMap)
{
    CView* root = view("root");
    CView* button = view("root.button");
    ASSERT_EQ(errorMessage(root->getSectorMap()->resize(root, 440, 340)), "");
    ASSERT_EQ(button->setAttribute(CString("width"), 300, true), 0u);
    // Setting the width only notes the change. The areas, both clip regions and the place in the
    // sector map are read after this call, which carries the change out.
    ASSERT_EQ(errorMessage(root->getArea()->updateDelayedOperations()), "");
    const CRectangle& total = button->getArea()->getTotalArea();
    EXPECT_EQ(total.width, 300.0);
    EXPECT_EQ(button->getClipRegion(0).rectangle.width, button->getArea()->getClipArea().width);
    EXPECT_EQ(button->getClipRegion(1).rectangle.width, 300.0);
    EXPECT_EQ(button->getClipRegion(1).sectorColumns, 3) << "x 0 to 300 touches three sector columns";
    // The map deals in the CMappedView base of a view, so the button is converted to that type
    // before the pointers are compared.
    EXPECT_EQ(root->getSectorMap()->getViewAt(250, 5, false), static_cast<CSectorMap::CMappedView*>(button));
}

TEST_F(CViewStateTest, AreaUpdateEventsGoOutOnlyOnAChangeAndOnlyWhenAsked)
{
    CView* button = view("root.button");
    win->listenObject(button->getFullName(), CString("view-area-update"), CString("view-area-update"));
    const CRectangle total = button->getArea()->getTotalArea();
    const CRectangle clip = button->getArea()->getClipArea();
    CRectangle wider = total;
    wider.width += 1;
    // Nothing is sent, but the view has now seen the wider area. Going back to the original one
    // below therefore counts as a change and sends the first event.
    ASSERT_EQ(errorMessage(button->handleViewAreaUpdate(wider, clip)), "");
    EXPECT_TRUE(win->received.empty()) << "not asked for";
    button->setAreaUpdatesSent(true);
    ASSERT_EQ(errorMessage(button->handleViewAreaUpdate(total, clip)), "");
    EXPECT_EQ(win->names(), std::vector<std::string>{"view-area-update"});
    ASSERT_EQ(errorMessage(button->handleViewAreaUpdate(total, clip)), "");
    CRectangle nudged = clip;
    // The two shifts lie on either side of the double epsilon of about 2.2e-16: 1e-17 counts as no
    // change, 1e-15 as one. The second is set from clip.x again, so the shifts do not add up.
    nudged.x += 1e-17;
    ASSERT_EQ(errorMessage(button->handleViewAreaUpdate(total, nudged)), "");
    EXPECT_EQ(win->received.size(), 1u) << "within the double epsilon";
    nudged.x = clip.x + 1e-15;
    ASSERT_EQ(errorMessage(button->handleViewAreaUpdate(total, nudged)), "");
    EXPECT_EQ(win->received.size(), 2u);
}

// 200 of 400 pixels: ratio 0.5, and the offset 0.8 is pulled to 1 - 0.5;
// 199 of 200 is 0.995, above 0.99: a full 1.
TEST_F(CViewStateTest, AutoRatiosAreTheVisibleFractionAndPullTheOffsetBack)
{
    CView* scroll = view("root.scroll");
    ASSERT_EQ(scroll->getArea()->getValue(CViewArea::VarCompactX), 400.0f);
    EXPECT_DOUBLE_EQ(scroll->getDoubleAttribute(CString("ratio-x"), -1), 0.5);
    EXPECT_DOUBLE_EQ(scroll->getDoubleAttribute(CString("offset-x"), -1), 0.5);
    EXPECT_DOUBLE_EQ(scroll->getDoubleAttribute(CString("ratio-y"), -1), 1.0);
    win->listenObject(scroll->getFullName(), CString("update-scroller"), CString("update-scroller"));
    // Both widths are changed before the one update, so the ratio is worked out from the final
    // pair. With a ratio of 1 the largest offset is 1 - 1 = 0, which pulls the earlier 0.5 back to
    // the start.
    ASSERT_EQ(scroll->setAttribute(CString("width"), 199, true), 0u);
    ASSERT_EQ(view("root.scroll.content")->setAttribute(CString("width"), 200, true), 0u);
    ASSERT_EQ(errorMessage(view("root")->getArea()->updateDelayedOperations()), "");
    EXPECT_DOUBLE_EQ(scroll->getDoubleAttribute(CString("ratio-x"), -1), 1.0);
    EXPECT_DOUBLE_EQ(scroll->getDoubleAttribute(CString("offset-x"), -1), 0.0);
    EXPECT_FALSE(win->received.empty()) << "the scrollers were asked to redraw";
    // A view that is not scrollable asks nothing of scrollers.
    win->listenObject(view("root.button")->getFullName(), CString("update-scroller"), CString("update-scroller"));
    // Clears the requests of the scrollable view, so anything found afterwards must come from the
    // button, whose width does change.
    win->received.clear();
    ASSERT_EQ(view("root.button")->setAttribute(CString("width"), 41, true), 0u);
    ASSERT_EQ(errorMessage(view("root")->getArea()->updateDelayedOperations()), "");
    EXPECT_TRUE(win->received.empty());
}

} // namespace
} // namespace tul::test
