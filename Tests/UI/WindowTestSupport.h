#pragma once

// Editor trees with window objects for the windows' tests: a root with its
// dispatcher, the event bridge "ui" on this thread, the main window of
// "WindowMain.xml" loaded below it and pop-ups of "WindowPopup.xml" loaded
// below their openers. The event loop's timers run on a virtual clock, and
// the views are of a class that logs the events it receives.

#include "EditorTreeTestSupport.h"
#include "ViewTestSupport.h"
#include "WindowCountsTestSupport.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/Windows/CKeyboardHook.h"
#include "UI/Layout/CSectorMap.h"
#include "UI/Views/CView.h"
#include "UI/Windows/CWindow.h"
#include "UI/Windows/CWindowSharedData.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace tul::test {

// "event path" lines, the path without the leading "ui.main.".
inline std::vector<std::string>& viewEventLog()
{
    static std::vector<std::string> log;
    return log;
}

// How many events the log views logged while their window was dispatching
// a platform event, and how many outside such a dispatch.
struct CDispatchCounts {
    int inside = 0;
    int outside = 0;
};
inline CDispatchCounts& viewDispatchCounts()
{
    static CDispatchCounts counts;
    return counts;
}

// The pointer position and the chosen parameters of an event as text:
// " (x,y)" (relative to the view, %g) then " name=value" for each present.
inline std::string eventText(const CObject::CAttributeMap& params, std::initializer_list<const char*> names)
{
    std::string text;
    const auto* x = params.findNode(CString("x"));
    const auto* y = params.findNode(CString("y"));
    if (x && y) {
        char position[64];
        std::snprintf(position, sizeof position, " (%g,%g)", x->value.getDouble(0.0), y->value.getDouble(0.0));
        text += position;
    }
    for (const char* name : names)
        if (const auto* node = params.findNode(CString(name))) {
            const int value = node->value.getInt(0);
            text += std::string(" ") + name + "=";
            text += std::string(name) == "button" ? std::string(1, char(value)) : std::to_string(value);
        }
    return text;
}

// A view that logs its pointer, key, focus, pop-up and close events (with
// the parameters eventText shows). Its attribute "hover-on-enter" names a
// view that it makes the hover view from inside its next "mouse-enter";
// "fail-event" names an event that it fails with "Refused.".
class CLogView : public CView {
public:
    static void registerHandlers(CObjectHandlers& handlers)
    {
        CView::registerHandlers(handlers);
        handlers.regEvent(CString("auto-click"), &_onAutoClick);
    }
    unsigned long onAutoClick(CAttributeMap& params) { return logAt("auto-click", eventText(params, {})); }
    TUL_EVENT_PARAMS_THUNK(CLogView, AutoClick)

    unsigned long onMousePress(CAttributeMap& params) override
    {
        return logPointer("mouse-press", params, {"is-double-click", "is-alt", "is-ctrl", "is-shift"});
    }
    unsigned long onMousePressR(CAttributeMap& params) override { return logPointer("mouse-press-r", params, {}); }
    unsigned long onMouseRelease(CAttributeMap& params) override { return logPointer("mouse-release", params, {}); }
    unsigned long onMouseReleaseR(CAttributeMap& params) override
    {
        return logPointer("mouse-release-r", params, {});
    }
    unsigned long onMouseCancel() override { return log("mouse-cancel"); }
    unsigned long onMouseCancelR() override { return log("mouse-cancel-r"); }
    unsigned long onMouseMove(CAttributeMap& params) override
    {
        return logPointer("mouse-move", params, {"button"});
    }
    unsigned long onMouseWheel(CAttributeMap& params) override
    {
        return logPointer("mouse-wheel", params, {"delta"});
    }
    unsigned long onKeyPress(CAttributeMap& params) override
    {
        const auto* code = params.findNode(CString("keycode"));
        char text[32];
        std::snprintf(text, sizeof text, "key-press 0x%X", code ? unsigned(code->value.getInt(0)) : 0u);
        return logAt(text, eventText(params, {"is-alt", "is-ctrl", "is-shift"}));
    }
    unsigned long onMouseEnter() override { return log("mouse-enter"); }
    unsigned long onMouseExit() override { return log("mouse-exit"); }
    unsigned long onMouseTopExit() override { return log("mouse-top-exit"); }
    unsigned long onBlur() override { return log("blur"); }
    unsigned long onFocus(CAttributeMap& params) override
    {
        const auto* tab = params.findNode(CString("is-tab"));
        return log(tab && tab->value.getInt(0) ? "focus tab" : "focus");
    }
    unsigned long onPopupClosed() override { return log("popup-closed"); }
    unsigned long onCloseWindow() override { return log("close-window"); }

private:
    // The event's parameters follow the path: "mouse-press a.b (10,10) ...".
    unsigned long logPointer(const char* event, CAttributeMap& params, std::initializer_list<const char*> names)
    {
        if (const unsigned long error = logAt(event, eventText(params, names)))
            return error;
        return runCommand(CString(event), &params);
    }
    unsigned long logAt(const char* event, const std::string& suffix)
    {
        pendingSuffix = suffix;
        return log(event);
    }
    std::string pendingSuffix;

    unsigned long log(const char* event)
    {
        std::string path = toStdString(getFullName());
        for (const char* prefix : {"ui.main.", "ui."})
            if (path.starts_with(prefix)) {
                path.erase(0, std::string(prefix).size());
                break;
            }
        viewEventLog().push_back(std::string(event) + " " + path + std::exchange(pendingSuffix, std::string()));
        ++(isProcessingEvents() ? viewDispatchCounts().inside : viewDispatchCounts().outside);
        if (std::string(event) == "mouse-enter" && findAttribute(CString("hover-on-enter"))) {
            const CString target = getStringAttribute(CString("hover-on-enter"), CString::EmptyString);
            static_cast<void>(setAttribute(CString("hover-on-enter"), CString::EmptyString, false));
            if (!target.isEmpty())
                return getWindowSharedData()->setHoverView(dynamic_cast<CView*>(findObjectInternal(target)));
        }
        const std::string name(event);
        const CAttribute* fail = findAttribute(CString("fail-event"));
        if (fail && fail->getString() && toStdString(*fail->getString()) == name.substr(0, name.find(' ')))
            return TUL_NEW_ERROR(getFullName(), "Refused.");
        return 0;
    }
};

inline constexpr char LogViewTag[] = "test:log-view";

// "window-event {params}" lines of the window events CRecordWindow receives.
inline std::vector<std::string>& windowEventLog()
{
    static std::vector<std::string> log;
    return log;
}

// A window object that records the pointer, key and paint events the
// window procedure runs on it, with every parameter ("name=value" in key
// order, values as integers but "x" and "y"), and then handles them as a
// window does.
class CRecordWindow : public CWindow {
public:
    unsigned long onMouseButton(CAttributeMap& params) override
    {
        record("mouse-button", params);
        return CWindow::onMouseButton(params);
    }
    unsigned long onMouseMove(CAttributeMap& params) override
    {
        record("mouse-move", params);
        return CWindow::onMouseMove(params);
    }
    unsigned long onMouseWheel(CAttributeMap& params) override
    {
        record("mouse-wheel", params);
        return CWindow::onMouseWheel(params);
    }
    unsigned long onMouseExit() override
    {
        windowEventLog().push_back("mouse-exit");
        return CWindow::onMouseExit();
    }
    unsigned long onKeyPress(CAttributeMap& params) override
    {
        record("key-press", params);
        return CWindow::onKeyPress(params);
    }
    unsigned long onPaint(CAttributeMap& params) override
    {
        paintedSectors.push_back(getPaintList().isEmpty() ? -1 : getPaintList().getCount());
        return CWindow::onPaint(params);
    }
    // Per paint: the number of sectors listed, -1 for "all".
    std::vector<int> paintedSectors;

private:
    static void record(const char* event, const CAttributeMap& params)
    {
        std::string line = event;
        for (const auto* node = params.firstNode(); node; node = params.nextNode(node)) {
            const std::string name = toStdString(node->key);
            line += " " + name + "=";
            if (name == "x" || name == "y") {
                char number[32];
                std::snprintf(number, sizeof number, "%g", node->value.getDouble(0.0));
                line += number;
            } else {
                line += std::to_string(node->value.getInt(0));
            }
        }
        windowEventLog().push_back(line);
    }
};

inline constexpr char RecordWindowTag[] = "test:record-window";

inline void registerWindowTestClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(LogViewTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({LogViewTag, &CObject::createBound<CLogView>, &CLogView::registerHandlers},
                                       *tables),
              0u);
    ASSERT_EQ(CObject::registerCreator(
                  {RecordWindowTag, &CObject::createBound<CRecordWindow>, &CWindow::registerHandlers}, *tables),
              0u);
}

class CWindowTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureTestPalettes();
        registerWindowTestClasses();
        viewEventLog().clear();
        viewDispatchCounts() = {};
        windowEventLog().clear();
        CEventQueue::getMainQueue().getTimers().setClock(&clock);
        // The window system's input state lasts for the process: each test
        // starts with the pointer where a fresh process has it, outside
        // every window, and no modifier held, whatever the tests before it
        // left.
        CWindowSystem::get().warpCursor(0, 0);
        CWindowSystem::get().setKeyModifiers(0);
        pump();
        baseline = CWindowCounts::take();
        makeRoot();
    }
    // Releases the root, the host window and the keyboard hook.
    void releaseTree()
    {
        if (root)
            root->release();
        root = nullptr;
        disposeHostWindow();
        pump();
        KeyboardHook->resetHook();
        pump();
    }
    // The root with its dispatcher and the event bridge "ui" below it.
    void makeRoot()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ASSERT_EQ(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false), 0u);
    }
    void TearDown() override
    {
        releaseTree();
        CEventQueue::getMainQueue().getTimers().setClock(nullptr);
        EXPECT_EQ(CWindowCounts::take(), baseline) << "everything made is released";
        EXPECT_EQ(CWindowSystem::get().getCurrentButtonState(), 0u) << "every button pressed is released";
    }

    // Sets a "{...}" value that the descriptions read.
    void setValue(const char* name, const char* value)
    {
        ASSERT_EQ(ui->setAttribute(CString(name), CString(value), false), 0u);
    }
    // Embeds the main window in a host window made here.
    void useHostWindow(bool compositing, const CWindowRect& content = {50, 60, 850, 660})
    {
        ASSERT_EQ(CWindowSystem::get().createHostWindow(content, compositing, hostWindow, hostControl), 0);
        ASSERT_EQ(root->setAttribute(CString("ParentWindow"), reinterpret_cast<void*>(uintptr_t(hostWindow)), false),
                  0u);
        ASSERT_EQ(root->setAttribute(CString("ParentControl"), reinterpret_cast<void*>(uintptr_t(hostControl)), false),
                  0u);
    }
    void disposeHostWindow()
    {
        if (hostWindow)
            static_cast<void>(CWindowSystem::get().disposeWindow(hostWindow));
        hostWindow = 0;
    }
    // Loads the main description; the error message, empty on success.
    std::string loadMain() { return errorMessage(ui->loadXMLData(CString("WindowMain.xml"), true)); }
    // Loads a pop-up below the opener (a path below "ui.main").
    std::string loadPopup(const char* opener = "a.b")
    {
        return errorMessage(view(opener)->loadXMLData(CString("WindowPopup.xml"), false));
    }

    CView* view(const std::string& path) const
    {
        const std::string full = path.empty() ? ".main" : ".main." + path;
        auto* found = dynamic_cast<CView*>(ui->findObjectInternal(CString(full.c_str())));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    CWindow* mainWindow() const { return dynamic_cast<CWindow*>(ui->findObjectInternal(CString(".main.window"))); }
    CWindow* popupWindow(const char* opener = "a.b") const
    {
        return dynamic_cast<CWindow*>(
            ui->findObjectInternal(CString((std::string(".main.") + opener + ".popup.window").c_str())));
    }
    CWindowSharedData* shared() const
    {
        return dynamic_cast<CWindowSharedData*>(ui->findObjectInternal(CString(".window-shared-data")));
    }
    static std::vector<std::string> takeLog() { return std::exchange(viewEventLog(), {}); }
    static int pump() { return CEventQueue::getMainQueue().pump(); }
    // Moves the virtual clock and runs what became due.
    void advance(double seconds)
    {
        clock.advance(seconds);
        pump();
    }

    CVirtualEventClock clock;
    CWindowCounts baseline;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    WindowRef hostWindow = 0;
    ControlRef hostControl = 0;
};

} // namespace tul::test
