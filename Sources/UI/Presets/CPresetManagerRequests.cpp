// The preset manager's requests to the audio side and their replies. A
// request is recorded under a new id (the counter starts at -1 and counts
// up before each use) and its reply, at a later tick of the editor-link
// client, finds its record by that id; replies may come in any order, and
// one whose id is not pending changes nothing.

#include "UI/Presets/CPresetManager.h"

#include "Core/EventParams.h"
#include "UI/Presets/CPresetManagerInternal.h"
#include "UI/Text/CTextView.h"

namespace tul {

using namespace PresetManagerInternal;

namespace {

constexpr char DefPresetNameAttr[] = "defpresetname";

} // namespace

CPresetManager::CAction& CPresetManager::addRequest(int32_t& requestId)
{
    requestId = ++requestCounter;
    return pendingRequests.insertNode(requestId)->value;
}

unsigned long CPresetManager::onPresetAdd(CAttributeMap& params)
{
    return requestCurrentState(false, EventParams::readBool(params, IsInsertParam, false));
}

unsigned long CPresetManager::onPresetReplace() { return requestCurrentState(true, false); }

// A replace names its target when it is sent (its index and stored name),
// so that a reply after the selection moved, or after a switch to another
// bank, cannot overwrite another preset; an add takes its place at the
// reply.
unsigned long CPresetManager::requestCurrentState(bool isReplace, bool isInsert)
{
    if (!isRegistered() || (bankList && getSelectedBank() < FirstSharedPosition) || registryId.isEmpty())
        return 0;
    if (sharedBanks.getCount() == 0)
        sharedBanks.add();
    const int bankIndex = getSelectedSharedIndex();
    const CAudioPresetBank* bank = findSharedBank(bankIndex);
    if (!bank)
        return 0;
    const int preset = getSelectedPreset();
    if (isReplace && (preset < 0 || preset >= bank->presets.getCount()))
        return 0;
    int32_t requestId = 0;
    CAction& action = addRequest(requestId);
    action.storeInBank = true;
    action.bankIndex = bankIndex;
    action.isInsert = !isReplace && isInsert;
    action.isReplace = isReplace;
    if (isReplace) {
        action.presetIndex = preset;
        action.presetName = bank->presets[preset].name;
    }
    client->requestPreset(listenerId, requestId, false, -1, getGroupIndex());
    return 0;
}

void CPresetManager::onRegistryPresetData(int tag, const CAudioPreset& preset)
{
    const auto* node = pendingRequests.findNode(tag);
    if (!node)
        return;
    const CAction action = node->value;
    pendingRequests.deleteKey(tag);
    if (action.storeInBank) {
        storeReceivedPreset(action, preset);
        return;
    }
    CBuffer<unsigned char, 32, int> bytes;
    exportRecord(preset, bytes);
    if (action.savePresetFile) {
        if (const unsigned long error = savePreset(action.filePath, bytes))
            logError(error);
    } else if (action.setDefault) {
        writeDefaultPreset(bytes);
    }
}

// A bank that is gone (deleted by another editor since the request) takes
// nothing.
void CPresetManager::storeReceivedPreset(const CAction& action, const CAudioPreset& preset)
{
    CAudioPresetBank* bank = findSharedBank(action.bankIndex);
    if (!bank)
        return;
    const int count = bank->presets.getCount();
    int target = -1;
    CString name;
    if (action.isReplace) {
        if (action.presetIndex >= count || bank->presets[action.presetIndex].name.compare(action.presetName) != 0)
            return;
        target = action.presetIndex;
        name = action.presetName;
    } else {
        const int selected = getSelectedPreset();
        target = action.isInsert && selected >= 0 && selected < count ? selected : count;
        bank->presets.insertNew(target);
        name = registryId + ":" + readOptionalString(DefPresetNameAttr);
    }
    CAudioPreset& stored = bank->presets[target];
    stored.copy(preset);
    stored.name = name;
    storeSharedBanksLogged();
    // The selection follows only while the list shows that bank.
    if (getSelectedSharedIndex() != action.bankIndex)
        return;
    presetList->selectParagraphInView(target);
    if (!action.isReplace)
        presetAdded = true;
}

void CPresetManager::onRegistryBankData(int tag, const CAudioPresetBank& bank)
{
    const auto* node = pendingRequests.findNode(tag);
    if (!node)
        return;
    const CAction action = node->value;
    pendingRequests.deleteKey(tag);
    if (!action.saveBankFile)
        return;
    CBuffer<unsigned char, 32, int> bytes;
    exportRecord(bank, bytes);
    if (const unsigned long error = saveBank(action.filePath, bytes))
        logError(error);
}

} // namespace tul
