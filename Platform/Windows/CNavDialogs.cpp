/*
 * Plays file dialogs from a queue of prepared answers instead of showing them. Creating a dialog
 * stores its options and procedures under a fresh handle; run moves the front answer into that
 * entry and posts an event to the main queue. When the queue dispatches it, deliver marks the
 * entry answered and calls the event procedure, which can then ask for the reply. One mutex guards
 * the dialogs, the script and the item lists, and it is not held while a filter or event procedure
 * runs.
 */
#include "Platform/Windows/CNavDialogs.h"

namespace tul {

using namespace WindowCodes;

namespace {

// The answer event: its kind and the parameter with the dialog's handle
// (low and high 32 bits).
constexpr uint32_t AnswerClass = fourCharCode("navd");
constexpr uint32_t AnswerKind = fourCharCode("answ");
constexpr uint32_t DialogLowParam = fourCharCode("dlgl");
constexpr uint32_t DialogHighParam = fourCharCode("dlgh");
// Returned for a reply asked of a dialog that was not confirmed.
constexpr int32_t NoReplyErr = ParamErr;

} // namespace

// The instance is never deleted, so the target registered with the main queue stays valid until
// the process ends.
CNavDialogs& CNavDialogs::get()
{
    static CNavDialogs* const instance = new CNavDialogs;
    return *instance;
}

// target is declared before targetRef, so it is already constructed when its address is
// registered.
CNavDialogs::CNavDialogs() : target(*this), targetRef(CEventQueue::getMainQueue().registerTarget(&target)) {}

int32_t CNavDialogs::getDefaultOptions(CNavDialogOptions& options)
{
    if (const int32_t status = CWindowSystem::get().takeFailure(CWindowSystem::EOperation::DialogOptions))
        return status;
    options = CNavDialogOptions{};
    options.optionFlags = DefaultOptionFlags;
    return NoErr;
}

int32_t CNavDialogs::createChooseFileDialog(const CNavDialogOptions& options, NavEventProc eventProc,
                                            NavFilterProc filterProc, void* userData, NavDialogRef& dialog)
{
    // An armed failure is taken before the arguments are checked, so a call with a null eventProc
    // uses it up too.
    if (const int32_t status = CWindowSystem::get().takeFailure(CWindowSystem::EOperation::CreateOpenDialog))
        return status;
    if (!eventProc)
        return ParamErr;
    // The handle is taken before the mutex, so the window system's lock is not requested while
    // this one is held.
    dialog = CWindowSystem::get().takeHandle();
    std::lock_guard hold(mutex);
    dialogs[dialog] = CDialog{false, options, eventProc, filterProc, userData, false, {}};
    return NoErr;
}

int32_t CNavDialogs::createPutFileDialog(const CNavDialogOptions& options, uint32_t, uint32_t, NavEventProc eventProc,
                                         void* userData, NavDialogRef& dialog)
{
    if (const int32_t status = CWindowSystem::get().takeFailure(CWindowSystem::EOperation::CreateSaveDialog))
        return status;
    if (!eventProc)
        return ParamErr;
    dialog = CWindowSystem::get().takeHandle();
    std::lock_guard hold(mutex);
    dialogs[dialog] = CDialog{true, options, eventProc, nullptr, userData, false, {}};
    return NoErr;
}

int32_t CNavDialogs::run(NavDialogRef dialog)
{
    if (const int32_t status = CWindowSystem::get().takeFailure(CWindowSystem::EOperation::RunDialog))
        return status;
    // Working copies, so that the filter can run unlocked while other threads change the dialogs
    // or the items.
    CDialog entry;
    std::vector<CNavItem> asked;
    {
        std::lock_guard hold(mutex);
        const auto found = dialogs.find(dialog);
        if (found == dialogs.end())
            return ParamErr;
        entry = found->second;
        asked = items;
    }
    // The filter runs as the dialog lists its folder, outside the lock: it
    // may call back into the service that made the dialog.
    std::vector<std::string> accepted;
    // A save dialog, or an open one without a filter, accepts nothing and so empties the list of
    // the last run.
    if (!entry.isSave && entry.filterProc)
        for (const CNavItem& item : asked)
            if (entry.filterProc(item, entry.userData))
                accepted.push_back(item.path);
    std::lock_guard hold(mutex);
    listed = std::move(accepted);
    if (script.empty())
        return NoErr;
    CDialog& running = dialogs.at(dialog);
    // The answer is stored now, but answered stays false until deliver runs; until then getReply
    // returns NoReplyErr.
    running.answer = script.front();
    script.pop_front();
    CPlatformEvent event(AnswerClass, AnswerKind);
    // The 64-bit handle travels as two 32-bit halves: 0x100000002 is sent as low 2 and high 1.
    event.setParameter(DialogLowParam, uint32_t(dialog));
    event.setParameter(DialogHighParam, uint32_t(dialog >> 32));
    return CEventQueue::getMainQueue().post(targetRef, event, CEventQueue::EPriority::Standard);
}

void CNavDialogs::CAnswerTarget::handleEvent(const CPlatformEvent& event)
{
    uint32_t low = 0, high = 0;
    // Both halves must be present. The cast widens high before the shift: 1 << 32 | 2 gives
    // 0x100000002 again.
    if (event.getParameter(DialogLowParam, low) && event.getParameter(DialogHighParam, high))
        dialogs.deliver(NavDialogRef(high) << 32 | low);
}

void CNavDialogs::deliver(NavDialogRef dialog)
{
    NavEventProc eventProc;
    void* userData;
    uint32_t action;
    {
        std::lock_guard hold(mutex);
        const auto found = dialogs.find(dialog);
        // The dialog may have been disposed of between run and this pump; its answer is then
        // dropped without a call.
        if (found == dialogs.end())
            return;
        // Set before the event procedure is called, so that the procedure can already fetch the
        // reply.
        found->second.answered = true;
        eventProc = found->second.eventProc;
        userData = found->second.userData;
        action = found->second.answer.action;
    }
    // Called from copies after the lock is released: the mutex is not recursive, and the procedure
    // may call getReply or dispose, which take it.
    eventProc(UserActionSelector, dialog, action, userData);
}

int32_t CNavDialogs::dispose(NavDialogRef dialog)
{
    std::lock_guard hold(mutex);
    return dialogs.erase(dialog) ? NoErr : ParamErr;
}

int32_t CNavDialogs::getReply(NavDialogRef dialog, CNavReply& reply)
{
    if (const int32_t status = CWindowSystem::get().takeFailure(CWindowSystem::EOperation::DialogReply))
        return status;
    std::lock_guard hold(mutex);
    const auto found = dialogs.find(dialog);
    // A stale handle, an unanswered dialog and a cancelled one all give the same error and leave
    // reply untouched.
    if (found == dialogs.end() || !found->second.answered || found->second.answer.action == ActionCancel)
        return NoReplyErr;
    reply.selection = found->second.answer.selection;
    return NoErr;
}

int32_t CNavDialogs::getSaveFileName(NavDialogRef dialog, std::u16string& name)
{
    std::lock_guard hold(mutex);
    const auto found = dialogs.find(dialog);
    if (found == dialogs.end() || !found->second.isSave)
        return ParamErr;
    // Until the answer is delivered, this is the initial name from the options, even if run has
    // already taken an answer.
    name = found->second.answered ? found->second.answer.name : found->second.options.saveFileName;
    return NoErr;
}

bool CNavDialogs::copyItemExtension(const std::string& path, std::string& extension)
{
    // Only the last component counts: "/a.b/take" has no extension, "/x/take.tar.gz" gives "gz",
    // and "take." gives false with extension unchanged.
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 == name.size())
        return false;
    extension = name.substr(dot + 1);
    return true;
}

void CNavDialogs::queueCancel()
{
    std::lock_guard hold(mutex);
    script.push_back({ActionCancel, {}, {}});
}

void CNavDialogs::queueFile(const std::string& path)
{
    std::lock_guard hold(mutex);
    script.push_back({ActionChoose, path, {}});
}

void CNavDialogs::queueSave(const std::string& folder, const std::u16string& name)
{
    std::lock_guard hold(mutex);
    // The folder becomes the reply's selection; the typed name is kept apart and read through
    // getSaveFileName.
    script.push_back({ActionSaveAs, folder, name});
}

void CNavDialogs::setItems(const std::vector<CNavItem>& newItems)
{
    std::lock_guard hold(mutex);
    // Affects later runs only, since a run already under way filters its own copy.
    items = newItems;
}

std::vector<std::string> CNavDialogs::getListed() const
{
    std::lock_guard hold(mutex);
    return listed;
}

bool CNavDialogs::getOptions(NavDialogRef dialog, CNavDialogOptions& options) const
{
    std::lock_guard hold(mutex);
    const auto found = dialogs.find(dialog);
    if (found == dialogs.end())
        return false;
    options = found->second.options;
    return true;
}

int CNavDialogs::getDialogCount() const
{
    std::lock_guard hold(mutex);
    return int(dialogs.size());
}

std::vector<NavDialogRef> CNavDialogs::getDialogs() const
{
    std::lock_guard hold(mutex);
    std::vector<NavDialogRef> live;
    // The map is ordered by handle, and handles come from a rising counter, which puts older
    // dialogs first.
    for (const auto& [dialog, entry] : dialogs)
        live.push_back(dialog);
    return live;
}

void CNavDialogs::clearScript()
{
    std::lock_guard hold(mutex);
    // An answer that run has already taken is stored in its dialog and is still delivered.
    script.clear();
}

} // namespace tul
