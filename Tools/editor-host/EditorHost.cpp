/*
 * Drives an Audio Unit's Carbon editor through a chain of steps: list the views, open the first
 * one's component, make a window with a host control, create the view in that control, then fit
 * window and control to the result. Each step returns a status, 0 for success, and open stops at
 * the first other value. What earlier steps made then stays in the members until a later call or
 * the destructor releases it.
 */
#include "EditorHost.h"

#include "PngPicture.h"
#include "System/PluginCalls.h"

#include <utility>

namespace tul::host {

// Either call does nothing to release when its handle is already null or 0, so a caller may have
// closed the view or the window beforehand.
EditorHost::~EditorHost()
{
    static_cast<void>(closeView());
    disposeWindow();
}

OSStatus EditorHost::getViewDescriptions(AudioUnit unit, std::vector<ComponentDescription>& views)
{
    views.clear();
    UInt32 size = 0;
    Boolean writable = false;
    constexpr AudioUnitPropertyID Views = kAudioUnitProperty_GetUIComponentList;
    OSStatus status = callPlugin(PluginReportingProperty, Views, [&] {
        return AudioUnitGetPropertyInfo(unit, Views, kAudioUnitScope_Global, 0, &size, &writable);
    });
    if (status != noErr)
        return status;
    // The property's size is in bytes: with descriptions of 20 bytes, 40 bytes make two entries.
    views.resize(size / sizeof(ComponentDescription));
    status = callPlugin(PluginReportingProperty, Views, [&] {
        return AudioUnitGetProperty(unit, Views, kAudioUnitScope_Global, 0, views.data(), &size);
    });
    // The second call may report fewer bytes than the first, so the list is cut to what was
    // filled; on failure it is emptied, leaving no blank descriptions.
    views.resize(status == noErr ? size / sizeof(ComponentDescription) : 0);
    return status;
}

OSStatus EditorHost::open(AudioUnit unit, bool compositing, const CWindowRect& content)
{
    std::vector<ComponentDescription> views;
    if (const OSStatus status = getViewDescriptions(unit, views))
        return status;
    // A successful query can still list nothing, and front() on an empty vector is undefined.
    if (views.empty())
        return kAudioUnitErr_InvalidProperty;
    if (const OSStatus status = openView(views.front()))
        return status;
    if (const int32_t status = makeHostWindow(compositing, content))
        return status;
    return createView(unit);
}

OSStatus EditorHost::openView(const ComponentDescription& description)
{
    // Closing first keeps the old component from being lost when OpenAComponent writes over view.
    static_cast<void>(closeView());
    Component component = FindNextComponent(nullptr, &description);
    if (!component)
        return invalidComponentID;
    return callPlugin(PluginEditing, [&] { return OpenAComponent(component, &view); });
}

int32_t EditorHost::makeHostWindow(bool compositing, const CWindowRect& content)
{
    disposeWindow();
    return CWindowSystem::get().createHostWindow(content, compositing, window, hostControl);
}

OSStatus EditorHost::createView(AudioUnit unit)
{
    // The window system's calls that follow the creation send the editor's
    // control its size.
    return callPlugin(PluginEditing, [&] { return createViewInPane(unit); });
}

OSStatus EditorHost::createViewInPane(AudioUnit unit)
{
    CWindowSystem& windows = CWindowSystem::get();
    CWindowRect pane;
    if (const int32_t status = windows.getControlBounds(hostControl, pane))
        return status;
    const Float32Point location{0, 0};
    const Float32Point size{Float32(pane.getWidth()), Float32(pane.getHeight())};
    if (const OSStatus status =
            AudioUnitCarbonViewCreate(view, unit, window, hostControl, &location, &size, &editorControl))
        return status;
    // A host fits its window to the editor.
    CWindowRect content;
    // Only the top-left corner is kept: content at (100, 100) with a 500 × 300 editor becomes
    // {100, 100, 600, 400}.
    if (const int32_t status = windows.getWindowBounds(window, WindowCodes::ContentRegion, content))
        return status;
    const int width = getEditorWidth();
    const int height = getEditorHeight();
    if (const int32_t status = windows.setWindowBounds(
            window, WindowCodes::ContentRegion, {content.left, content.top, content.left + width, content.top + height}))
        return status;
    return windows.sizeControl(hostControl, width, height);
}

OSStatus EditorHost::findView(const std::string& path, CWindowRect& bounds) const
{
    if (!view)
        return badComponentInstance;
    return callPlugin(PluginEditing, [&] { return AudioUnitCarbonViewFindView(view, path.c_str(), &bounds); });
}

bool EditorHost::savePng(const std::string& path, std::string& error) const
{
    return saveWindowPng(window, path, error);
}

bool EditorHost::saveWindowPng(WindowRef window, const std::string& path, std::string& error)
{
    const CGraphicsContext* context = CWindowSystem::get().getWindowContext(window);
    if (!context) {
        error = "no host window";
        return false;
    }
    return png::writePng(path, context->getPixels(), context->getWidth(), context->getHeight(), context->getStride(),
                         error);
}

OSStatus EditorHost::closeView()
{
    // Cleared even when no view is open, so the editor's size reads as 0 × 0 from here on.
    editorControl = 0;
    if (!view)
        return noErr;
    // view is null before CloseComponent runs, so even after a failing status a second closeView
    // cannot close the same component again.
    return callPlugin(PluginEditing, [this] { return CloseComponent(std::exchange(view, nullptr)); });
}

void EditorHost::disposeWindow()
{
    // What the editor left in the window goes with it.
    if (window)
        static_cast<void>(callPlugin(PluginEditing, [this] { return CWindowSystem::get().disposeWindow(window); }));
    window = 0;
    hostControl = 0;
}

int EditorHost::getEditorWidth() const
{
    CWindowRect bounds;
    // A status of 0 means success, hence the negation. The bounds are asked for on each call, so a
    // control that has changed size reports its present one.
    return editorControl && !CWindowSystem::get().getControlBounds(editorControl, bounds) ? bounds.getWidth() : 0;
}

int EditorHost::getEditorHeight() const
{
    CWindowRect bounds;
    return editorControl && !CWindowSystem::get().getControlBounds(editorControl, bounds) ? bounds.getHeight() : 0;
}

} // namespace tul::host
