#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CStaticInstance.h"
#include "Core/CString.h"
#include "Platform/Sync/CCriticalRegion.h"
#include "Platform/Windows/CNavDialogs.h"

namespace tul {

class CObject;

// The process-wide file-dialog service (FileDialog): an object of an editor
// asks for a file to open or to save and gets the answer later, as an event
// of its own under a name it chose, with "path" (the folder, ending in
// "/"), "filename" and "extension" (or, numbered, "filecount" 1,
// "filename1" and "extension1"); a cancel sends empty values.
//
// A request lives in the table under an id (counting up from 1, never
// reused) with an anchor window that receives its two events: "tulx"/"tulf"
// starts the platform dialog from the event loop, "tulc" disposes of the
// anchor and the entry after the answer was sent. The answer goes to the
// target's tree by dispatcher id and full name, bridged, so the target's
// handler runs at a later turn of the event loop, never inside the dialog's
// callback; a tree that has gone receives nothing. A request that fails to
// start logs its error and is answered as cancelled, so that it closes.
//
// Threads: every entry runs on the main thread; requestsSync guards the
// table and nextId and is held only to copy a record in or out.
class CFileDialog {
public:
    enum CFileDialogMode : int32_t { ModeOpen = 0, ModeSave = 1, ModeChoose = 2 };

    // One request. Copies copy the strings and the filter table in depth
    // and the handles as they are; nothing here owns the platform objects.
    struct CFileDialogParams {
        WindowRef anchorWindow = 0;
        NavDialogRef dialog = 0;
        NavFilterProc filterProc = nullptr;
        NavEventProc eventProc = nullptr;
        int id = 0;
        EventHandlerProc windowProc = nullptr;
        CString folder;
        CString fileName;
        CString extension;
        // Extension to description.
        CMap<CString, CString> filters;
        bool numberedResult = false;
        CFileDialogMode mode = ModeOpen;
        int notifyServerId = -1;
        CString targetName;
        CString eventName;
    };

    ~CFileDialog();

    // Called once by the static initialisation; the name is not used.
    [[nodiscard]] unsigned long init(const CString& name);
    bool isInitialised() const { return initialised; }

    // Stores a request and posts its start; returns at once. The parent
    // window places the anchor; the target must belong to a tree with a
    // dispatcher. Any mode is accepted here; one other than open or save
    // fails when the request starts. When the start cannot be posted the
    // request is closed again and the error returned.
    [[nodiscard]] static unsigned long createDialog(WindowRef parentWindow, CObject* target, const CString& eventName,
                                                    CFileDialogMode mode, const CString& folder,
                                                    const CString& fileName, const CString& extension,
                                                    const CString& filterDescription, bool numberedResult);
    // Starts request id: creates and runs its platform dialog.
    [[nodiscard]] unsigned long handleEvent(int id);
    // Sends the result of request id from its chosen path (one entry, empty
    // after a cancel) and posts the request's close.
    void handleResult(int id, const CStructArray<CString, 32>& paths);
    // Disposes of the request's dialog and anchor window and removes it.
    void handleClose(int id);

    // Requests not yet closed.
    int getPendingCount();

    // The platform callbacks; userData carries the request id.
    static int32_t windowProc(EventHandlerCallRef call, CPlatformEvent& event, void* userData);
    static bool filterProc(const CNavItem& item, void* userData);
    static void eventProc(uint32_t selector, NavDialogRef dialog, uint32_t action, void* userData);

private:
    CFileDialogParams findRequest(int id);
    // Disposes of the anchor window (and the dialog) and drops the entry.
    void closeRequest(const CFileDialogParams& request);

    bool initialised = false;
    CFileDialogParams emptyParams;
    CMap<int, CFileDialogParams> requests;
    int nextId = 1;
    CCriticalRegion requestsSync;
};

extern CStaticInstance<CFileDialog> FileDialog;

} // namespace tul
