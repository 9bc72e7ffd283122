#pragma once

// Editor trees with window objects for the windows' tests: a root with its
// dispatcher, the event bridge "ui" on this thread, the main window of
// "WindowMain.xml" loaded below it and pop-ups of "WindowPopup.xml" loaded
// below their openers. The event loop's timers run on a virtual clock, and
// the views are of a class that logs the events it receives.

#include "EditorTreeTestSupport.h"
#include "ViewTestSupport.h"
#include "Core/CErrorCodeInfo.h"
#include "UI/CKeyboardHook.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CWindow.h"
#include "UI/CWindowSharedData.h"

#include <string>
#include <vector>

namespace tul::test {

// "event path" lines, the path without the leading "ui.main.".
inline std::vector<std::string>& viewEventLog()
{
    static std::vector<std::string> log;
    return log;
}

// A view that logs its pointer, focus, pop-up and close events. Its
// attribute "hover-on-enter" names a view that it makes the hover view from
// inside its next "mouse-enter"; "fail-event" names an event that it fails
// with "Refused.".
class CLogView : public CView {
public:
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
    unsigned long log(const char* event)
    {
        std::string path = toStdString(getFullName());
        for (const char* prefix : {"ui.main.", "ui."})
            if (path.starts_with(prefix)) {
                path.erase(0, std::string(prefix).size());
                break;
            }
        viewEventLog().push_back(std::string(event) + " " + path);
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

inline void registerWindowTestClasses()
{
    static CObjectHandlersList* const tables = new CObjectHandlersList;
    if (CObject::Creators->findNode(CString(LogViewTag)))
        return;
    ASSERT_EQ(CObject::registerCreator({LogViewTag, &CObject::createBound<CLogView>, &CView::registerHandlers}, *tables),
              0u);
}

// Live objects of the window system, to compare with a baseline.
struct CWindowCounts {
    int windows = 0;
    int controls = 0;
    int handlers = 0;
    int groups = 0;

    static CWindowCounts take()
    {
        const CWindowSystem& system = CWindowSystem::get();
        return {system.getWindowCount(), system.getControlCount(), system.getHandlerCount(), system.getGroupCount()};
    }
    bool operator==(const CWindowCounts&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const CWindowCounts& counts)
{
    return out << counts.windows << " windows, " << counts.controls << " controls, " << counts.handlers
               << " handlers, " << counts.groups << " groups";
}

class CWindowTreeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ensureTestPalettes();
        registerWindowTestClasses();
        viewEventLog().clear();
        CEventQueue::getMainQueue().getTimers().setClock(&clock);
        pump();
        baseline = CWindowCounts::take();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        ASSERT_EQ(root->addChild(ui, CString("ui:ui-event-bridge"), CString("ui"), false), 0u);
    }
    void TearDown() override
    {
        if (root)
            root->release();
        root = nullptr;
        disposeHostWindow();
        pump();
        KeyboardHook->resetHook();
        pump();
        CEventQueue::getMainQueue().getTimers().setClock(nullptr);
        EXPECT_EQ(CWindowCounts::take(), baseline) << "everything made is released";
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
