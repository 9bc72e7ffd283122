#pragma once

#include "Platform/AudioUnit/AudioUnitCarbonView.h"
#include "Platform/Events/CEventLoopTimers.h"
#include "Platform/Windows/CWindowSystem.h"

// The skeleton of an audio unit's editor view: the view component's
// instance, the unit it edits and the host's window, the dispatch of the
// view selectors and the idle handling of a view built on the base's own
// pane. A view either overrides CreateCarbonView or fills, in CreateUI, the
// pane that the base's CreateCarbonView makes.
//
// Main thread only: a host creates, drives and closes its views there.
class AUCarbonViewBase {
public:
    explicit AUCarbonViewBase(AudioUnitCarbonView instance, Float32 notificationInterval = 0.1f);
    // Stops the idle timer and disposes of the base's pane.
    virtual ~AUCarbonViewBase();
    AUCarbonViewBase(const AUCarbonViewBase&) = delete;
    AUCarbonViewBase& operator=(const AUCarbonViewBase&) = delete;

    // Every selector but open: the instance's storage is the view. Close
    // deletes it (it lives on the system heap), create and set-event-listener
    // run their operations, any other selector is refused with
    // badComponentSelector. An exception leaving a call becomes its status as
    // for a unit.
    static OSStatus ComponentEntryDispatch(ComponentParameters* params, AUCarbonViewBase* view);

    // Called once after construction; the base's does nothing.
    virtual void PostConstructor() {}

    // Stores the unit and the window, makes a user pane of the offered size
    // at the location in the parent control and runs CreateUI with the
    // location; then the pane's control events reach HandleEvent and the
    // idle timer runs every notification interval. The pane in outControl.
    // A failure disposes of the pane again.
    virtual OSStatus CreateCarbonView(AudioUnit editUnit, tul::WindowRef window, tul::ControlRef parentControl,
                                      const Float32Point& location, const Float32Point& size,
                                      tul::ControlRef& outControl);
    // Fills the pane; the base's adds nothing.
    virtual OSStatus CreateUI(Float32 x, Float32 y);
    // A control event of the base's pane (its draw and wheel events): true
    // when handled, false to pass it on, as the base's does.
    virtual bool HandleEvent(tul::EventHandlerCallRef call, tul::CPlatformEvent& event);
    // The global bounds of a view of the editor by its path below the main
    // window; the base knows no views (badComponentSelector).
    virtual OSStatus FindView(const char* path, tul::CWindowRect& bounds);
    // Each tick of the idle timer; the base's does nothing.
    virtual void RespondToEventTimer(tul::EventLoopTimerRef timer);

    // The host's listener of the user's gestures on parameters, and the call
    // that tells it of one (nothing without a listener).
    void SetEventListener(AudioUnitCarbonViewEventListener listener, void* userData);
    void TellListener(const AudioUnitParameter& parameter, AudioUnitCarbonViewEventID event, const void* eventParam);

    AudioUnitCarbonView GetComponentInstance() const { return componentInstance; }
    Float32 GetNotificationInterval() const { return notificationInterval; }
    AudioUnit GetEditAudioUnit() const { return editAudioUnit; }
    tul::WindowRef GetCarbonWindow() const { return carbonWindow; }
    // The pane of the base's CreateCarbonView; 0 when a view made its own.
    tul::ControlRef GetCarbonPane() const { return carbonPane; }

protected:
    // Stored by CreateCarbonView; a view may hand out the unit's address.
    AudioUnit editAudioUnit = nullptr;
    tul::WindowRef carbonWindow = 0;

private:
    static int32_t paneEventProc(tul::EventHandlerCallRef call, tul::CPlatformEvent& event, void* view);
    static void idleTimerProc(tul::EventLoopTimerRef timer, void* view);
    // Stops the timer, removes the handler and disposes of the pane.
    void disposePane();

    AudioUnitCarbonView componentInstance;
    Float32 notificationInterval;
    tul::ControlRef carbonPane = 0;
    tul::EventHandlerRef paneHandler = 0;
    tul::EventLoopTimerRef idleTimer = 0;
    AudioUnitCarbonViewEventListener eventListener = nullptr;
    void* eventListenerUserData = nullptr;
};
