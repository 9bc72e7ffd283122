// The preset manager's shared banks and default preset: the shared-bank
// list item and the default-preset item of the application data.
//
// Shared-bank list item (chunk "alst"), integers int32 little-endian:
//
//   bank count N, then N bank records (CAudioPresetBank::exportData) in
//   display order
//
// N below 1 is an empty list. The item is read whole into a new list before
// it replaces the banks held: a count that the bytes left cannot hold (each
// bank record takes at least 8 bytes, its name's byte count and its preset
// count), a bank record that fails, or bytes left after the last bank make
// the item damaged, and the panel keeps what it held.
//
// Default-preset item (CAudioParamRegistry::DefPresetItemName, chunk
// "aprs"): one preset record, the content of a preset file.

#include "UI/Presets/CPresetManager.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CConsole.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CSystem.h"
#include "Core/NumberFormat.h"
#include "UI/Presets/CPresetManagerInternal.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"

#include <utility>

namespace tul {

using namespace PresetManagerInternal;

namespace {

constexpr char StoreNameAttr[] = "store-name";

// The least bytes of one bank record: its name's byte count and its preset
// count.
constexpr long long MinBankRecordBytes = 8;

constexpr char MsgUnreadable[] =
    "@tulstr_CPresetManager_loadSharedBanks_Unreadable The shared banks '%1' cannot be read; they are left as they are on disk.";
constexpr char MsgBadCount[] =
    "@tulstr_CPresetManager_loadSharedBanks_BadCount The shared banks '%1' state %2 banks in %3 bytes.";
constexpr char MsgTrailingBytes[] =
    "@tulstr_CPresetManager_loadSharedBanks_TrailingBytes The shared banks '%1' end with %2 bytes after the last bank.";
// Logged for each edit made while the item cannot be read.
constexpr char KeptInMemoryNotice[] = "shared banks kept in memory only, item unreadable: %s";

template <class T>
void exportRecordBytes(const T& record, CBuffer<unsigned char, 32, int>& bytes)
{
    CMemoryWriteBuffer writer(RecordBlockSize);
    if (unsigned long error = record.exportData(writer))
        CSystem::echoErrorCodeInfo(error);
    writer.assignToBuffer(bytes, false);
}

} // namespace

void CPresetManager::exportRecord(const CAudioPreset& preset, CBuffer<unsigned char, 32, int>& bytes)
{
    exportRecordBytes(preset, bytes);
}

void CPresetManager::exportRecord(const CAudioPresetBank& bank, CBuffer<unsigned char, 32, int>& bytes)
{
    exportRecordBytes(bank, bytes);
}

unsigned long CPresetManager::storeSharedBanks()
{
    const CString storeName = readOptionalString(StoreNameAttr);
    CApplicationData* store = getStore();
    if (storeName.isEmpty() || !store)
        return 0;
    if (storeUnreadable) {
        // No notification will come: the lists follow the edit at once.
        echoMessage(getFullName(), KeptInMemoryNotice, storeName.convertToASCII().getChars());
        if (const unsigned long error = onPresetUpdate())
            return TUL_PRESETS_PASS_ERROR(error, getFullName());
        return 0;
    }
    CMemoryWriteBuffer writer(RecordBlockSize);
    if (const unsigned long error = writer.writeInt32(sharedBanks.getCount()))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    for (int i = 0; i < sharedBanks.getCount(); ++i)
        if (const unsigned long error = sharedBanks[i].exportData(writer))
            return TUL_PRESETS_PASS_ERROR(error, getFullName());
    CBuffer<unsigned char, 32, int> bytes;
    writer.assignToBuffer(bytes, false);
    if (const unsigned long error = store->setData(storeName, std::move(bytes), this, CAudioParamRegistry::StoreChunkId)) {
        // The store keeps the new banks in memory but sends nothing.
        logError(error);
        if (const unsigned long refreshError = onPresetUpdate())
            return TUL_PRESETS_PASS_ERROR(refreshError, getFullName());
    }
    return 0;
}

unsigned long CPresetManager::readSharedBanks(const CBuffer<unsigned char, 32, int>& bytes, const CString& owner,
                                              const CString& storeName, CStructArray<CAudioPresetBank>& banks)
{
    CMemoryReader reader(bytes.getData(), bytes.getSize());
    int count = 0;
    unsigned long error = reader.readInt32(count);
    if (!error && count > reader.getRemainingBytes() / MinBankRecordBytes)
        error = TUL_PRESETS_NEW_ERROR(owner, MsgBadCount, storeName, itos(count), itos(bytes.getSize()));
    for (int i = 0; !error && i < count; ++i)
        error = banks.add().importData(reader);
    if (!error && reader.getRemainingBytes() > 0)
        error = TUL_PRESETS_NEW_ERROR(owner, MsgTrailingBytes, storeName, itos(int(reader.getRemainingBytes())));
    return error;
}

unsigned long CPresetManager::loadSharedBanksItem(CApplicationData& store, const CString& storeName, bool reload,
                                                  const CString& owner, CStructArray<CAudioPresetBank>& banks,
                                                  bool& isFound)
{
    isFound = false;
    CBuffer<unsigned char, 32, int> bytes;
    if (!store.getData(storeName, bytes, CAudioParamRegistry::StoreChunkId, reload))
        return TUL_PRESETS_NEW_ERROR(owner, MsgUnreadable, storeName);
    if (bytes.getSize() == 0)
        return 0;
    isFound = true;
    return readSharedBanks(bytes, owner, storeName, banks);
}

unsigned long CPresetManager::loadSharedBanks(bool reload)
{
    const CString storeName = readOptionalString(StoreNameAttr);
    CApplicationData* store = getStore();
    if (storeName.isEmpty() || !store)
        return 0;
    CStructArray<CAudioPresetBank> banks;
    bool isFound = false;
    if (const unsigned long error = loadSharedBanksItem(*store, storeName, reload, getFullName(), banks, isFound)) {
        storeUnreadable = true;
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    }
    storeUnreadable = false;
    if (!isFound)
        return 0;
    sharedBanks.takeOver(banks);
    if (const unsigned long refreshError = onPresetUpdate())
        return TUL_PRESETS_PASS_ERROR(refreshError, getFullName());
    return 0;
}

unsigned long CPresetManager::onSharedBanksUpdate()
{
    if (const unsigned long error = loadSharedBanks(false))
        logError(error);
    return 0;
}

void CPresetManager::writeDefaultPreset(const CBuffer<unsigned char, 32, int>& bytes)
{
    if (CApplicationData* store = getStore())
        if (unsigned long error =
                store->setData(CString(CAudioParamRegistry::DefPresetItemName), bytes, this, CAudioPreset::ChunkId))
            logError(error);
}

unsigned long CPresetManager::onPresetSetDefault()
{
    const int preset = getSelectedPreset();
    if (preset < 0)
        return 0;
    const int selectedBank = getSelectedBank();
    if (!bankList || selectedBank >= FirstSharedPosition) {
        const CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
        if (!bank || preset >= bank->presets.getCount())
            return 0;
        CBuffer<unsigned char, 32, int> bytes;
        exportRecord(bank->presets[preset], bytes);
        writeDefaultPreset(bytes);
        return 0;
    }
    if (!isRegistered() || selectedBank < 0)
        return 0;
    int32_t requestId = 0;
    addRequest(requestId).setDefault = true;
    client->requestPreset(listenerId, requestId, selectedBank == FactoryBankPosition, preset, -1);
    return 0;
}

} // namespace tul
