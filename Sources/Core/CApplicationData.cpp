/*
 * Keeps named items in memory and on disk, with every name turned into a number that keys the
 * cache and also addresses the bridges. A read checks the name, takes the data lock, answers from
 * the cache if it can, and otherwise decodes the first source that opens. A write goes the other
 * way: cache first, then the file, then the event once the lock is left. Folders are worked out on
 * first use, and three flags record how far that has got. The text calls are a layer over the byte
 * calls.
 */
#include "Core/CApplicationData.h"

#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/CMemoryWriteBuffer.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Core/ProductIdentity.h"
#include "Platform/Files/CFileSystem.h"

#include <utility>

namespace tul {

// Constant initialisation makes both pointers null before any code runs, which the null tests in
// createStores rely on.
constinit CGlobalData* GlobalData = nullptr;
constinit CLocalData* LocalData = nullptr;

namespace {

using ProductIdentity::MakerName;
using ProductIdentity::PluginFolderName;
using ProductIdentity::ProductName;

// The prefixes keep equally named defaults of the two stores apart: item "x" is looked up as
// "AppDataGlobal_x" or "AppDataLocal_x".
constexpr const char* GlobalResourcePrefix = "AppDataGlobal_";
constexpr const char* LocalResourcePrefix = "AppDataLocal_";

constexpr const char* InvalidNameError =
    "@tulstr_CApplicationData_setData_InvalidName Invalid application data item name '%1'.";
constexpr const char* FolderError =
    "@tulstr_CApplicationData_setData_FolderError Unable to find or create the application data folder '%1'.";
constexpr const char* InvalidNameNotice = "invalid application data item name: %s";
// Followed by the lines of the read's error.
constexpr const char* UnreadableItemNotice = "unreadable application data item: %s";

// Ends in a slash because item names are appended directly: "V" and "F" give "V/F/", and item "x"
// becomes "V/F/x".
CString folderPath(const char* vendor, const char* folder)
{
    return CString(vendor) + "/" + folder + "/";
}

} // namespace

// Touches no disk: the folder paths stay empty until the first getData or setData.
CApplicationData::CApplicationData(const CString& relativeFolder, const CString& moduleSubfolder,
                                   const CString& resourcePrefix)
    : relativeFolder(relativeFolder), moduleSubfolder(moduleSubfolder), resourcePrefix(resourcePrefix)
{
}

CApplicationData::~CApplicationData()
{
    CSyncKeeper keeper(dataSync);
    itemCache.removeAll();
    itemIds.removeAll();
}

CGlobalData::CGlobalData(const char* vendor, const char* folder)
    : CApplicationData(folderPath(vendor, folder), CString::EmptyString, CString(GlobalResourcePrefix))
{
}

// The two paths differ: for "V", "F" and "P" the preferences part is "V/F/P/", while below the
// library's folder it is just "P/".
CLocalData::CLocalData(const char* vendor, const char* folder, const char* product)
    : CApplicationData(folderPath(vendor, folder) + product + "/", CString(product) + "/",
                       CString(LocalResourcePrefix))
{
}

void CApplicationData::createStores()
{
    // A repeated call keeps a store that exists, along with its cache and the ids already handed
    // to bridges.
    if (!GlobalData)
        GlobalData = new CGlobalData(MakerName, PluginFolderName);
    if (!LocalData)
        LocalData = new CLocalData(MakerName, PluginFolderName, ProductName);
}

void CApplicationData::releaseStores()
{
    delete LocalData;
    LocalData = nullptr;
    delete GlobalData;
    GlobalData = nullptr;
}

// Names are joined to folder paths as they are, so this check keeps an item inside its folder.
// Single dots are fine: "a.b", ".a" and "a." pass, while "a..b" is refused at index 1. The bound i
// + 1 < length keeps the look-ahead inside the name, which is why a lone "." needs the test of its
// own above the loop.
bool CApplicationData::isValidItemName(const CString& name)
{
    const int length = name.getLength();
    if (length == 0 || (length == 1 && name.getCharAt(0) == '.'))
        return false;
    for (int i = 0; i < length; ++i) {
        const int c = name.getCharAt(i);
        if (c == '/' || c == '\\' || c == 0)
            return false;
        if (c == '.' && i + 1 < length && name.getCharAt(i + 1) == '.')
            return false;
    }
    return true;
}

CString CApplicationData::getPendingFileName(const CString& name) { return CFileWriter::getPendingPath(name); }

// Ids are never dropped while the store lives, so a name keeps its number even if nothing was ever
// cached for it. Incrementing first makes the first id 1, leaving 0 unused.
int CApplicationData::getFilterNoSync(const CString& name)
{
    auto* node = itemIds.findNode(name);
    if (!node) {
        node = itemIds.insertNode(name);
        node->value = ++lastItemId;
    }
    return node->value;
}

// Asking for an unknown name assigns its id, so a bridge can attach before the item is first read
// or written; setData later finds the same id and its event matches. arg must not be null.
uintptr_t CApplicationData::getFilter(const void* arg)
{
    CSyncKeeper keeper(dataSync);
    return uintptr_t(getFilterNoSync(*static_cast<const CString*>(arg)));
}

bool CApplicationData::assignBaseFolder()
{
    FSRef userRef;
    if (CFileSystem::findPreferencesFolder(CFileSystem::EDomain::User, userRef) != 0)
        return false;
    if (!CSystem::convertFSRefToPath(userRef, userFolder))
        return false;
    FSRef localRef;
    // The all-users folder is optional: failing to find it only removes one fallback, whereas a
    // missing user folder fails the whole lookup.
    if (CFileSystem::findPreferencesFolder(CFileSystem::EDomain::AllUsers, localRef) == 0)
        if (!CSystem::convertFSRefToPath(localRef, localFolder))
            localFolder = CString::EmptyString;
    userFolder = userFolder + "/" + relativeFolder;
    // Without this test an empty path would become "/" plus relativeFolder, and openSource would
    // search below the file system's root instead of skipping it.
    if (!localFolder.isEmpty())
        localFolder = localFolder + "/" + relativeFolder;
    return true;
}

// Reading never creates a folder. When the lookup fails, the creation flag is set as well, so a
// later prepareUserFolder returns false without trying again.
void CApplicationData::lookUpFolders()
{
    if (folderLookedUp)
        return;
    folderLookedUp = true;
    if (!assignBaseFolder()) {
        folderCreationTried = true;
        folderUsable = false;
    }
}

// Handles three states: nothing looked up yet, so find and create in one go; looked up by an
// earlier read, so only create; already tried, so repeat the stored answer. A failed attempt is
// therefore final for this store, even if the cause goes away.
bool CApplicationData::prepareUserFolder()
{
    if (!folderLookedUp) {
        folderLookedUp = true;
        folderCreationTried = true;
        folderUsable = assignBaseFolder() && CSystem::createFolder(userFolder);
    } else if (!folderCreationTried) {
        folderCreationTried = true;
        folderUsable = CSystem::createFolder(userFolder);
    }
    return folderUsable;
}

// The caller holds the data lock and has run lookUpFolders. The module path and moduleSubfolder
// are joined without a separator, so AppModulePath has to end in one.
bool CApplicationData::openSource(const CString& name, CResourceReader& source) const
{
    // Folders that were never found stay empty and are skipped.
    const CString folders[] = {
        userFolder,
        localFolder,
        CSystem::AppModulePath.isEmpty() ? CString::EmptyString : CSystem::AppModulePath + moduleSubfolder,
    };
    for (const CString& folder : folders) {
        if (folder.isEmpty())
            continue;
        // A source that does not open is no failure of the read; its error goes no further than
        // isError and the next folder is tried.
        if (!isError(source.open(folder + name)))
            return true;
    }
    // Only a registered resource serves as the default, whatever file its
    // name might name.
    const CString resourceName = resourcePrefix + name;
    return CResourceReader::MemoryResList.findNode(resourceName) && !isError(source.open(resourceName));
}

bool CApplicationData::getData(const CString& name, CBuffer<unsigned char, 32, int>& data, int chunkId, bool reload)
{
    if (!isValidItemName(name)) {
        echoMessage(CString::EmptyString, InvalidNameNotice, name.convertToASCII().getChars());
        data.clear();
        return false;
    }
    CSyncKeeper keeper(dataSync);
    lookUpFolders();
    const int id = getFilterNoSync(name);
    const auto* cached = itemCache.findNode(id);
    if (!reload && cached) {
        // A cached item of another chunk identifier counts as unreadable without a look at the
        // disk; only reload reads the sources again.
        if (cached->value.chunkId == chunkId) {
            data = cached->value.data;
            return true;
        }
        data.clear();
        return false;
    }

    // The source is closed when it goes, a failure to close logged.
    CResourceReader source;
    // A missing item is not entered in the cache, so the next call searches all sources again and
    // finds a file that has appeared since.
    if (!openSource(name, source)) {
        if (reload && cached)
            data = cached->value.data;
        else
            data.clear();
        return true;
    }
    // A failed read leaves the cache as it was. data may have been touched by then, so it is set
    // to the older copy or emptied; the result is false in both cases, even when the older copy is
    // handed back.
    if (unsigned long error = source.readCompressedData(data, chunkId)) {
        echoMessage(CString::EmptyString, UnreadableItemNotice, name.convertToASCII().getChars());
        CSystem::echoErrorCodeInfo(error);
        if (reload && cached)
            data = cached->value.data;
        else
            data.clear();
        return false;
    }
    CItemData& item = itemCache.insertNode(id)->value;
    item.chunkId = chunkId;
    item.data = data;
    return true;
}

// Compresses into memory before the file is touched, so a compression error cannot damage the
// stored item. Expects the data lock to be held and prepareUserFolder to have succeeded.
unsigned long CApplicationData::writeItemFile(const CString& name, const CBuffer<unsigned char, 32, int>& data,
                                              int chunkId)
{
    CMemoryWriteBuffer chunk;
    if (const unsigned long error = chunk.writeCompressedData(data, chunkId))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    if (const unsigned long error = CFileWriter::replaceFile(userFolder + name, chunk))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

unsigned long CApplicationData::setData(const CString& name, const CBuffer<unsigned char, 32, int>& data,
                                        void* sender, int chunkId)
{
    // The copy leaves the caller's buffer intact, as the other overload empties the one it is
    // given.
    CBuffer<unsigned char, 32, int> copy(data);
    return setData(name, std::move(copy), sender, chunkId);
}

unsigned long CApplicationData::setData(const CString& name, CBuffer<unsigned char, 32, int>&& data, void* sender,
                                        int chunkId)
{
    if (!isValidItemName(name))
        return TUL_NEW_ERROR(CString::EmptyString, InvalidNameError, name);
    // Declared outside the block because the event needs it after the lock is gone. Sending under
    // the lock would take the bridges' regions inside the data lock, the reverse of the order used
    // when a bridge attaches, and could deadlock.
    int id;
    {
        CSyncKeeper keeper(dataSync);
        if (!prepareUserFolder())
            return TUL_NEW_ERROR(CString::EmptyString, FolderError, userFolder);
        id = getFilterNoSync(name);
        // The process goes on seeing the new data even when the file cannot
        // be written.
        CItemData& item = itemCache.insertNode(id)->value;
        item.chunkId = chunkId;
        // data is empty from here on, so the file is written from item.data. The earlier returns,
        // for a refused name or an unusable folder, leave the caller's data untouched.
        item.data.takeOver(data);
        if (const unsigned long error = writeItemFile(name, item.data, chunkId))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    const CBridgeEventData event{sender, uintptr_t(id)};
    sendBridgeEvent(&event);
    return 0;
}

CString CApplicationData::getString(const CString& name, const CString& defaultValue)
{
    CBuffer<unsigned char, 32, int> data;
    // The result can be ignored: a missing, unreadable or wrongly named item leaves data empty,
    // and all of these give defaultValue.
    getData(name, data, StringChunkId, false);
    if (data.getSize() == 0)
        return defaultValue;
    CMemoryReader reader(data.getData(), data.getSize());
    CString text;
    // Bytes that are present but do not decode give the empty string, not defaultValue.
    if (unsigned long error = reader.readString(text)) {
        CSystem::echoErrorCodeInfo(error);
        return CString::EmptyString;
    }
    return text;
}

unsigned long CApplicationData::setString(const CString& name, const CString& text, void* sender)
{
    CMemoryWriteBuffer writer;
    if (const unsigned long error = writer.writeString(text))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    CBuffer<unsigned char, 32, int> bytes;
    writer.assignToBuffer(bytes, true);
    // Moving bytes lets the cache take the record over without another copy. The identifier must
    // be the one getString asks for, or the text would read as unreadable.
    if (const unsigned long error = setData(name, std::move(bytes), sender, StringChunkId))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    return 0;
}

} // namespace tul
