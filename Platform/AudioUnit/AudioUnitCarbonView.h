#pragma once

// The editor view of an audio unit as a host reaches it: a component of
// type kAudioUnitCarbonViewComponentType ("auvw") that the host finds by the
// description the unit lists in kAudioUnitProperty_GetUIComponentList, opens
// with the Component Manager and asks to create its view in a window and
// control of the host's. Selectors, events and argument records at their
// public values; the window and control are the window system's handles.

#include "Platform/AudioUnit/AudioUnitAPI.h"
#include "Platform/Windows/WindowHandles.h"

namespace tul {
struct CWindowRect;
}

using AudioUnitCarbonView = ComponentInstance;

struct Float32Point {
    Float32 x;
    Float32 y;
};

// Selectors of a view instance.
enum : SInt16 {
    kAudioUnitCarbonViewCreateSelect = 0x0301,
    kAudioUnitCarbonViewSetEventListenerSelect = 0x0302,
    // This platform's own: where a view of the editor lies, for hosts that
    // drive an editor by script (outside the public range of 0x03xx).
    kAudioUnitCarbonViewFindViewSelect = 0x03F0,
};

// What a view tells its host about the user's gestures on a parameter.
using AudioUnitCarbonViewEventID = SInt32;
enum : AudioUnitCarbonViewEventID {
    kAudioUnitCarbonViewEvent_MouseDownInControl = 0,
    kAudioUnitCarbonViewEvent_MouseUpInControl = 1,
};
using AudioUnitCarbonViewEventListener = void (*)(void* userData, AudioUnitCarbonView view,
                                                  const AudioUnitParameter* parameter,
                                                  AudioUnitCarbonViewEventID event, const void* eventParam);

// Argument records of the view selectors.
struct AudioUnitCarbonViewCreateParams {
    AudioUnit editUnit;
    tul::WindowRef window;
    tul::ControlRef parentControl; // the control of the window the view goes into
    const Float32Point* location;  // in the parent control
    const Float32Point* size;      // what the host offers; the view may take another
    tul::ControlRef* outControl;   // the view's control, placed in the parent control
};
struct AudioUnitCarbonViewSetEventListenerParams {
    AudioUnitCarbonViewEventListener listener;
    void* userData;
};
struct AudioUnitCarbonViewFindViewParams {
    const char* path;         // a view below the editor's main window, as "panel.knob"
    tul::CWindowRect* bounds; // the view's bounds in global pixels
};

// Host calls. Each answers badComponentInstance for a view that is not open
// and paramErr for a missing location, size or out control; otherwise the
// view's status.
OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit editUnit, tul::WindowRef window,
                                   tul::ControlRef parentControl, const Float32Point* location,
                                   const Float32Point* size, tul::ControlRef* outControl);
OSStatus AudioUnitCarbonViewSetEventListener(AudioUnitCarbonView view, AudioUnitCarbonViewEventListener listener,
                                             void* userData);
// The global bounds of a view of the created editor by its path below the
// main window: kAudioUnitErr_InvalidProperty when there is no such view,
// badComponentSelector from a view that cannot tell.
OSStatus AudioUnitCarbonViewFindView(AudioUnitCarbonView view, const char* path, tul::CWindowRect* bounds);
