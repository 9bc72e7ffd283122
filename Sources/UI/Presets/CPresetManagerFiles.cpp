// The preset manager's preset and bank files.
//
// A preset file (".cpf") is one compressed chunk "aprs" around a preset
// record, a bank file (".cbf") one chunk "abnk" around a bank record
// (CAudioPreset, CAudioPresetBank): identifier, u32 content size, u32
// Adler-32 of those four size bytes, zlib stream. Files are written whole
// beside the target and renamed over it (CFileWriter::replaceFile), so a
// failed save keeps the old file. Loading refuses a file whose record fails
// to read or names a preset of another registry, and changes nothing then.

#include "UI/Presets/CPresetManager.h"

#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryWriteBuffer.h"
#include "UI/Presets/CPresetManagerInternal.h"
#include "UI/Text/CTextEditor.h"
#include "UI/Text/CTextView.h"
#include "UI/Windows/CFileDialog.h"

namespace tul {

using namespace PresetManagerInternal;

namespace {

// The extensions and filter titles are handed to the dialogs below. The load checks go by the
// record read from the file, never by these extensions.
constexpr char PresetExtension[] = "cpf";
constexpr char BankExtension[] = "cbf";
constexpr char PresetFilterTitle[] = "Compressed preset files";
constexpr char BankFilterTitle[] = "Compressed bank files";
constexpr char StartLocation[] = ".";

// The full path of a dialog result: its folder and file name; empty when
// the dialog gave no file.
CString resultPath(const CObject::CAttributeMap& params)
{
    // Without a file name there is nothing to open or save, and the empty result makes the callers
    // stop quietly. A missing folder leaves the bare file name. Folder and name are joined as they
    // come, with no separator put between them, so the folder value has to end with one.
    const auto* name = params.findNode(CString(FileNameParam));
    if (!name || name->value.getString()->isEmpty())
        return CString::EmptyString;
    const auto* folder = params.findNode(CString(PathParam));
    CString path = folder ? *folder->value.getString() : CString::EmptyString;
    path.append(*name->value.getString());
    return path;
}

} // namespace

// Dialogs ---------------------------------------------------------------------------

unsigned long CPresetManager::openFileDialog(int mode, const CString& defaultName, const char* extension,
                                             const char* filterTitle, const char* resultEvent)
{
    // The chosen file is not known here. The dialog gets this panel and the name of the result
    // event, and the onPerform methods take the result as a parameter map.
    if (const unsigned long error = CFileDialog::createDialog(
            getBaseWindow(), this, CString(resultEvent), CFileDialog::CFileDialogMode(mode), CString(StartLocation),
            defaultName, CString(extension), CString(filterTitle), false))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPresetManager::onPresetLoad()
{
    return openFileDialog(CFileDialog::ModeOpen, CString::EmptyString, PresetExtension, PresetFilterTitle,
                          "on-preset-load");
}

unsigned long CPresetManager::onBankLoad()
{
    return openFileDialog(CFileDialog::ModeOpen, CString::EmptyString, BankExtension, BankFilterTitle, "on-bank-load");
}

unsigned long CPresetManager::onPresetSave()
{
    // The suggested name is the prefix followed by the text of the selected list row.
    return openFileDialog(CFileDialog::ModeSave, fileNamePrefix + getSelectedText(presetList), PresetExtension,
                          PresetFilterTitle, "on-preset-save");
}

unsigned long CPresetManager::onBankSave()
{
    // A panel may have no bank list; the prefix alone is then the suggested name.
    const CString bankName = bankList ? getSelectedText(bankList) : CString::EmptyString;
    return openFileDialog(CFileDialog::ModeSave, fileNamePrefix + bankName, BankExtension, BankFilterTitle,
                          "on-bank-save");
}

// Writing -----------------------------------------------------------------------------

unsigned long CPresetManager::runErrorCommand(const char* command)
{
    // Returns 0 once the command has run, so a caller that returns this result reports success
    // although its file failed. Only a failure of the command itself travels on.
    if (const unsigned long error = runCommand(CString(command)))
        return TUL_PRESETS_PASS_ERROR(error, getFullName());
    return 0;
}

unsigned long CPresetManager::writeFile(const CString& path, const CBuffer<unsigned char, 32, int>& bytes,
                                        int chunkId, const char* errorCommand)
{
    CMemoryWriteBuffer chunk;
    // The chunk is compressed in memory first, so a failure there ends before the target file is
    // touched. The first error is the one kept.
    unsigned long error = chunk.writeCompressedData(bytes, chunkId);
    if (!error)
        error = CFileWriter::replaceFile(path, chunk);
    // The user hears of it through the message; the record is dropped.
    if (isError(error))
        return runErrorCommand(errorCommand);
    return 0;
}

unsigned long CPresetManager::savePreset(const CString& path, const CBuffer<unsigned char, 32, int>& bytes)
{
    // Serves both the direct save below and the save at the reply of a request
    // (onRegistryPresetData), so both show the same error message.
    return writeFile(path, bytes, CAudioPreset::ChunkId, ErrorPresetSave);
}

unsigned long CPresetManager::saveBank(const CString& path, const CBuffer<unsigned char, 32, int>& bytes)
{
    return writeFile(path, bytes, CAudioPresetBank::ChunkId, ErrorBankSave);
}

CPresetManager::CAction* CPresetManager::addFileRequest(const CString& path, int32_t& requestId)
{
    // Returns null and leaves requestId as it was when no reply could be expected: the panel is
    // not registered or no bank is selected. The path is kept in the pending record because the
    // dialog result is gone by the time the reply comes. The caller must still set the flag that
    // says what to save; the reply handlers write a file only for that flag.
    if (!isRegistered() || getSelectedBank() < 0)
        return nullptr;
    CAction& action = addRequest(requestId);
    action.filePath = path;
    return &action;
}

unsigned long CPresetManager::onPerformPresetSave(CAttributeMap& params)
{
    const CString path = resultPath(params);
    const int preset = getSelectedPreset();
    if (path.isEmpty() || preset < 0)
        return 0;
    const int selectedBank = getSelectedBank();
    // The banks before the shared ones are not held by this panel, so their content is requested
    // and the file is written when the reply arrives. With a bank list but no selected bank this
    // branch is taken too, and addFileRequest then refuses. A panel without a bank list goes
    // straight to the shared bank.
    if (bankList && selectedBank < FirstSharedPosition) {
        int32_t requestId = 0;
        if (CAction* action = addFileRequest(path, requestId)) {
            // Set before the request is sent, so that the record is complete whenever its reply
            // looks it up.
            action->savePresetFile = true;
            client->requestPreset(listenerId, requestId, selectedBank == FactoryBankPosition, preset, -1);
        }
        return 0;
    }
    // A shared bank is at hand and saved at once. The row number comes from the list, so it is
    // checked against the bank before it is used as an index.
    const CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
    if (!bank || preset >= bank->presets.getCount())
        return 0;
    CBuffer<unsigned char, 32, int> bytes;
    exportRecord(bank->presets[preset], bytes);
    // A failed save has already been shown to the user inside savePreset; what arrives here is a
    // failure to show it, which is logged.
    if (const unsigned long error = savePreset(path, bytes))
        logError(error);
    return 0;
}

unsigned long CPresetManager::onPerformBankSave(CAttributeMap& params)
{
    const CString path = resultPath(params);
    if (path.isEmpty())
        return 0;
    const int selectedBank = getSelectedBank();
    // The same split as for a preset: session and factory banks are requested as a whole and
    // written by onRegistryBankData, while a shared bank is exported right here.
    if (bankList && selectedBank < FirstSharedPosition) {
        int32_t requestId = 0;
        if (CAction* action = addFileRequest(path, requestId)) {
            action->saveBankFile = true;
            client->requestBank(listenerId, requestId, selectedBank == FactoryBankPosition);
        }
        return 0;
    }
    const CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
    if (!bank)
        return 0;
    CBuffer<unsigned char, 32, int> bytes;
    exportRecord(*bank, bytes);
    if (const unsigned long error = saveBank(path, bytes))
        logError(error);
    return 0;
}

// Loading -----------------------------------------------------------------------------

bool CPresetManager::isOwnPresetName(const CString& storedName) const
{
    // Stored names have the form id, colon, name, as storeReceivedPreset builds them. With a
    // registryId of "synth", "synth:Lead" passes and "organ:Lead" is refused.
    CString id;
    CString name;
    CAudioParamRegistry::separateIdAndName(storedName, id, name);
    return id.compare(registryId) == 0;
}

unsigned long CPresetManager::onPerformPresetLoad(CAttributeMap& params)
{
    const CString path = resultPath(params);
    if (path.isEmpty())
        return 0;
    CAudioPreset loaded;
    // The name is looked at only after the record has loaded. A broken file and a preset of
    // another registry give the same message.
    if (isError(loaded.load(path)) || !isOwnPresetName(loaded.name))
        return runErrorCommand(ErrorPresetLoad);
    CTextEditor* editor = presetList->getEditor();
    editor->update();
    int preset = getSelectedPreset();
    // A list that shows no presets has no row to insert after; -1 makes the insertion below land
    // at index 0.
    if (preset < -1 || presetList->getIsShowingNoItems() || editor->getParagraphCount() == 0)
        preset = -1;
    const int selectedBank = getSelectedBank();
    // A preset loaded into the session bank is not stored here but handed to the audio side to
    // become active. A refusal is shown as a type error; an unregistered panel does nothing.
    if (bankList && selectedBank == SessionBankPosition) {
        if (isRegistered() && !client->activatePreset(listenerId, loaded, -1))
            return runErrorCommand(ErrorPresetType);
        return 0;
    }
    // The factory bank, or no selected bank, takes no loaded preset.
    if (bankList && selectedBank < FirstSharedPosition)
        return 0;
    CAudioPresetBank* bank = findSharedBank(getSelectedSharedIndex());
    // This check keeps preset + 1 within the bank: with 5 presets, row 4 inserts at index 5, the
    // end, while row 5 is turned away.
    if (!bank || preset >= bank->presets.getCount())
        return 0;
    bank->presets.insertNew(preset + 1).copy(loaded);
    // Stored before the row is selected, because the lists are refreshed through the storing step;
    // after the last preset, row preset + 1 is new to the list.
    storeSharedBanksLogged();
    presetList->selectParagraphInView(preset + 1);
    return 0;
}

unsigned long CPresetManager::onPerformBankLoad(CAttributeMap& params)
{
    const CString path = resultPath(params);
    if (path.isEmpty())
        return 0;
    // The index of the shared bank to insert after. A selection at FirstSharedPosition + 1 gives
    // 1, so the new bank lands at 2; a session or factory selection gives -1 and the bank goes to
    // the front. Without a bank list it goes after the first one.
    int position = bankList ? std::max(getSelectedBank() - FirstSharedPosition, -1) : 0;
    // With no shared banks this yields -1, so the first bank loaded lands at index 0.
    if (position >= sharedBanks.getCount())
        position = sharedBanks.getCount() - 1;
    CAudioPresetBank loaded;
    if (isError(loaded.load(path)))
        return runErrorCommand(ErrorBankLoad);
    // Every preset is checked before sharedBanks is touched: one foreign preset refuses the whole
    // file. A bank without presets passes.
    for (int i = 0; i < loaded.presets.getCount(); ++i)
        if (!isOwnPresetName(loaded.presets[i].name))
            return runErrorCommand(ErrorBankLoad);
    sharedBanks.insertNew(position + 1).copy(loaded);
    storeSharedBanksLogged();
    // The list also shows the banks before the shared ones, so the shared index is shifted back to
    // a list position.
    if (bankList)
        bankList->selectParagraphInView(position + 1 + FirstSharedPosition);
    return 0;
}

} // namespace tul
