#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CObjectHandlers.h"
#include "Core/CResourceReader.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"

namespace tul {

class CObject;

// The application: the start-up that registers the object classes and the
// embedded resources and builds the shared tree, and the maker of the root
// objects of instance and editor trees. The one object is made by the
// static initialisation (CStaticInitialiser) and has no data of its own; its
// tables are class-wide.
class CApplication : public CCheckedObject {
public:
    // The registration list: every registrable class with its create and
    // handler-registration functions, in registration order. Assembled by
    // the static initialisation from the folders' class functions.
    static CStaticInstance<CObjectClassList> Creators;
    // The handler tables made at start-up, one per registered class.
    static CStaticInstance<CObjectHandlersList> ObjectHandlers;
    // The embedded resources (a table ended by a null entry), supplied by
    // the target that embeds them before the static initialisation runs;
    // null files nothing.
    static const CResourceReader::CResourceEntry* Resources;

    // Registers the classes and the resources, then builds the shared tree
    // from "SharedData.xml". Only a failed class registration fails; a
    // description that does not load is logged and leaves the shared tree
    // as far as it was built.
    [[nodiscard]] unsigned long init();
    // Makes the shared root, which dispatches no events, stores it in
    // CObject::SharedObject at once and loads the description name into it
    // (with an empty name, only initialises it). Fails when a shared tree
    // exists; on a load error the partly built tree stays.
    [[nodiscard]] unsigned long initSharedObject(const CString& name);
    // Makes the root of an instance or editor tree with a notify server of
    // its own and loads the description name into it (with an empty name,
    // only initialises it). Fails, making nothing, before the shared tree
    // exists; on a load error the new root is released and root unchanged.
    [[nodiscard]] unsigned long initRootObject(CObject*& root, const CString& name);
    // Logs the end of the application and frees this object. The shared
    // tree is left to the unload sequence.
    void release();
    // The event loop of a stand-alone application: dispatches the main
    // thread's queue until it holds nothing more. Nothing in the plug-in
    // calls it.
    [[nodiscard]] unsigned long run();

private:
    // The root's content: the description name, or with an empty name the
    // root's own three initialisation steps.
    [[nodiscard]] static unsigned long loadRoot(CObject* root, const CString& name);
};

// The application object; null until the start-up succeeds and after the
// unload. Instances refuse to initialise without it.
extern CApplication* Application;

} // namespace tul
