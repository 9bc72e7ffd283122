#pragma once

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioPreset.h"
#include "Core/CApplicationDataBridge.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "UI/Controls/CWinDrag.h"

#include <cstdint>

namespace tul {

class CApplicationData;
class CMemoryWriteBuffer;
class CParamGroupSelector;
class CPresetManager;
class CTextView;

// The panel's bridge on the shared-bank list item: every write of the item,
// by any panel or thread, asks its panel to reload through the panel's event
// bridge, so the reload runs later on the panel's main thread.
class CPresetManagerListBridge : public CApplicationDataBridge<CPresetManager> {
public:
    void onEvent(const CBridgeEventData* data) override;
};

// "ui:preset-manager": the preset manager panel, the root view of the
// "Preset Manager" pop-up. A bank list (position 0 the Session Bank, the
// registry's programs; 1 the Factory ROM; 2 + k shared bank k) and a preset
// list of the selected bank, each with a row of buttons. The shared banks
// are the user's, kept in an application-data item ("store-name", chunk
// "alst") that every panel of the process reads; the panel changes them only
// by storing the item, and rebuilds its lists when the item's notification
// comes back, as every other panel does. Without a bank list it works on
// shared bank 0.
//
// The audio side is reached through the editor-link client as a listener of
// one registry. What needs the audio side's data (the current state, a
// program, a factory preset or a whole bank) is a request whose reply
// arrives at a later tick of the client; the pending-request map keeps what
// to do with it under the request id.
//
// A shared-bank item that exists but cannot be read is never stored over:
// the panel then keeps its edits in memory (each one logged) and refreshes
// itself, since no notification comes.
//
// Main thread only, apart from the bridge's onEvent, which only hands the
// event over.
class CPresetManager : public CWinDrag, public CAudioInterfaceRegistryListener {
public:
    // The record of a pending request, whose reply it tells what to do.
    struct CAction {
        // Write the received preset, or bank, to filePath.
        bool savePresetFile = false;
        bool saveBankFile = false;
        // Put the received preset into shared bank bankIndex: inserted at
        // the selection (isInsert) or appended, or over presetIndex
        // (isReplace).
        bool storeInBank = false;
        bool isInsert = false;
        bool isReplace = false;
        // Store the received preset as the default-preset item.
        bool setDefault = false;
        CString filePath;
        int32_t bankIndex = 0;
        // A replace's target, taken when the request is sent: its index in
        // the bank and its stored name, which it must still hold at the
        // reply.
        int32_t presetIndex = -1;
        CString presetName;
    };

    // Bank list positions before the shared banks.
    static constexpr int SessionBankPosition = 0;
    static constexpr int FactoryBankPosition = 1;
    static constexpr int FirstSharedPosition = 2;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    CPresetManager() = default;
    ~CPresetManager() override;

    // Reads the flags, the client, the group selector and the file-name
    // prefix, and subscribes to the four file-dialog results.
    [[nodiscard]] unsigned long init() override;
    // Finds the lists and buttons, listens to the registry, attaches the
    // list bridge, reads the shared banks and refreshes.
    [[nodiscard]] unsigned long initChilds() override;
    // Detaches the list bridge and stops listening to the registry.
    void releaseBridges() override;

    void onRegistryAttach() override {}
    void onRegistryChange(bool factoryList, const CString& registryId, const CStructArray<CString>& names,
                          int currentIndex) override;
    void onRegistryPresetData(int tag, const CAudioPreset& preset) override;
    void onRegistryBankData(int tag, const CAudioPresetBank& bank) override;

    // The 21 event handlers.
    [[nodiscard]] virtual unsigned long onBankAdd(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onBankCanRename();
    [[nodiscard]] virtual unsigned long onBankDelete();
    [[nodiscard]] virtual unsigned long onBankLoad();
    [[nodiscard]] virtual unsigned long onBankRename();
    [[nodiscard]] virtual unsigned long onBankSave();
    [[nodiscard]] virtual unsigned long onPerformBankLoad(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPerformBankSave(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPerformPresetLoad(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPerformPresetSave(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPresetActivate();
    [[nodiscard]] virtual unsigned long onPresetAdd(CAttributeMap& params);
    [[nodiscard]] virtual unsigned long onPresetCanRename();
    [[nodiscard]] virtual unsigned long onPresetDelete();
    [[nodiscard]] virtual unsigned long onPresetLoad();
    [[nodiscard]] virtual unsigned long onPresetRename();
    [[nodiscard]] virtual unsigned long onPresetReplace();
    [[nodiscard]] virtual unsigned long onPresetSave();
    [[nodiscard]] virtual unsigned long onPresetSetDefault();
    [[nodiscard]] virtual unsigned long onPresetUpdate();
    [[nodiscard]] virtual unsigned long onSharedBanksUpdate();
    TUL_EVENT_PARAMS_THUNK(CPresetManager, BankAdd)
    TUL_EVENT_THUNK(CPresetManager, BankCanRename)
    TUL_EVENT_THUNK(CPresetManager, BankDelete)
    TUL_EVENT_THUNK(CPresetManager, BankLoad)
    TUL_EVENT_THUNK(CPresetManager, BankRename)
    TUL_EVENT_THUNK(CPresetManager, BankSave)
    TUL_EVENT_PARAMS_THUNK(CPresetManager, PerformBankLoad)
    TUL_EVENT_PARAMS_THUNK(CPresetManager, PerformBankSave)
    TUL_EVENT_PARAMS_THUNK(CPresetManager, PerformPresetLoad)
    TUL_EVENT_PARAMS_THUNK(CPresetManager, PerformPresetSave)
    TUL_EVENT_THUNK(CPresetManager, PresetActivate)
    TUL_EVENT_PARAMS_THUNK(CPresetManager, PresetAdd)
    TUL_EVENT_THUNK(CPresetManager, PresetCanRename)
    TUL_EVENT_THUNK(CPresetManager, PresetDelete)
    TUL_EVENT_THUNK(CPresetManager, PresetLoad)
    TUL_EVENT_THUNK(CPresetManager, PresetRename)
    TUL_EVENT_THUNK(CPresetManager, PresetReplace)
    TUL_EVENT_THUNK(CPresetManager, PresetSave)
    TUL_EVENT_THUNK(CPresetManager, PresetSetDefault)
    TUL_EVENT_THUNK(CPresetManager, PresetUpdate)
    TUL_EVENT_THUNK(CPresetManager, SharedBanksUpdate)

    // Enables and disables the buttons for the selection; a button's
    // failure is logged. Always 0.
    [[nodiscard]] unsigned long updateButtons();
    // Appends the display names of shared bank index's presets (marked as
    // disabled where the routing check refuses one).
    void getSharedBankPresetValues(int index, CStructArray<CString>& names) const;

    // Writes the shared banks as the item; while the item is unreadable the
    // edit stays in memory (logged) and the panel refreshes. 0 or an error.
    [[nodiscard]] unsigned long storeSharedBanks();
    // Replaces the shared banks with the item's, once the whole item has
    // been read, and refreshes. A damaged or unreadable item keeps the
    // banks held and returns the error.
    [[nodiscard]] unsigned long loadSharedBanks(bool reload);
    // Writes bytes (a preset's, or a bank's, record) as a preset or bank
    // file at path, replacing a file only once the new one is complete; on
    // failure runs the error command. Only the command's failure returns.
    [[nodiscard]] unsigned long savePreset(const CString& path, const CBuffer<unsigned char, 32, int>& bytes);
    [[nodiscard]] unsigned long saveBank(const CString& path, const CBuffer<unsigned char, 32, int>& bytes);

    // The name part of a stored preset name: the text after the first ":"
    // ("747r:16" gives "16"), or all of it without one.
    static CString extractPresetName(const CString& storedName);
    // Reads the shared-banks item's content into banks: a 32-bit bank count,
    // then that many bank records and nothing after. 0, or an error naming
    // owner and the item storeName (banks then hold what was read so far).
    [[nodiscard]] static unsigned long readSharedBanks(const CBuffer<unsigned char, 32, int>& bytes,
                                                       const CString& owner, const CString& storeName,
                                                       CStructArray<CAudioPresetBank>& banks);
    // Loads the shared-banks item storeName of store into banks, which
    // start empty: 0 with isFound false when no source holds the item; else
    // 0 with the item's banks, or the error of an item that is unreadable
    // or damaged, naming owner (banks then hold what was read, for no use).
    // The panel's and the quick preset lists' one way to read the item.
    [[nodiscard]] static unsigned long loadSharedBanksItem(CApplicationData& store, const CString& storeName,
                                                           bool reload, const CString& owner,
                                                           CStructArray<CAudioPresetBank>& banks, bool& isFound);

    int getListenerId() const { return listenerId; }
    int getCurrentProgram() const { return currentProgram; }
    const CString& getRegistryId() const { return registryId; }
    int getSharedBankCount() const { return sharedBanks.getCount(); }
    const CAudioPresetBank& getSharedBank(int index) const { return sharedBanks[index]; }
    const CMap<int32_t, CAction>& getPendingRequests() const { return pendingRequests; }
    bool getIsStoreUnreadable() const { return storeUnreadable; }
    CTextView* getBankList() const { return bankList; }
    CTextView* getPresetList() const { return presetList; }

private:
    enum EButton {
        BankAddButton,
        BankDeleteButton,
        BankLoadButton,
        BankSaveButton,
        PresetAddButton,
        PresetDeleteButton,
        PresetReplaceButton,
        PresetLoadButton,
        PresetSaveButton,
        PresetActivateButton,
        PresetSetDefaultButton,
        ButtonCount
    };

    // Steps of initChilds.
    [[nodiscard]] unsigned long findLists();
    void findButtons();

    // The bank list's selected position; -1 without a bank list or a
    // selection.
    int getSelectedBank() const;
    // The shared index the selection names: selected position - 2, or 0
    // without a bank list; -1 when no shared bank is selected.
    int getSelectedSharedIndex() const;
    // The shared bank at index, or null.
    CAudioPresetBank* findSharedBank(int index);
    int getSelectedPreset() const;
    bool isRegistered() const { return listenerId != -1; }
    int getGroupIndex() const;
    CApplicationData* getStore() const;
    // A new request id and its record.
    CAction& addRequest(int32_t& requestId);
    // Stores the banks, logging a failure; for the operations whose result
    // the store is not.
    void storeSharedBanksLogged();
    // The refresh's list step: the strings into the list's value list and
    // the selection re-validated without notification.
    [[nodiscard]] unsigned long fillList(CTextView* list, const CStructArray<CString>& names);
    // Asks list for an edit box on its selection, with the permission
    // check, when flag was set; clears flag.
    [[nodiscard]] unsigned long openAddedEditBox(CTextView* list, bool& flag);
    // The selected paragraph's text of list ("" without one).
    CString getSelectedText(const CTextView* list) const;

    // Files.
    [[nodiscard]] unsigned long openFileDialog(int mode, const CString& defaultName, const char* extension,
                                               const char* filterTitle, const char* resultEvent);
    [[nodiscard]] unsigned long writeFile(const CString& path, const CBuffer<unsigned char, 32, int>& bytes,
                                          int chunkId, const char* errorCommand);
    [[nodiscard]] unsigned long runErrorCommand(const char* command);
    // The record of a file save from the Session Bank or the Factory ROM,
    // whose reply brings the content; null while not registered or with no
    // bank selected.
    CAction* addFileRequest(const CString& path, int32_t& requestId);
    // True when every preset of the loaded names is of this registry.
    bool isOwnPresetName(const CString& storedName) const;

    // Requests and replies.
    [[nodiscard]] unsigned long requestCurrentState(bool isReplace, bool isInsert);
    // Puts a received preset into its shared bank (add or replace).
    void storeReceivedPreset(const CAction& action, const CAudioPreset& preset);
    // The record's bytes, written through a memory write buffer of 2048-byte
    // blocks; an export failure is logged and the bytes written before it
    // are kept.
    static void exportRecord(const CAudioPreset& preset, CBuffer<unsigned char, 32, int>& bytes);
    static void exportRecord(const CAudioPresetBank& bank, CBuffer<unsigned char, 32, int>& bytes);
    // Writes bytes as the default-preset item of the chosen store.
    void writeDefaultPreset(const CBuffer<unsigned char, 32, int>& bytes);

    CMap<int32_t, CAction> pendingRequests;
    CTextView* bankList = nullptr;
    CView* buttons[ButtonCount] = {};
    int32_t listenerId = -1;
    int32_t currentProgram = -1;
    CStructArray<CString> factoryNames;
    CString fileNamePrefix;
    CAudioInterfaceClient* client = nullptr;
    bool isCheckRoutingCompatibility = false;
    bool isGlobalData = false;
    bool isMidSide = false;
    bool isSidechain = false;
    int32_t requestCounter = -1;
    bool bankAdded = false;
    bool presetAdded = false;
    CParamGroupSelector* groupSelector = nullptr;
    CString registryId;
    CTextView* presetList = nullptr;
    // Owned, in display order.
    CStructArray<CAudioPresetBank> sharedBanks;
    CPresetManagerListBridge listBridge;
    CStructArray<CString> programNames;
    // Set when the item was there but could not be read: nothing is stored
    // over it until a read succeeds.
    bool storeUnreadable = false;
};

} // namespace tul
