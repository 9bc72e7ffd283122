#pragma once

// The editor view component in-process, as a host drives it: the start-up
// with the product's shared description and the fixture editor
// (fixtures/EditorView.xml) as "UserInterface.xml", the effect registered
// behind an entry that records the editor link's attach and detach calls,
// its view registered under the description the effect lists, and editors
// opened through the host harness on its virtual clock.

#include "../EffectHost.h"
#include "../../../Startup/StartupTestSupport.h"
#include "../../../UI/WindowCountsTestSupport.h"
#include "fixtures/EditorFixtureClasses.h"

#include "Audio/AU/AudioAUStatics.h"
#include "Audio/AU/CAudioInterfaceAU.h"
#include "Audio/AU/CAudioWrapperAUView.h"
#include "Audio/Link/CAudioInterfaceClient.h"
#include "Core/ByteOrder.h"
#include "EditorHost.h"
#include "HostClock.h"
#include "UI/Windows/CWindow.h"

#include <mutex>
#include <string>
#include <vector>

namespace tul {
// Generated from Tests/CMakeLists.txt.
extern const CResourceReader::CResourceEntry ViewTestResources[];
} // namespace tul

namespace tul::test {

inline void contributeViewTestClasses()
{
    registerAudioAUStatics();
    CStaticInitialiser::addClasses(&registerEditorFixtureClasses);
}

inline const auto* const ViewEnvironment = ::testing::AddGlobalTestEnvironment(
    new CStartupEnvironment({.resources = ViewTestResources, .contribute = &contributeViewTestClasses}));

// The editor link's identity calls that reached effects of recordingEffect,
// in order: "attach" for a read of 64000, "detach <id>" for a write of
// 64001.
class CLinkCalls {
public:
    void add(std::string call)
    {
        std::lock_guard<std::mutex> hold(lock);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> hold(lock);
        return std::exchange(calls, {});
    }

private:
    std::mutex lock;
    std::vector<std::string> calls;
};

inline CLinkCalls& linkCalls()
{
    static CLinkCalls calls;
    return calls;
}

inline OSStatus recordingEffectEntry(ComponentParameters* params, void* storage)
{
    if (params && params->what == kAudioUnitGetPropertySelect &&
        static_cast<AudioUnitGetPropertyParams*>(params->params)->id == AudioInterfaceAU::AttachClientProperty)
        linkCalls().add("attach");
    if (params && params->what == kAudioUnitSetPropertySelect) {
        const auto* args = static_cast<AudioUnitSetPropertyParams*>(params->params);
        if (args->id == AudioInterfaceAU::DetachClientProperty && args->inDataSize == 4)
            linkCalls().add("detach " +
                            std::to_string(int32_t(loadUInt32LE(static_cast<const unsigned char*>(args->inData)))));
    }
    return CAudioWrapperAUEntry(params, static_cast<CAudioWrapperAU*>(storage));
}

// The product's effect behind the recording entry, and its view.
inline Component recordingEffect()
{
    static Component component = RegisterComponent(
        &EffectDescription, &recordingEffectEntry, "Tulmera: Quellan", "");
    return component;
}

inline constexpr ComponentDescription ViewDescription{kAudioUnitCarbonViewComponentType, fourCharCode("747r"),
                                                      fourCharCode("Tlmr"), 0, 0};

inline Component viewComponent()
{
    static Component component = RegisterComponent(
        &ViewDescription, &CAudioWrapperAUViewEntry, "Tulmera: Quellan", "");
    return component;
}

// Editors on the host harness's clock; each test starts and ends with the
// window system's objects and the main queue's timers as they were.
class CAudioWrapperAUViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(recordingEffect(), nullptr);
        ASSERT_NE(viewComponent(), nullptr);
        CWindowSystem::get().warpCursor(0, 0);
        host::HostClock::settle();
        baseline = CLiveCounts::take();
        static_cast<void>(linkCalls().take());
    }
    void TearDown() override
    {
        host::HostClock::settle();
        EXPECT_EQ(CLiveCounts::take(), baseline) << "everything the editors made is gone";
    }

    static CAudioWrapperAUView* viewOf(const host::EditorHost& editor)
    {
        return static_cast<CAudioWrapperAUView*>(GetComponentInstanceStorage(editor.getView()));
    }
    template <class T>
    static T* find(const host::EditorHost& editor, const char* path)
    {
        CObject* root = viewOf(editor) ? viewOf(editor)->getEditorRoot() : nullptr;
        return root ? dynamic_cast<T*>(root->findObjectInternal(CString(path))) : nullptr;
    }
    static CDigitView* digitOf(const host::EditorHost& editor) { return find<CDigitView>(editor, "ui.main.digit"); }
    static CWindow* windowOf(const host::EditorHost& editor) { return find<CWindow>(editor, "ui.main.window"); }
    static int clientIdOf(const host::EditorHost& editor)
    {
        const auto* client = find<CAudioInterfaceClient>(editor, "ui.interface-client");
        return client ? client->getClientId() : -2;
    }

    // The fixture's digit view lies at (200, 100) in the editor, 40 × 100.
    static constexpr int DigitX = 200;
    static constexpr int DigitY = 100;
    static constexpr int DigitHeight = 100;

    // The colour of a pixel of the editor's host window, relative to the
    // editor.
    static uint32_t colourAt(const host::EditorHost& editor, int x, int y)
    {
        const CGraphicsContext* context = CWindowSystem::get().getWindowContext(editor.getWindow());
        const uint8_t* pixel = context->getPixels() + y * context->getStride() + x * 4;
        return uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
    }
    // How many pixels of the digit's bar the host window shows, counted up
    // from the view's bottom in its middle column.
    static int barPixels(const host::EditorHost& editor)
    {
        int count = 0;
        while (count < DigitHeight &&
               colourAt(editor, DigitX + 20, DigitY + DigitHeight - 1 - count) == CDigitView::DigitBarColour)
            ++count;
        return count;
    }

    // Drags the digit view of the editor by steps digits (up adds) with the
    // primary button, one step per move. The input is dispatched without the
    // clock moving: the editors' timers do not tick meanwhile.
    static void dragDigit(const host::EditorHost& editor, int steps)
    {
        CWindowRect content;
        ASSERT_EQ(CWindowSystem::get().getWindowBounds(editor.getWindow(), WindowCodes::ContentRegion, content), 0);
        const double x = content.left + DigitX + 20;
        const double y = content.top + DigitY + 50;
        const double up = -CDigitView::DigitStep;
        CWindowSystem& system = CWindowSystem::get();
        system.injectMouseMove(x, y);
        system.injectMouseDown(x, y, WindowCodes::PrimaryButton, 1);
        for (int step = 1; step <= steps; ++step)
            system.injectMouseMove(x, y + step * up);
        system.injectMouseUp(x, y + steps * up, WindowCodes::PrimaryButton);
        system.injectMouseMove(0, 0);
        host::HostClock::settle();
    }

    // One frame of the editors' render timer.
    static constexpr double Frame = 1.0 / 40.0;
    // Long enough for the link's first ticks and their redraws.
    static constexpr double Settling = 0.25;

    host::HostClock clock;
    CLiveCounts baseline;
};

} // namespace tul::test
