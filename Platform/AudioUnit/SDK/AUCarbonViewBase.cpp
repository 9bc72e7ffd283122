/*
 * Turns the view component's selector calls into calls on a view object and manages the
 * window-system resources behind that view. CreateCarbonView makes a pane, attaches it to the
 * host's parent control, hooks up its events, lets CreateUI fill it and starts the idle timer
 * last. The handler and the timer both carry the view as a raw pointer, which the two static procs
 * cast back, so disposePane has to undo them before the view goes.
 */
#include "Platform/AudioUnit/SDK/AUCarbonViewBase.h"

#include "Platform/AudioUnit/SDK/ComponentEntry.h"

using namespace tul;
using namespace tul::WindowCodes;

namespace {

// The control events of a pane: its drawing and the wheel over it.
const std::vector<CEventType> PaneEvents{{ClassControl, ControlDraw}, {ClassMouse, MouseWheelMoved}};

} // namespace

AUCarbonViewBase::AUCarbonViewBase(AudioUnitCarbonView instance, Float32 notificationInterval)
    : componentInstance(instance), notificationInterval(notificationInterval)
{
}

AUCarbonViewBase::~AUCarbonViewBase()
{
    disposePane();
}

OSStatus AUCarbonViewBase::ComponentEntryDispatch(ComponentParameters* params, AUCarbonViewBase* view)
{
    if (!params || !view)
        return badComponentInstance;
    return CallComponentEntry([&]() -> OSStatus {
        switch (params->what) {
        case kComponentCloseSelect:
            // The destructor releases the timer, handler and pane; nothing after this line may
            // touch the view.
            delete view;
            return noErr;
        case kAudioUnitCarbonViewCreateSelect: {
            const auto* p = static_cast<const AudioUnitCarbonViewCreateParams*>(params->params);
            // These three pointers are turned into references below, so a null one has to be
            // refused here.
            if (!p || !p->location || !p->size || !p->outControl)
                return paramErr;
            return view->CreateCarbonView(p->editUnit, p->window, p->parentControl, *p->location, *p->size,
                                          *p->outControl);
        }
        case kAudioUnitCarbonViewSetEventListenerSelect: {
            const auto* p = static_cast<const AudioUnitCarbonViewSetEventListenerParams*>(params->params);
            if (!p)
                return paramErr;
            // A null listener is accepted and turns TellListener into a no-op.
            view->SetEventListener(p->listener, p->userData);
            return noErr;
        }
        case kAudioUnitCarbonViewFindViewSelect: {
            const auto* p = static_cast<const AudioUnitCarbonViewFindViewParams*>(params->params);
            if (!p || !p->path || !p->bounds)
                return paramErr;
            return view->FindView(p->path, *p->bounds);
        }
        default:
            return badComponentSelector;
        }
    });
}

OSStatus AUCarbonViewBase::FindView(const char*, CWindowRect&)
{
    return badComponentSelector;
}

OSStatus AUCarbonViewBase::CreateCarbonView(AudioUnit editUnit, WindowRef window, ControlRef parentControl,
                                            const Float32Point& location, const Float32Point& size,
                                            ControlRef& outControl)
{
    editAudioUnit = editUnit;
    carbonWindow = window;
    // A second create on the same view releases the earlier pane first, because its handle is
    // about to be overwritten.
    disposePane();
    CWindowSystem& windows = CWindowSystem::get();
    // Fractions of location and size are dropped separately: x 10.5 with width 300.9 gives left 10
    // and right 310.
    const int left = int(location.x);
    const int top = int(location.y);
    if (const int32_t status =
            windows.createUserPaneControl(0, {left, top, left + int(size.x), top + int(size.y)}, 0, carbonPane))
        return status;
    uint32_t attributes = 0;
    OSStatus status = windows.getWindowAttributes(window, attributes);
    // The window's mode decides how the pane is attached; the two calls take parent and child in
    // opposite order.
    if (status == noErr)
        status = attributes & CompositingAttribute ? windows.addSubview(parentControl, carbonPane)
                                                   : windows.embedControl(carbonPane, parentControl);
    // Each step runs only while status is still noErr, so the first failure is the one returned.
    // The handler is in place before CreateUI, the timer only after it, so no tick meets a
    // half-built view.
    if (status == noErr)
        status = windows.installEventHandler(carbonPane, &paneEventProc, PaneEvents, this, &paneHandler);
    if (status == noErr)
        status = CreateUI(location.x, location.y);
    // An interval of 0 asks for no idle calls.
    if (status == noErr && notificationInterval > 0 &&
        CEventQueue::getMainQueue().getTimers().install(notificationInterval, notificationInterval, &idleTimerProc,
                                                        this, idleTimer))
        status = paramErr;
    // outControl is written only on success; the stored unit and window stay set even after a
    // failure.
    if (status != noErr) {
        disposePane();
        return status;
    }
    outControl = carbonPane;
    return noErr;
}

OSStatus AUCarbonViewBase::CreateUI(Float32, Float32)
{
    return noErr;
}

bool AUCarbonViewBase::HandleEvent(EventHandlerCallRef, CPlatformEvent&)
{
    return false;
}

void AUCarbonViewBase::RespondToEventTimer(EventLoopTimerRef) {}

void AUCarbonViewBase::SetEventListener(AudioUnitCarbonViewEventListener listener, void* userData)
{
    eventListener = listener;
    eventListenerUserData = userData;
}

void AUCarbonViewBase::TellListener(const AudioUnitParameter& parameter, AudioUnitCarbonViewEventID event,
                                    const void* eventParam)
{
    if (eventListener)
        eventListener(eventListenerUserData, componentInstance, &parameter, event, eventParam);
}

int32_t AUCarbonViewBase::paneEventProc(EventHandlerCallRef call, CPlatformEvent& event, void* view)
{
    // An unhandled event is reported as such so that the window system can offer it to other
    // handlers.
    return static_cast<AUCarbonViewBase*>(view)->HandleEvent(call, event) ? NoErr : EventNotHandledErr;
}

void AUCarbonViewBase::idleTimerProc(EventLoopTimerRef timer, void* view)
{
    static_cast<AUCarbonViewBase*>(view)->RespondToEventTimer(timer);
}

void AUCarbonViewBase::disposePane()
{
    // Callbacks into the view are cut off before the pane is disposed of. Each handle is zeroed
    // afterwards, so a repeated call, as from the destructor after a failed create, does nothing.
    if (idleTimer)
        static_cast<void>(CEventQueue::getMainQueue().getTimers().remove(idleTimer));
    idleTimer = 0;
    // A host that disposed of its window first took the pane and its
    // handler with it: the window system refuses the stale handles.
    if (paneHandler)
        static_cast<void>(CWindowSystem::get().removeEventHandler(paneHandler));
    paneHandler = 0;
    if (carbonPane)
        static_cast<void>(CWindowSystem::get().disposeControl(carbonPane));
    carbonPane = 0;
}
