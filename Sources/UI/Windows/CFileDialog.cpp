/*
 * Runs file dialogs asynchronously through a table of requests keyed by id. createDialog stores a
 * record and posts a start event to a hidden anchor window; windowProc receives it and has
 * handleEvent build and run the platform dialog. The dialog's answer comes back through eventProc
 * to handleResult, which sends the target its event and posts the close, and handleClose then
 * frees the windows and the entry. Only the id travels through events and callbacks, so each step
 * looks the record up again and does nothing if it has gone.
 */
#include "UI/Windows/CFileDialog.h"

#include "Core/CErrorCodeInfo.h"
#include "Core/CNotifyServer.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "UI/Windows/WindowStatusText.h"

#include <algorithm>
#include <cstdint>

namespace tul {

constinit CStaticInstance<CFileDialog> FileDialog;

namespace {

constexpr uint32_t StartKind = fourCharCode("tulf");
constexpr uint32_t CloseKind = fourCharCode("tulc");
// The anchor window lies over the parent's content, this far below its top.
constexpr int AnchorTopOffset = 10;
// At most this many UTF-16 units of a typed save name are used.
constexpr int MaxSaveNameUnits = 512;

constexpr const char* CreateWindowError =
    "@tulstr_CFileDialog_createDialog_CreateWinMac Unable to create new window (error %1).";
constexpr const char* DialogOptionsError =
    "@tulstr_CFileDialog_handleEvent_DialogOptsError Unable to get file dialog creation options (error %1).";
constexpr const char* OpenDialogError =
    "@tulstr_CFileDialog_handleEvent_OpenDialogError Unable to create file opening dialog (error %1).";
constexpr const char* SaveDialogError =
    "@tulstr_CFileDialog_handleEvent_SaveDialogError Unable to create file saving dialog (error %1).";
constexpr const char* NotImplementedError =
    "@tulstr_CFileDialog_handleEvent_NotImplemented Choose file dialog not implemented.";
constexpr const char* InvalidModeError = "@tulstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode.";
constexpr const char* RunDialogError = "@tulstr_CFileDialog_handleEvent_RunDialogError Unable to run file dialog (error %1).";

// Result parameters.
constexpr const char* PathParam = "path";
constexpr const char* FileNameParam = "filename";
constexpr const char* ExtensionParam = "extension";
constexpr const char* FileCountParam = "filecount";
constexpr const char* FileName1Param = "filename1";
constexpr const char* Extension1Param = "extension1";

std::u16string toUTF16(const CString& text)
{
    CBuffer<uint16_t, 32, int> units;
    CSystem::convertStringToUTF16(text, units);
    return std::u16string(reinterpret_cast<const char16_t*>(units.getData()), size_t(units.getSize()));
}

CString fromUTF16(const std::u16string& units)
{
    CString text;
    for (char16_t unit : units)
        text.appendChar(int(unit));
    return text;
}

CString fromUTF8(const std::string& bytes)
{
    CString text;
    CSystem::convertUTF8ToString(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()), text);
    return text;
}

// The id itself is stored in the pointer-sized user data, so a callback that arrives after its
// request was closed finds no entry instead of a dangling pointer.
int idOf(void* userData) { return int(reinterpret_cast<intptr_t>(userData)); }
void* userDataOf(int id) { return reinterpret_cast<void*>(intptr_t(id)); }

} // namespace

CFileDialog::~CFileDialog() = default;

unsigned long CFileDialog::init(const CString&)
{
    // An anchor of 0 marks "no such request"; findRequest returns this record for an unknown id.
    emptyParams.anchorWindow = 0;
    initialised = true;
    return 0;
}

// Returns a copy, so callers can make platform calls without holding the lock. Changes to the copy
// do not reach the table; handleEvent therefore writes the dialog handle into the entry itself.
CFileDialog::CFileDialogParams CFileDialog::findRequest(int id)
{
    CCriticalRegionKeeper keeper(requestsSync);
    const auto* entry = requests.findNode(id);
    return entry ? entry->value : emptyParams;
}

int CFileDialog::getPendingCount()
{
    CCriticalRegionKeeper keeper(requestsSync);
    return requests.getCount();
}

unsigned long CFileDialog::createDialog(WindowRef parentWindow, CObject* target, const CString& eventName,
                                        CFileDialogMode mode, const CString& folder, const CString& fileName,
                                        const CString& extension, const CString& filterDescription,
                                        bool numberedResult)
{
    CWindowSystem& windows = CWindowSystem::get();
    CWindowRect bounds;
    (void)windows.getWindowBounds(parentWindow, WindowCodes::ContentRegion, bounds);
    // Keeps the rectangle from turning inside out in a very low window: top 100 and bottom 105
    // give 105, not 110.
    bounds.top = std::min(bounds.top + AnchorTopOffset, bounds.bottom);
    CFileDialogParams request;
    if (const int32_t status =
            windows.createNewWindow(WindowCodes::FloatingWindowClass,
                                    WindowCodes::StandardHandlerAttribute | WindowCodes::CompositingAttribute, bounds,
                                    request.anchorWindow))
        return TUL_NEW_ERROR(CString::EmptyString, CreateWindowError, windowStatusText(status));
    // An anchor without its handler could never start or close the request.
    if (const int32_t status = windows.installEventHandler(
            request.anchorWindow, &windowProc, {{CSystem::EventClass, StartKind}, {CSystem::EventClass, CloseKind}},
            nullptr, nullptr)) {
        (void)windows.disposeWindow(request.anchorWindow);
        return TUL_NEW_ERROR(CString::EmptyString, CreateWindowError, windowStatusText(status));
    }
    (void)windows.setWindowAlpha(request.anchorWindow, 0.0f);
    (void)windows.showWindow(request.anchorWindow);

    request.filterProc = &filterProc;
    request.eventProc = &eventProc;
    request.windowProc = &windowProc;
    request.folder = folder;
    request.fileName = fileName;
    request.extension = extension;
    // The extension is the key, since filterProc looks a file's extension up here and the save
    // dialog builds its format list from the same table.
    request.filters.insertNode(extension)->value = filterDescription;
    request.numberedResult = numberedResult;
    request.mode = mode;
    // The target is remembered by dispatcher id and full name, not by pointer, so it may be
    // destroyed while the dialog is open.
    request.notifyServerId = target->getNotifyServerId();
    request.targetName = target->getFullName();
    request.eventName = eventName;
    CFileDialog& service = *FileDialog;
    {
        CCriticalRegionKeeper keeper(service.requestsSync);
        // The id is taken and the record inserted under one lock. Both happen before the start
        // event is posted, because the event carries just the id and its handler must find the
        // entry.
        request.id = service.nextId++;
        service.requests.insertNode(request.id)->value = request;
    }
    if (const unsigned long error = CSystem::sendEvent(windows.getWindowEventTarget(request.anchorWindow),
                                                       CSystem::EventClass, StartKind, CSystem::EventIndexParam,
                                                       uint32_t(request.id))) {
        // The caller hears of it; nothing would ever start or close it.
        service.closeRequest(request);
        return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    return 0;
}

// On an error the request stays in the table; windowProc then answers it as cancelled, and that
// answer leads to its close.
unsigned long CFileDialog::handleEvent(int id)
{
    const CFileDialogParams request = findRequest(id);
    // The request was closed before its start event arrived, which counts as success.
    if (!request.anchorWindow)
        return 0;
    CNavDialogs& dialogs = CNavDialogs::get();
    CNavDialogOptions options;
    if (const int32_t status = dialogs.getDefaultOptions(options))
        return TUL_NEW_ERROR(CString::EmptyString, DialogOptionsError, windowStatusText(status));
    // Assigned rather than combined, so the flags from the default options are dropped.
    options.optionFlags = CNavDialogs::DontAddTranslateItems;
    options.modality = WindowCodes::ModalityAppModal;
    options.parentWindow = request.anchorWindow;
    NavDialogRef dialog = 0;
    switch (request.mode) {
    case ModeOpen:
        if (const int32_t status =
                dialogs.createChooseFileDialog(options, request.eventProc, request.filterProc, userDataOf(id), dialog))
            return TUL_NEW_ERROR(CString::EmptyString, OpenDialogError, windowStatusText(status));
        break;
    case ModeSave:
        // The format pop-up: "<description> (*.<extension>)" per filter.
        for (const auto* filter = request.filters.firstNode(); filter; filter = request.filters.nextNode(filter))
            options.popupItems.push_back(toUTF16(filter->value + " (*." + filter->key + ")"));
        if (!request.fileName.isEmpty())
            options.saveFileName = toUTF16(request.fileName);
        if (const int32_t status = dialogs.createPutFileDialog(options, 0, fourCharCode("****"), request.eventProc,
                                                               userDataOf(id), dialog))
            return TUL_NEW_ERROR(CString::EmptyString, SaveDialogError, windowStatusText(status));
        break;
    case ModeChoose:
        return TUL_NEW_ERROR(CString::EmptyString, NotImplementedError);
    default:
        return TUL_NEW_ERROR(CString::EmptyString, InvalidModeError);
    }
    {
        // The local request is a copy, so the handle goes into the table entry, where the close
        // finds it to dispose of it. It is stored before run, so an answer given while the dialog
        // runs already has it in place. The entry is looked up again because the lock was not held
        // in between.
        CCriticalRegionKeeper keeper(requestsSync);
        if (auto* entry = requests.findNode(id))
            entry->value.dialog = dialog;
    }
    // The dialog is disposed of here, and the stored handle is then reset to 0 so that the later
    // close does not dispose of it a second time.
    if (const int32_t status = dialogs.run(dialog)) {
        (void)dialogs.dispose(dialog);
        CCriticalRegionKeeper keeper(requestsSync);
        if (auto* entry = requests.findNode(id))
            entry->value.dialog = 0;
        return TUL_NEW_ERROR(CString::EmptyString, RunDialogError, windowStatusText(status));
    }
    return 0;
}

// Splits the chosen path, sends it to the target and asks for the close. For an id no longer in
// the table it sends nothing.
void CFileDialog::handleResult(int id, const CStructArray<CString, 32>& paths)
{
    const CFileDialogParams request = findRequest(id);
    if (!request.anchorWindow)
        return;
    CString path = paths.getCount() > 0 ? paths[0] : CString();
    CString fileName;
    CString extension;
    // "/Music/Kit.wav" becomes path "/Music/", file name "Kit.wav" and extension "wav". The file
    // name keeps its extension, and the path keeps its final slash.
    const int slash = path.findLastChar('/');
    if (slash < 0) {
        fileName = path;
        path = CString();
    } else {
        fileName = path.substr(slash + 1, -1);
        path = path.substr(0, slash + 1);
    }
    // An empty name skips the default extension, so a cancel reaches the target with all its
    // strings empty instead of as a bare ".wav".
    if (!fileName.isEmpty()) {
        // The dot is searched for in the file name alone, so one in a folder name is not taken for
        // an extension.
        const int dot = fileName.findLastChar('.');
        if (dot >= 0)
            extension = fileName.substr(dot + 1, -1);
        // A name typed without an extension gets the requested one: "Kit" with "wav" becomes
        // "Kit.wav".
        if (extension.isEmpty() && !request.extension.isEmpty()) {
            extension = request.extension;
            fileName.append(".");
            fileName.append(extension);
        }
    }
    CMap<CString, CAttribute> params;
    // Both forms carry the same single file and differ in the parameter names and the added count;
    // "path" is common to both.
    if (request.numberedResult) {
        params.insertNode(CString(FileCountParam))->value.setInt(1);
        params.insertNode(CString(FileName1Param))->value.setString(fileName);
        params.insertNode(CString(Extension1Param))->value.setString(extension);
    } else {
        params.insertNode(CString(FileNameParam))->value.setString(fileName);
        params.insertNode(CString(ExtensionParam))->value.setString(extension);
    }
    params.insertNode(CString(PathParam))->value.setString(path);
    CNotifyServer::sendEventById(request.notifyServerId, request.targetName, request.eventName, params);
    // The close is posted, not made here, because this can run inside the dialog's own callback
    // and closing disposes of that dialog. It follows the answer, which still needs the record's
    // target and event name.
    unsigned long error = CSystem::sendEvent(CWindowSystem::get().getWindowEventTarget(request.anchorWindow),
                                             CSystem::EventClass, CloseKind, CSystem::EventIndexParam, uint32_t(id));
    CSystem::echoErrorCodeInfo(error);
}

// Expects a copy of the record, as its id is still needed for the deletion. The lock is taken only
// after the platform calls, so it is not held while they run.
void CFileDialog::closeRequest(const CFileDialogParams& request)
{
    if (request.dialog)
        (void)CNavDialogs::get().dispose(request.dialog);
    (void)CWindowSystem::get().disposeWindow(request.anchorWindow);
    CCriticalRegionKeeper keeper(requestsSync);
    requests.deleteKey(request.id);
}

void CFileDialog::handleClose(int id)
{
    // The record as it is now: the dialog was stored after the start.
    const CFileDialogParams request = findRequest(id);
    // A repeated close event finds no entry and changes nothing.
    if (request.anchorWindow)
        closeRequest(request);
}

int32_t CFileDialog::windowProc(EventHandlerCallRef, CPlatformEvent& event, void*)
{
    uint32_t id = 0;
    // The id is read only once class and kind match. An event without an id is passed on as not
    // handled, like one of a foreign kind.
    if (event.getClass() != CSystem::EventClass ||
        (event.getKind() != StartKind && event.getKind() != CloseKind) ||
        !event.getParameter(CSystem::EventIndexParam, id))
        return WindowCodes::EventNotHandledErr;
    if (event.getKind() == CloseKind) {
        FileDialog->handleClose(int(id));
        return WindowCodes::NoErr;
    }
    // An error ends here: it is logged, and the window system is told that the event was handled.
    if (unsigned long error = FileDialog->handleEvent(int(id))) {
        // A request that cannot start is answered as cancelled, which sends
        // the target its empty result and closes the request.
        CSystem::echoErrorCodeInfo(error);
        CStructArray<CString, 32> cancelled;
        // One empty path is the same form in which eventProc reports a cancel, so handleResult
        // needs no separate case.
        cancelled.add(CString());
        FileDialog->handleResult(int(id), cancelled);
    }
    return WindowCodes::NoErr;
}

// Decides which items the open dialog offers; the save dialog is created without it. Files with no
// readable extension are refused, and so is every file once the request has left the table.
bool CFileDialog::filterProc(const CNavItem& item, void* userData)
{
    // Folders pass whatever their name, so that the user can still move through them.
    if (item.isFolder)
        return true;
    std::string extension;
    if (!CNavDialogs::copyItemExtension(item.path, extension))
        return false;
    CFileDialog& service = *FileDialog;
    // The entry is examined in place under the lock, which spares copying a whole record with its
    // strings and filters for each item.
    CCriticalRegionKeeper keeper(service.requestsSync);
    const auto* entry = service.requests.findNode(idOf(userData));
    return entry && entry->value.filters.findNode(fromUTF8(extension)) != nullptr;
}

void CFileDialog::eventProc(uint32_t selector, NavDialogRef dialog, uint32_t action, void* userData)
{
    // The dialog reports other events here too; only a final choice or a cancel may answer the
    // request.
    if (selector != CNavDialogs::UserActionSelector ||
        (action != CNavDialogs::ActionCancel && action != CNavDialogs::ActionSaveAs &&
         action != CNavDialogs::ActionChoose))
        return;
    // Stays empty on a cancel and also when the reply cannot be read, so the target sees both as a
    // cancel.
    CString path;
    if (action != CNavDialogs::ActionCancel) {
        CNavDialogs& dialogs = CNavDialogs::get();
        CNavReply reply;
        if (!dialogs.getReply(dialog, reply)) {
            path = fromUTF8(reply.selection);
            std::u16string name;
            // When saving, the selection is the folder and the typed name comes separately:
            // "/Music" and "Kit" are joined to "/Music/Kit", which handleResult splits again.
            if (action == CNavDialogs::ActionSaveAs && !dialogs.getSaveFileName(dialog, name)) {
                if (name.size() > size_t(MaxSaveNameUnits))
                    name.resize(MaxSaveNameUnits);
                path.append("/");
                path.append(fromUTF16(name));
            }
        }
    }
    CStructArray<CString, 32> paths;
    paths.add(path);
    FileDialog->handleResult(idOf(userData), paths);
}

} // namespace tul
