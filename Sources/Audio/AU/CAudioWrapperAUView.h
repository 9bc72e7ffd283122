#pragma once

#include "Platform/AudioUnit/SDK/AUCarbonViewBase.h"

namespace tul {

class CObject;

// The effect's editor view component: each CreateCarbonView builds a new
// editor tree from the embedded "UserInterface.xml", gives its root the
// handles it needs to reach the effect and the host's window, and returns
// the control that the editor's main window placed in the host's window.
// The editor talks to the effect only through the editor link's client
// connector, which finds the unit through the root's "AudioUnitVarPtr".
//
// The view lives on the system heap. Main thread only: the editor tree's
// event bridge belongs to the thread that creates the view.
class CAudioWrapperAUView : public AUCarbonViewBase {
public:
    static constexpr Float32 ParamNotificationInterval = 0.1f;
    static constexpr char UIDescriptionName[] = "UserInterface.xml";

    explicit CAudioWrapperAUView(AudioUnitCarbonView instance);
    // Releases the tree, if one is held.
    ~CAudioWrapperAUView() override;

    // Builds the editor under the round-to-nearest guard; a second call
    // replaces the tree. 0 with the editor's control in outControl;
    // kAudioUnitErr_FailedInitialization when no root can be made (the tree
    // held before stays), kAudioUnitErr_InvalidParameter when the
    // description fails to load or the editor published no control (the new
    // tree is released and forgotten).
    OSStatus CreateCarbonView(AudioUnit editUnit, WindowRef window, ControlRef parentControl,
                              const Float32Point& location, const Float32Point& size,
                              ControlRef& outControl) override;
    // The global bounds of a view below the editor's main window by its path
    // ("time-panel.digit3.knob-base"); kAudioUnitErr_InvalidProperty without
    // an editor or such a view.
    OSStatus FindView(const char* path, CWindowRect& bounds) override;
    // The SDK's event handling calls its own form, so nothing calls this
    // one; it answers true.
    using AUCarbonViewBase::HandleEvent;
    virtual bool HandleEvent(CPlatformEvent* event);

    // The editor tree; null before the first CreateCarbonView and after a
    // failed one.
    CObject* getEditorRoot() const { return editorRoot; }

    // Test hook: a procedure that every construction runs first, given the
    // view's memory, so that a test can make the construction throw; null
    // removes it.
    static void setConstructionHook(void (*hook)(const void* view));

private:
    // The root attributes of the new tree, in the order the editor reads
    // them; an error is logged and dropped.
    void setRootAttributes(ControlRef parentControl);
    void releaseEditor();

    CObject* editorRoot = nullptr;
};

} // namespace tul

// The view component's entry point.
extern "C" OSStatus CAudioWrapperAUViewEntry(ComponentParameters* params, void* instanceStorage);
