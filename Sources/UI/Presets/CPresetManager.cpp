/*
 * Drives a preset panel: it turns list and button events into edits of shared banks held in memory
 * or into calls on an audio registry client, and rebuilds two lists from the result. Setup runs in
 * two steps, init for attributes and collaborators, then initChilds for lists, buttons, registry
 * and stored banks. Edits change sharedBanks, store them, and leave the redraw to the notification
 * that follows. onPresetUpdate is the common refresh, reached from selection changes, registry
 * reports and reloads. List positions serve directly as array indexes, so the names shown must
 * stay one to one with the data behind them.
 */
#include "UI/Presets/CPresetManager.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CConsole.h"
#include "Core/CSystem.h"
#include "Core/EventParams.h"
#include "UI/ParamUI/CParamGroupSelector.h"
#include "UI/ParamUI/CValueList.h"
#include "UI/Presets/CPresetManagerInternal.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"

namespace tul {

using namespace PresetManagerInternal;

namespace {

constexpr char InterfaceClientAttr[] = "interface-client";
constexpr char ParamRegistryAttr[] = "param-registry";
constexpr char GroupSelectorAttr[] = "group-selector";
constexpr char BankListPathAttr[] = "bank-list-path";
constexpr char PresetListPathAttr[] = "preset-list-path";
constexpr char BankButtonsPathAttr[] = "bank-buttons-path";
constexpr char PresetButtonsPathAttr[] = "preset-buttons-path";
constexpr char DefBankNameAttr[] = "defbankname";
constexpr char FileNamePrefixAttr[] = "filename-prefix";
constexpr char IsGlobalDataAttr[] = "is-global-data";
constexpr char IsCheckRoutingAttr[] = "is-check-routing-compatibility";
constexpr char IsMidSideAttr[] = "is-mid-side";
constexpr char IsSidechainAttr[] = "is-sidechain";
constexpr char StoreNameAttr[] = "store-name";

// Events the lists send.
constexpr char SelectedParagraphChangedEvent[] = "selected-paragraph-changed";
constexpr char ParagraphTextChangedEvent[] = "paragraph-text-changed";
constexpr char ParagraphDblClickedEvent[] = "paragraph-dbl-clicked";

// The file dialogs' result events and the panel's events they run.
constexpr const char* DialogResults[][2] = {{"on-bank-load", "perform-bank-load"},
                                            {"on-bank-save", "perform-bank-save"},
                                            {"on-preset-load", "perform-preset-load"},
                                            {"on-preset-save", "perform-preset-save"}};

// The buttons below the two buttons paths, in the order of EButton.
constexpr const char* BankButtonNames[] = {"add", "delete", "load", "save"};
constexpr const char* PresetButtonNames[] = {"add", "delete", "replace", "load", "save", "activate", "set-default"};

constexpr char MsgNoPresetList[] = "@tulstr_CPresetManager_initChilds_NoPresetList No preset list view found.";

// Adds one name per stored name and skips none, because a row's position in the preset list is
// later sent to the client as the program or factory preset index.
void addDisplayNames(const CStructArray<CString>& storedNames, CStructArray<CString>& names)
{
    for (int i = 0; i < storedNames.getCount(); ++i)
        names.add(CPresetManager::extractPresetName(storedNames[i]));
}

} // namespace

CString CPresetManager::extractPresetName(const CString& storedName)
{
    CString id;
    CString name;
    CAudioParamRegistry::separateIdAndName(storedName, id, name);
    return name;
}

// The event data is ignored because the reload reads the whole item again. owner is dereferenced
// unchecked, so it has to be set before the bridge is attached, as initChilds does.
void CPresetManagerListBridge::onEvent(const CBridgeEventData*)
{
    CObject::CAttributeMap params;
    owner->runEventBridged(CString::EmptyString, CString(SharedBanksUpdateEvent), params);
}

CObject* CPresetManager::create(const CObjectHandlers* handlers) { return createBound<CPresetManager>(handlers); }

// Ties event names to handler thunks. The names are matched as text: DialogResults and the
// listenObject calls in findLists use the same strings, so a name changed here must be changed
// there too.
void CPresetManager::registerHandlers(CObjectHandlers& handlers)
{
    CView::registerHandlers(handlers);
    handlers.regEvent(CString("bank-add"), &_onBankAdd);
    handlers.regEvent(CString("bank-can-rename"), &_onBankCanRename);
    handlers.regEvent(CString("bank-delete"), &_onBankDelete);
    handlers.regEvent(CString("bank-load"), &_onBankLoad);
    handlers.regEvent(CString("bank-rename"), &_onBankRename);
    handlers.regEvent(CString("bank-save"), &_onBankSave);
    handlers.regEvent(CString("perform-bank-load"), &_onPerformBankLoad);
    handlers.regEvent(CString("perform-bank-save"), &_onPerformBankSave);
    handlers.regEvent(CString("perform-preset-load"), &_onPerformPresetLoad);
    handlers.regEvent(CString("perform-preset-save"), &_onPerformPresetSave);
    handlers.regEvent(CString("preset-activate"), &_onPresetActivate);
    handlers.regEvent(CString("preset-add"), &_onPresetAdd);
    handlers.regEvent(CString("preset-can-rename"), &_onPresetCanRename);
    handlers.regEvent(CString("preset-delete"), &_onPresetDelete);
    handlers.regEvent(CString("preset-load"), &_onPresetLoad);
    handlers.regEvent(CString("preset-rename"), &_onPresetRename);
    handlers.regEvent(CString("preset-replace"), &_onPresetReplace);
    handlers.regEvent(CString("preset-save"), &_onPresetSave);
    handlers.regEvent(CString("preset-set-default"), &_onPresetSetDefault);
    handlers.regEvent(CString(PresetUpdateEvent), &_onPresetUpdate);
    handlers.regEvent(CString(SharedBanksUpdateEvent), &_onSharedBanksUpdate);
}

// Requests never answered go with their records; the banks with their
// presets.
CPresetManager::~CPresetManager() = default;

// Lifecycle -------------------------------------------------------------------

unsigned long CPresetManager::init()
{
    if (const unsigned long error = CWinDrag::init())
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    // These three flags feed getSharedBankPresetValues. The last two matter only when the routing
    // check is on.
    isCheckRoutingCompatibility = readOptionalBool(IsCheckRoutingAttr, false);
    isMidSide = readOptionalBool(IsMidSideAttr, false);
    isSidechain = readOptionalBool(IsSidechainAttr, false);
    cptr<CAudioInterfaceClient*> foundClient;
    if (const unsigned long error = findObjectByAttr(foundClient, CString(InterfaceClientAttr), true))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    // initChilds uses client without a null test once a registry is named, so init has to succeed
    // first. The group selector below may be null, and getGroupIndex then gives -1.
    client = foundClient.get();
    cptr<CParamGroupSelector*> foundSelector;
    if (const unsigned long error = findObjectByAttr(foundSelector, CString(GroupSelectorAttr), false))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    groupSelector = foundSelector.get();
    isGlobalData = readOptionalBool(IsGlobalDataAttr, false);
    fileNamePrefix = readOptionalString(FileNamePrefixAttr);
    // The panel listens to its own name: a dialog result raised on it, such as "on-bank-load",
    // runs the matching "perform-" handler.
    for (const auto& [result, handler] : DialogResults)
        listenObject(getFullName(), CString(result), CString(handler));
    return 0;
}

// The order matters: lists and buttons come first because each refresh fills and enables them, and
// the registry and the stored banks come after, since both can trigger a refresh.
unsigned long CPresetManager::initChilds()
{
    if (const unsigned long error = CWinDrag::initChilds())
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    // Returned as it is, since findLists has already put the panel's name into the error.
    if (const unsigned long error = findLists())
        return error;
    findButtons();
    const CString registryName = readOptionalString(ParamRegistryAttr);
    // Without a registry name listenerId stays -1. The panel then still edits shared banks, but
    // the Session Bank and Factory ROM lists stay empty and activation does nothing.
    if (!registryName.isEmpty()) {
        client->listenRegistry(registryName, this, listenerId);
        onRegistryAttach();
    }
    const CString storeName = readOptionalString(StoreNameAttr);
    if (!storeName.isEmpty() && getStore()) {
        // owner goes in before the bridge is attached, because an event can arrive from another
        // thread as soon as it is and onEvent uses owner at once.
        listBridge.owner = this;
        listBridge.setBridgeBase(getStore(), &storeName);
    }
    // A failed load is only logged, so that a damaged item does not stop the panel from opening.
    // The refresh below then still fills the lists and sets the buttons.
    if (const unsigned long error = loadSharedBanks(true))
        logError(error);
    if (const unsigned long error = onPresetUpdate())
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPresetManager::findLists()
{
    auto findList = [this](const char* attr) -> CTextView* {
        const CString path = readOptionalString(attr);
        if (path.isEmpty())
            return nullptr;
        // The cast gives null for an object that is not a text view, so a path to the wrong kind
        // of object counts as a missing list.
        return dynamic_cast<CTextView*>(findObjectInternal(CString(".") + path));
    };
    bankList = findList(BankListPathAttr);
    presetList = findList(PresetListPathAttr);
    // Only the preset list is required. Code elsewhere uses presetList unchecked but tests
    // bankList, whose absence means working on shared bank 0.
    if (!presetList)
        return TUL_PRESETS_NEW_ERROR(getFullName(), MsgNoPresetList);
    if (bankList) {
        // A new bank selection changes both the presets to show and the buttons to enable, so it
        // runs the full refresh.
        listenObject(bankList->getFullName(), CString(SelectedParagraphChangedEvent), CString(PresetUpdateEvent));
        listenObject(bankList->getFullName(), CString(ParagraphTextChangedEvent), CString("bank-rename"));
    }
    listenObject(presetList->getFullName(), CString(ParagraphDblClickedEvent), CString("preset-activate"));
    // Selecting a preset also runs the full refresh, which is how the preset buttons follow the
    // selection.
    listenObject(presetList->getFullName(), CString(SelectedParagraphChangedEvent), CString(PresetUpdateEvent));
    listenObject(presetList->getFullName(), CString(ParagraphTextChangedEvent), CString("preset-rename"));
    return 0;
}

// index runs on through both loops: the four bank buttons fill slots 0 to 3 and the seven preset
// buttons slots 4 to 10, matching EButton. A button that is not found leaves null in its slot,
// which updateButtons skips.
void CPresetManager::findButtons()
{
    const CString bankPath = CString(".") + readOptionalString(BankButtonsPathAttr) + ".";
    const CString presetPath = CString(".") + readOptionalString(PresetButtonsPathAttr) + ".";
    int index = 0;
    for (const char* name : BankButtonNames)
        buttons[index++] = dynamic_cast<CView*>(findObjectInternal(bankPath + name));
    for (const char* name : PresetButtonNames)
        buttons[index++] = dynamic_cast<CView*>(findObjectInternal(presetPath + name));
}

void CPresetManager::releaseBridges()
{
    listBridge.setBridgeBase(nullptr, nullptr);
    // client is still null if init failed early. Resetting listenerId keeps a second call from
    // unlistening twice and makes isRegistered false for handlers that run later.
    if (client && listenerId != -1) {
        client->unlistenRegistry(listenerId);
        listenerId = -1;
    }
    CWinDrag::releaseBridges();
}

// Registry reports --------------------------------------------------------------

void CPresetManager::onRegistryChange(bool factoryList, const CString& reportedId, const CStructArray<CString>& names,
                                      int currentIndex)
{
    registryId = reportedId;
    // Each report carries one of the two lists. A factory report leaves currentProgram alone,
    // because the current index belongs to the programs.
    if (factoryList) {
        factoryNames = names;
    } else {
        programNames = names;
        currentProgram = currentIndex;
    }
    // This callback has no result to return an error through, so a failed refresh is logged.
    if (const unsigned long error = onPresetUpdate())
        logError(error);
}

// Selection helpers ---------------------------------------------------------------

int CPresetManager::getSelectedBank() const
{
    return bankList ? bankList->getEditor()->getSelectedParagraph() : -1;
}

// Converts a list position to an index into sharedBanks: position 4 gives 2, while positions 0 and
// 1 and no selection (-1) all give -1.
int CPresetManager::getSelectedSharedIndex() const
{
    if (!bankList)
        return 0;
    const int selected = getSelectedBank();
    return selected >= FirstSharedPosition ? selected - FirstSharedPosition : -1;
}

// Accepts the -1 of getSelectedSharedIndex and returns null for it, so handlers can chain the two
// calls and test only the pointer. The pointer leads into sharedBanks, so it must not be kept
// across adding or removing a bank.
CAudioPresetBank* CPresetManager::findSharedBank(int index)
{
    return index >= 0 && index < sharedBanks.getCount() ? &sharedBanks[index] : nullptr;
}

int CPresetManager::getSelectedPreset() const { return presetList->getEditor()->getSelectedParagraph(); }

int CPresetManager::getGroupIndex() const { return groupSelector ? groupSelector->getGroupIndex() : -1; }

CApplicationData* CPresetManager::getStore() const
{
    // The cast gives both branches the same pointer type. The result can be null, which initChilds
    // checks before attaching the bridge.
    return isGlobalData ? static_cast<CApplicationData*>(GlobalData) : LocalData;
}

CString CPresetManager::getSelectedText(const CTextView* list) const
{
    CTextEditor* editor = list->getEditor();
    // The editor is updated before its paragraphs are counted and read, as in updateButtons, so
    // that the index is checked against current content.
    editor->update();
    const int selected = editor->getSelectedParagraph();
    if (selected < 0 || selected >= editor->getParagraphCount())
        return CString::EmptyString;
    return editor->getParagraph(selected)->text;
}

// By the time this runs the edit is already in sharedBanks, so a failed store is logged and the
// calling event still succeeds.
void CPresetManager::storeSharedBanksLogged()
{
    if (const unsigned long error = storeSharedBanks())
        logError(error);
}

// Refresh ---------------------------------------------------------------------------

unsigned long CPresetManager::fillList(CTextView* list, const CStructArray<CString>& names)
{
    if (const unsigned long error = list->getValueList()->setValues(names))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    // Passing false keeps this silent. A selection event here would run onPresetUpdate again,
    // which calls fillList again.
    if (const unsigned long error = list->updateSelectedParagraph(false))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    // The "no items" paragraph of an empty list is no entry to select.
    if (list->getIsShowingNoItems())
        list->getEditor()->selectParagraph(-1);
    return 0;
}

// Rebuilds in a fixed order: bank names, then the presets of the bank still selected, then the
// active mark, the buttons and last a pending edit box. Each step relies on the state left by the
// one before.
unsigned long CPresetManager::onPresetUpdate()
{
    if (!presetList || !presetList->getValueList())
        return 0;
    // Cleared first because only the Session Bank has an active program; the mark must not remain
    // when another bank's presets are shown.
    presetList->getEditor()->setActiveParagraph(-1);
    CStructArray<CString> presetNames;
    bool markCurrentProgram = false;
    if (!bankList || !bankList->getValueList()) {
        getSharedBankPresetValues(0, presetNames);
    } else {
        CStructArray<CString> bankNames;
        bankNames.add(CString(SessionBankTitle));
        bankNames.add(CString(FactoryBankTitle));
        for (int i = 0; i < sharedBanks.getCount(); ++i)
            bankNames.add(sharedBanks[i].name);
        if (const unsigned long error = fillList(bankList, bankNames))
            return error;
        // Read only after fillList, which may have moved the selection, for example when the last
        // bank was deleted.
        const int selected = getSelectedBank();
        // Position 3 shows shared bank 1. If no branch applies, presetNames stays empty and the
        // preset list shows no entries.
        if (selected >= FirstSharedPosition) {
            getSharedBankPresetValues(selected - FirstSharedPosition, presetNames);
        } else if (isRegistered() && selected == FactoryBankPosition) {
            addDisplayNames(factoryNames, presetNames);
        } else if (isRegistered() && selected == SessionBankPosition) {
            addDisplayNames(programNames, presetNames);
            markCurrentProgram = true;
        }
    }
    if (const unsigned long error = fillList(presetList, presetNames))
        return error;
    // Set after the fill, so that the mark goes on the new paragraphs.
    if (markCurrentProgram)
        presetList->getEditor()->setActiveParagraph(currentProgram);
    // The result can be dropped because updateButtons logs its failures itself and always returns
    // 0.
    static_cast<void>(updateButtons());
    // The edit boxes come last, since the paragraph to edit must already be in the refilled list.
    if (const unsigned long error = openAddedEditBox(bankList, bankAdded))
        return error;
    if (const unsigned long error = openAddedEditBox(presetList, presetAdded))
        return error;
    return 0;
}

unsigned long CPresetManager::openAddedEditBox(CTextView* list, bool& flag)
{
    if (!flag)
        return 0;
    // Cleared before the box is opened, so a failure or a further refresh does not ask for it
    // again.
    flag = false;
    if (list)
        if (const unsigned long error = list->showEditBox(-1, true))
            return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

void CPresetManager::getSharedBankPresetValues(int index, CStructArray<CString>& names) const
{
    if (index < 0 || index >= sharedBanks.getCount())
        return;
    const CAudioPresetBank& bank = sharedBanks[index];
    for (int i = 0; i < bank.presets.getCount(); ++i) {
        const CAudioPreset& preset = bank.presets[i];
        // A preset that fails the check is still listed, with a prefix, rather than left out.
        // Leaving it out would shift the later rows, and the handlers would then act on the wrong
        // preset.
        if (isCheckRoutingCompatibility &&
            !CAudioParamRegistry::isRoutingPresetCompatible(preset.items, isMidSide, isSidechain)) {
            names.add(*CTextWrapper::DisabledPrefix + UnavailablePrefix + extractPresetName(preset.name));
            continue;
        }
        names.add(extractPresetName(preset.name));
    }
}

unsigned long CPresetManager::updateButtons()
{
    const int selectedBank = getSelectedBank();
    const bool shared = !bankList || selectedBank >= FirstSharedPosition;
    const bool factory = bankList && selectedBank == FactoryBankPosition;
    CTextEditor* editor = presetList->getEditor();
    editor->update();
    // The "no items" paragraph counts as a paragraph, so it is ruled out separately from an empty
    // or unselected list.
    const bool presetSelected =
        !presetList->getIsShowingNoItems() && editor->getParagraphCount() > 0 && editor->getSelectedParagraph() != -1;
    // The entries must follow EButton, since the loop pairs them with buttons by index. With a
    // factory preset selected, for example, save, activate and set-default are enabled, while add,
    // delete, replace and load are not.
    const bool enabled[ButtonCount] = {
        true,                          // bank add
        shared,                        // bank delete
        true,                          // bank load
        true,                          // bank save
        shared,                        // preset add
        shared && presetSelected,      // preset delete
        shared && presetSelected,      // preset replace
        presetSelected && !factory,    // preset load
        presetSelected,                // preset save
        presetSelected,                // preset activate
        presetSelected,                // preset set-default
    };
    // One button's failure is logged and the loop goes on, so the others still get their state.
    for (int i = 0; i < ButtonCount; ++i)
        if (buttons[i])
            if (const unsigned long error = buttons[i]->setIsDisabled(!enabled[i]))
                logError(error);
    return 0;
}

// Activation, renaming, deleting, adding banks ---------------------------------------

unsigned long CPresetManager::onPresetActivate()
{
    if (!isRegistered())
        return 0;
    const int selectedBank = getSelectedBank();
    const int preset = getSelectedPreset();
    // The selected bank decides the route: programs and factory presets go to the client by index,
    // while a shared preset is passed as the record held here.
    if (bankList && selectedBank == SessionBankPosition) {
        client->setCurrentProgram(listenerId, preset);
    } else if (bankList && selectedBank == FactoryBankPosition) {
        client->activateFactoryPreset(listenerId, preset);
    } else if (CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex())) {
        // This branch indexes the panel's own array, so it checks the range, including the -1 of
        // an empty selection.
        if (preset >= 0 && preset < bank->presets.getCount())
            static_cast<void>(client->activatePreset(listenerId, bank->presets[preset], getGroupIndex()));
    }
    return 0;
}

// Only opens the edit box. The rename itself happens in onPresetRename, when the list reports the
// changed text. Factory presets are refused here and again there.
unsigned long CPresetManager::onPresetCanRename()
{
    if (bankList && getSelectedBank() == FactoryBankPosition)
        return 0;
    if (const unsigned long error = presetList->showEditBox(-1, false))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPresetManager::onBankCanRename()
{
    // Positions 0 and 1 have fixed titles, and -1 means nothing is selected, so only shared banks
    // get an edit box.
    if (!bankList || getSelectedBank() < FirstSharedPosition)
        return 0;
    if (const unsigned long error = bankList->showEditBox(-1, false))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

// Takes the text from the list, which already shows the new name, and writes it to where the
// selected bank lives: through the client for the Session Bank, into sharedBanks for a shared one.
unsigned long CPresetManager::onPresetRename()
{
    const int preset = getSelectedPreset();
    if (preset < 0)
        return 0;
    const CString newName = getSelectedText(presetList);
    const int selectedBank = getSelectedBank();
    if (bankList && selectedBank == SessionBankPosition) {
        if (isRegistered())
            client->renamePreset(listenerId, preset, newName);
        return 0;
    }
    if (bankList && selectedBank == FactoryBankPosition)
        return 0;
    CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
    if (!bank || preset >= bank->presets.getCount())
        return 0;
    CAudioPreset& target = bank->presets[preset];
    CString id;
    CString oldName;
    // The list shows only the name part, so the id is taken from the old stored name and put back:
    // "747r:16" renamed to "Lead" becomes "747r:Lead". Without this the preset would lose its
    // registry id.
    CAudioParamRegistry::separateIdAndName(target.name, id, oldName);
    target.name = id + ":" + newName;
    storeSharedBanksLogged();
    return 0;
}

unsigned long CPresetManager::onBankRename()
{
    if (!bankList)
        return 0;
    // Null for the Session Bank, the Factory ROM and no selection, so a text change there is
    // ignored.
    CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
    if (!bank)
        return 0;
    bank->name = getSelectedText(bankList);
    storeSharedBanksLogged();
    return 0;
}

// With no bank list this works on shared bank 0. The range check covers a missing selection and a
// row with no preset behind it.
unsigned long CPresetManager::onPresetDelete()
{
    CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
    const int preset = getSelectedPreset();
    if (!bank || preset < 0 || preset >= bank->presets.getCount())
        return 0;
    bank->presets.removeAt(preset);
    storeSharedBanksLogged();
    // Passes true where fillList passes false: here the change of selection should be announced,
    // so that the panel follows it.
    if (bankList)
        if (const unsigned long error = bankList->updateSelectedParagraph(true))
            return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPresetManager::onBankDelete()
{
    if (!bankList)
        return 0;
    const int index = getSelectedSharedIndex();
    // Only a shared bank can be deleted; index is -1 for the two fixed ones and for no selection.
    if (!findSharedBank(index))
        return 0;
    // The list is not touched here. The refresh after the store rebuilds it and checks the
    // selection against the shorter list.
    sharedBanks.removeAt(index);
    storeSharedBanksLogged();
    return 0;
}

// Appends a bank, or inserts it at the selected shared bank when the parameter asks for it. With
// three banks and position 3 selected, an insert goes to index 1 and an append to index 3.
unsigned long CPresetManager::onBankAdd(CAttributeMap& params)
{
    if (!bankList)
        return 0;
    int index = sharedBanks.getCount();
    // With the Session Bank or Factory ROM selected the shared index is -1, which is raised to 0,
    // so the new bank becomes the first shared one. The upper limit keeps the index within what an
    // insert can take.
    if (EventParams::readBool(params, IsInsertParam, false))
        index = std::min(std::max(getSelectedSharedIndex(), 0), sharedBanks.getCount());
    sharedBanks.insertNew(index).name = readOptionalString(DefBankNameAttr);
    storeSharedBanksLogged();
    // Turns the array index back into a list position: new bank 3 is at position 5. It has to be
    // selected because the edit box opens on the selection.
    bankList->selectParagraphInView(index + FirstSharedPosition);
    // Used up by the next onPresetUpdate, which refills the bank list first and then opens the
    // edit box, so the user can name the new bank at once.
    bankAdded = true;
    return 0;
}

} // namespace tul
