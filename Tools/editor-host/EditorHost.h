#pragma once

// One editor of an effect, shown as a host shows it: the views the effect
// lists (kAudioUnitProperty_GetUIComponentList), the view component opened
// by its description, a shown host window (compositing or not) with a user
// pane over its content, the view created in that pane and the window sized
// to the editor's control, the window's picture saved as PNG, and at the end
// the view closed and the window disposed of, in that order unless the
// caller does otherwise. The effect stays the caller's. Main thread only;
// the clock the editor's timers run on is HostClock's.

#include "Platform/AudioUnit/AudioUnitCarbonView.h"
#include "Platform/Windows/CWindowSystem.h"

#include <string>
#include <vector>

namespace tul::host {

class EditorHost {
public:
    // Where the host window's content lies until it takes the editor's size.
    static constexpr CWindowRect DefaultContent{100, 100, 900, 700};

    EditorHost() = default;
    // Closes the view, then disposes of the window.
    ~EditorHost();
    EditorHost(const EditorHost&) = delete;
    EditorHost& operator=(const EditorHost&) = delete;

    // The views the effect lists; the status of the property calls.
    static OSStatus getViewDescriptions(AudioUnit unit, std::vector<ComponentDescription>& views);

    // The whole opening: the effect's first view opened, the host window
    // made and the view created in it. The first failing status.
    OSStatus open(AudioUnit unit, bool compositing, const CWindowRect& content = DefaultContent);

    // The steps of open.
    // Opens the first registered view component of the description.
    OSStatus openView(const ComponentDescription& description);
    [[nodiscard]] int32_t makeHostWindow(bool compositing, const CWindowRect& content);
    // Creates the view in the pane, offering the pane's size at its
    // top-left; on success the window's content and the pane take the size
    // of the editor's control.
    OSStatus createView(AudioUnit unit);

    // The global bounds of a view of the editor by its path below the main
    // window (AudioUnitCarbonViewFindView); the view's status.
    OSStatus findView(const std::string& path, CWindowRect& bounds) const;

    // The host window's content as an RGB PNG; false with the reason.
    [[nodiscard]] bool savePng(const std::string& path, std::string& error) const;
    // Any window's content, the same way.
    [[nodiscard]] static bool saveWindowPng(WindowRef window, const std::string& path, std::string& error);

    // Closes the view (the view's status; noErr when none is open).
    OSStatus closeView();
    void disposeWindow();

    AudioUnitCarbonView getView() const { return view; }
    WindowRef getWindow() const { return window; }
    ControlRef getHostControl() const { return hostControl; }
    // The control the view placed in the pane; 0 before createView.
    ControlRef getEditorControl() const { return editorControl; }
    // Its size (0 × 0 without one).
    int getEditorWidth() const;
    int getEditorHeight() const;

private:
    // createView's steps, inside its call into the plug-in.
    OSStatus createViewInPane(AudioUnit unit);

    AudioUnitCarbonView view = nullptr;
    WindowRef window = 0;
    ControlRef hostControl = 0;
    ControlRef editorControl = 0;
};

} // namespace tul::host
