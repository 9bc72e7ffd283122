/*
 * Brings up the object system in a fixed sequence: classes are registered first, embedded
 * resources next, and the shared tree is loaded last. After that, callers ask for further trees
 * one at a time, which works only while CObject::SharedObject is set. Both kinds of root get their
 * content through loadRoot; they differ in when the root becomes visible and in who keeps it after
 * a failed load.
 */
#include "Core/CApplication.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Platform/Events/CEventQueue.h"

namespace tul {

constinit CStaticInstance<CObjectClassList> CApplication::Creators;
constinit CStaticInstance<CObjectHandlersList> CApplication::ObjectHandlers;
// The library's load function assigns this pointer; with constant initialisation no later
// initialiser can overwrite it.
constinit const CResourceReader::CResourceEntry* CApplication::Resources = nullptr;
constinit CApplication* Application = nullptr;

namespace {

constexpr char InitializingText[] = "Initializing application...";
constexpr char FinalizingText[] = "Finalizing application...";
constexpr char SharedDescriptionName[] = "SharedData.xml";

constexpr char SharedObjectExists[] =
    "@tulstr_CApplication_initSharedObject Shared object already exists.";
constexpr char NoSharedObject[] = "@tulstr_CApplication_initRootObject No shared object created.";

} // namespace

unsigned long CApplication::init()
{
    CConsole::writeToLog(CString(InitializingText));
    if (const unsigned long error = CObject::registerClasses(*Creators, *ObjectHandlers))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (Resources)
        CResourceReader::registerResources(Resources);
    if (const unsigned long error = initSharedObject(CString(SharedDescriptionName))) {
        errorInfo(error)->echoLines();
        isError(error);
    }
    return 0;
}

unsigned long CApplication::initSharedObject(const CString& name)
{
    if (CObject::SharedObject)
        return TUL_NEW_ERROR(CString::EmptyString, CString(SharedObjectExists));
    CObject* shared = new CObject;
    // Set before loading and kept when loading fails: a second call then ends in
    // SharedObjectExists, while initRootObject still finds its precondition met.
    CObject::SharedObject = shared;
    shared->initRoot();
    shared->setNotifyServer(nullptr);
    if (const unsigned long error = loadRoot(shared, name))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CApplication::initRootObject(CObject*& root, const CString& name)
{
    if (!CObject::SharedObject)
        return TUL_NEW_ERROR(CString::EmptyString, CString(NoSharedObject));
    CObject* created = new CObject;
    // Releases the new root on the early return below. The caller's root is assigned only after
    // dismiss, so it never refers to a half-loaded tree.
    CObject::CReleaseGuard unfinished(created);
    created->initRoot();
    created->setNotifyServer(new CNotifyServer);
    if (const unsigned long error = loadRoot(created, name))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    unfinished.dismiss();
    root = created;
    return 0;
}

unsigned long CApplication::loadRoot(CObject* root, const CString& name)
{
    if (!name.isEmpty())
        return root->loadXMLData(name, true);
    // The steps stop at the first error, which goes back unwrapped because both callers add their
    // own TUL_PASS_ERROR.
    if (const unsigned long error = root->init())
        return error;
    if (const unsigned long error = root->initAttrs())
        return error;
    return root->initChilds();
}

void CApplication::release()
{
    CConsole::writeToLog(CString(FinalizingText));
    // The object must come from new, and nothing may touch it after this.
    delete this;
}

// The stand-in's event loop has no timers and no end of its own: the loop
// runs until a pump finds nothing to dispatch (or is refused because this is
// not the main thread).
unsigned long CApplication::run()
{
    CEventQueue& queue = CEventQueue::getMainQueue();
    while (queue.pump() > 0) {
    }
    return 0;
}

} // namespace tul
