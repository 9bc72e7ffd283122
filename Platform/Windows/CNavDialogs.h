#pragma once

#include "Platform/Events/CEventQueue.h"
#include "Platform/Windows/CWindowSystem.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tul {

using NavDialogRef = uint64_t;

// One item an open dialog would list: its path and whether it is a folder.
struct CNavItem {
    std::string path;
    bool isFolder = false;
};

// The options of a dialog; getDefaultOptions fills the defaults.
struct CNavDialogOptions {
    uint32_t optionFlags = 0;
    uint32_t modality = WindowCodes::ModalityNone;
    WindowRef parentWindow = 0;
    // The save dialog's format pop-up and initial file name.
    std::vector<std::u16string> popupItems;
    std::u16string saveFileName;
};

// The reply of a confirmed dialog: the chosen file of an open dialog, the
// chosen folder of a save dialog.
struct CNavReply {
    std::string selection;
};

// Asked for each item an open dialog lists; true lists it.
using NavFilterProc = bool (*)(const CNavItem& item, void* userData);
// Told of the user's action on the dialog.
using NavEventProc = void (*)(uint32_t selector, NavDialogRef dialog, uint32_t action, void* userData);

// The scripted file dialogs: an open dialog for one file and a save dialog
// with a folder and a typed name, application-modal. Running a dialog
// returns at once; the next answer of the script reaches its event
// procedure at the next pump of the main queue (a dialog run with no answer
// queued stays open). Before answering, an open dialog asks its filter
// about the test's items. Nothing here touches the file system: the paths
// are the script's.
class CNavDialogs {
public:
    // Selector and actions of the event procedure.
    static constexpr uint32_t UserActionSelector = 12;
    static constexpr uint32_t ActionCancel = 1;
    static constexpr uint32_t ActionSaveAs = 3;
    static constexpr uint32_t ActionChoose = 4;
    // Option flags.
    static constexpr uint32_t DontAddTranslateItems = 4;
    static constexpr uint32_t DefaultOptionFlags = 0x000000E4;

    static CNavDialogs& get();

    [[nodiscard]] int32_t getDefaultOptions(CNavDialogOptions& options);
    [[nodiscard]] int32_t createChooseFileDialog(const CNavDialogOptions& options, NavEventProc eventProc,
                                                 NavFilterProc filterProc, void* userData, NavDialogRef& dialog);
    [[nodiscard]] int32_t createPutFileDialog(const CNavDialogOptions& options, uint32_t fileType, uint32_t creator,
                                              NavEventProc eventProc, void* userData, NavDialogRef& dialog);
    [[nodiscard]] int32_t run(NavDialogRef dialog);
    [[nodiscard]] int32_t dispose(NavDialogRef dialog);
    [[nodiscard]] int32_t getReply(NavDialogRef dialog, CNavReply& reply);
    [[nodiscard]] int32_t getSaveFileName(NavDialogRef dialog, std::u16string& name);
    // The extension of an item (after the last "." of its last component);
    // false when it has none.
    static bool copyItemExtension(const std::string& path, std::string& extension);

    // The script: answers are taken in order, one per run.
    void queueCancel();
    void queueFile(const std::string& path);
    void queueSave(const std::string& folder, const std::u16string& name);
    void setItems(const std::vector<CNavItem>& items);
    // The items the filter listed at the last run of an open dialog.
    std::vector<std::string> getListed() const;
    // The options a live dialog was created with; false for a stale one.
    bool getOptions(NavDialogRef dialog, CNavDialogOptions& options) const;
    int getDialogCount() const;
    // The live dialogs, oldest first.
    std::vector<NavDialogRef> getDialogs() const;
    // Drops the queued answers.
    void clearScript();

private:
    struct CAnswer {
        uint32_t action;
        std::string selection;
        std::u16string name;
    };
    struct CDialog {
        bool isSave;
        CNavDialogOptions options;
        NavEventProc eventProc;
        NavFilterProc filterProc;
        void* userData;
        bool answered = false;
        CAnswer answer;
    };
    class CAnswerTarget : public CEventTarget {
    public:
        explicit CAnswerTarget(CNavDialogs& dialogs) : dialogs(dialogs) {}
        void handleEvent(const CPlatformEvent& event) override;

    private:
        CNavDialogs& dialogs;
    };

    CNavDialogs();
    void deliver(NavDialogRef dialog);

    mutable std::mutex mutex;
    std::map<NavDialogRef, CDialog> dialogs;
    std::deque<CAnswer> script;
    std::vector<CNavItem> items;
    std::vector<std::string> listed;
    CAnswerTarget target;
    EventTargetRef targetRef;
};

} // namespace tul
