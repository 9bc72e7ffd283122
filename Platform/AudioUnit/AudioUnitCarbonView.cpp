/*
 * Host-side calls to a view component: each packs its arguments into a record on its own stack,
 * passes the record's address with a selector to CallComponentDispatch, and returns the resulting
 * status unchanged.
 */
#include "Platform/AudioUnit/AudioUnitCarbonView.h"

OSStatus AudioUnitCarbonViewCreate(AudioUnitCarbonView view, AudioUnit editUnit, tul::WindowRef window,
                                   tul::ControlRef parentControl, const Float32Point* location,
                                   const Float32Point* size, tul::ControlRef* outControl)
{
    // Only these three pointers are checked here; a null editUnit, window or parentControl reaches
    // the dispatch as given.
    if (!location || !size || !outControl)
        return paramErr;
    AudioUnitCarbonViewCreateParams params{editUnit, window, parentControl, location, size, outControl};
    return CallComponentDispatch(view, kAudioUnitCarbonViewCreateSelect, &params);
}

OSStatus AudioUnitCarbonViewSetEventListener(AudioUnitCarbonView view, AudioUnitCarbonViewEventListener listener,
                                             void* userData)
{
    // A null listener is not refused. The record dies on return, so a component must copy both
    // values to keep them.
    AudioUnitCarbonViewSetEventListenerParams params{listener, userData};
    return CallComponentDispatch(view, kAudioUnitCarbonViewSetEventListenerSelect, &params);
}

OSStatus AudioUnitCarbonViewFindView(AudioUnitCarbonView view, const char* path, tul::CWindowRect* bounds)
{
    // Tested before the dispatch, so a null here gives paramErr whatever view is.
    if (!path || !bounds)
        return paramErr;
    AudioUnitCarbonViewFindViewParams params{path, bounds};
    return CallComponentDispatch(view, kAudioUnitCarbonViewFindViewSelect, &params);
}
