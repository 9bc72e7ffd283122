/*
 * Builds and tears down the editor tree behind the Audio Unit's Carbon view, and answers the
 * component calls that open and close that view. CreateCarbonView makes a root, hands it the unit
 * and window through attributes, loads the description below it and then reads the editor's
 * control back from the root. One tree pointer is shared by creation, view lookup and destruction,
 * and releaseEditor is where a held tree is given up. The entry point handles opening itself and
 * passes the other selectors to the SDK's dispatch.
 */
#include "Audio/AU/CAudioWrapperAUView.h"

#include "Audio/AU/AudioAUStatics.h"
#include "Core/CApplication.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CObject.h"
#include "Core/CRoundToNearestKeeper.h"
#include "Core/CSystem.h"
#include "Core/EditorRootAttributes.h"
#include "Platform/AudioUnit/SDK/ComponentEntry.h"
#include "UI/Windows/EditorViewLocation.h"

#include <utility>

namespace tul {

namespace {

constexpr char NoApplication[] =
    "@tulstr_CAudioWrapperAUView_CreateCarbonView_NoApp No application object created.";

void (*constructionHook)(const void* view) = nullptr;

void* toPointer(uint64_t handle)
{
    return reinterpret_cast<void*>(uintptr_t(handle));
}

} // namespace

CAudioWrapperAUView::CAudioWrapperAUView(AudioUnitCarbonView instance)
    : AUCarbonViewBase(instance, ParamNotificationInterval)
{
    // Runs after the base is built. If the hook throws, C++ destroys the base but never runs this
    // class's destructor.
    if (constructionHook)
        constructionHook(this);
}

CAudioWrapperAUView::~CAudioWrapperAUView()
{
    releaseEditor();
}

void CAudioWrapperAUView::setConstructionHook(void (*hook)(const void* view))
{
    constructionHook = hook;
}

OSStatus CAudioWrapperAUView::CreateCarbonView(AudioUnit editUnit, WindowRef window, ControlRef parentControl,
                                               const Float32Point&, const Float32Point&, ControlRef& outControl)
{
    CRoundToNearestKeeper roundToNearest;
    editAudioUnit = editUnit;
    carbonWindow = window;

    CObject* root = nullptr;
    // The new root goes into a local first, so a failure here returns with the earlier tree still
    // held.
    unsigned long error = Application ? Application->initRootObject(root, CString::EmptyString)
                                      : TUL_NEW_ERROR(CString::EmptyString, NoApplication);
    if (error) {
        CSystem::echoErrorCodeInfo(error);
        return kAudioUnitErr_FailedInitialization;
    }
    releaseEditor();
    editorRoot = root;
    // The attributes must precede the load, so that children created from the description find
    // them on the root.
    setRootAttributes(parentControl);

    // The root is initialised already: the description brings its children.
    error = editorRoot->loadXMLData(CString(UIDescriptionName), false);
    if (error) {
        CSystem::echoErrorCodeInfo(error);
        releaseEditor();
        return kAudioUnitErr_InvalidParameter;
    }
    outControl = ControlRef(
        uintptr_t(editorRoot->getPointerAttribute(CString(EditorRootAttributes::OpControl), nullptr)));
    // The load succeeded, so error is 0 on this path.
    if (!outControl) {
        // An empty error: reported only where an error window shows it.
        CSystem::echoErrorCodeInfo(error);
        releaseEditor();
        return kAudioUnitErr_InvalidParameter;
    }
    return noErr;
}

OSStatus CAudioWrapperAUView::FindView(const char* path, CWindowRect& bounds)
{
    // The null test comes first, so a lookup without an editor never reaches locateEditorView.
    return editorRoot && locateEditorView(editorRoot, CString(path), bounds) ? noErr
                                                                             : OSStatus(kAudioUnitErr_InvalidProperty);
}

void CAudioWrapperAUView::setRootAttributes(ControlRef parentControl)
{
    using namespace EditorRootAttributes;
    // A braced list is evaluated left to right, so all four attributes are set before the first
    // result is echoed, and one failure doesn't keep the others from being set.
    for (unsigned long error :
         {editorRoot->setAttribute(CString(AudioUnitVarPtr), static_cast<void*>(&editAudioUnit), true),
          editorRoot->setAttribute(CString(ParentWindow), toPointer(carbonWindow), true),
          editorRoot->setAttribute(CString(ParentControl), toPointer(parentControl), true),
          editorRoot->setAttribute(CString(PluginTech), CString(PluginTechAudioUnit), true)})
        CSystem::echoErrorCodeInfo(error);
}

bool CAudioWrapperAUView::HandleEvent(CPlatformEvent*)
{
    return true;
}

// A released tree is forgotten at once, so that nothing releases it again.
void CAudioWrapperAUView::releaseEditor()
{
    // The member is already null while the tree is being released, so code reached from that
    // release sees no editor.
    if (CObject* tree = std::exchange(editorRoot, nullptr))
        tree->release();
}

} // namespace tul

using tul::CAudioWrapperAUView;

extern "C" __attribute__((visibility("default"))) OSStatus CAudioWrapperAUViewEntry(ComponentParameters* params,
                                                                                  void* instanceStorage)
{
    // What open stored: the view itself.
    auto* storage = static_cast<CAudioWrapperAUView*>(instanceStorage);
    return CallComponentEntry([&]() -> OSStatus {
        // A null params fails both tests and goes to the SDK's dispatch. When isStartupShort
        // answers true, open returns memFullErr and no view is constructed.
        if (params && params->what == kComponentOpenSelect)
            return tul::isStartupShort() ? OSStatus(memFullErr)
                                         : OpenComponentObject<CAudioWrapperAUView>(*params);
        // The return value is computed before locals are destroyed, so the reserve lasts for the
        // whole close dispatch.
        if (params && params->what == kComponentCloseSelect) {
            // As the effect's close (CAudioWrapperAUEntry).
            const tul::CMemoryBlockPoolAllocator::CReserveScope reserve;
            return AUCarbonViewBase::ComponentEntryDispatch(params, storage);
        }
        return AUCarbonViewBase::ComponentEntryDispatch(params, storage);
    });
}
