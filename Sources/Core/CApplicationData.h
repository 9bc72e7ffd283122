#pragma once

#include "Core/CBridgeBase.h"
#include "Core/CBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/CompressedChunk.h"
#include "Platform/Sync/CSyncObject.h"

#include <cstdint>

namespace tul {

class CResourceReader;

// A store of named data items, each kept as one file holding one compressed
// chunk in a folder below the user's preferences folder. An item missing
// there is read from the fallbacks in order: the all-users preferences
// folder, the library's own folder (when known) and a default embedded as a
// resource named by the store's prefix and the item name. Items read or
// written once are cached for the life of the process.
//
// Writing an item sends a bridge event to the bridges attached under the
// item's name (CApplicationDataBridge), with the writer's sender in it.
//
// Any thread may use a store; each operation holds the data lock for its
// whole run, file access included. Lock order: the data lock is taken inside
// a bridge's region and its registry bucket's region (getFilter, when a
// bridge attaches) and never the other way round; events are sent after the
// data lock is left.
class CApplicationData : public CBridgeBase {
public:
    // The last data read or written of one item.
    struct CItemData {
        int chunkId = 0;
        CBuffer<unsigned char, 32, int> data;
    };

    // Text items: one string record.
    static constexpr int StringChunkId = makeChunkId("dstr");

    // relativeFolder is the item folder below a preferences folder and ends
    // in "/"; moduleSubfolder (may be empty) goes between the library's
    // folder and the item name; resourcePrefix goes before the item name to
    // name its embedded default.
    CApplicationData(const CString& relativeFolder, const CString& moduleSubfolder, const CString& resourcePrefix);
    ~CApplicationData() override;

    // Replaces data with the content of item name's chunk chunkId; data is
    // empty when no source holds a readable chunk of that identifier. The
    // first source that opens decides: a damaged user file is not passed
    // over for a fallback; it is logged with the item's name and read as
    // missing. Without reload a cached item comes from memory; with reload
    // the sources are read again (and a cached copy is the answer when that
    // fails). The bytes are handed back as stored.
    // Returns false when the item is there but unreadable: the first source
    // that opened holds a damaged chunk or one of another identifier (or the
    // cached copy has another identifier), so that a caller can tell it from
    // an item that no source holds, for which it returns true with data
    // empty. An invalid name is false as well.
    bool getData(const CString& name, CBuffer<unsigned char, 32, int>& data, int chunkId, bool reload);
    // Caches data as item name, writes it as the item's file and, once the
    // file is in place, sends the bridge event {sender, item id} on this
    // thread. The file is replaced as a whole (CFileWriter::replaceFile), so
    // a failed write keeps the old file; the cache keeps the new data all
    // the same. Returns 0 or an error code that the caller owns
    // (a refused name, no usable folder, a failed write); no event is sent
    // on failure.
    [[nodiscard]] unsigned long setData(const CString& name, const CBuffer<unsigned char, 32, int>& data, void* sender,
                          int chunkId);
    // The same, the cache taking data over instead of copying it; data is
    // left empty.
    [[nodiscard]] unsigned long setData(const CString& name, CBuffer<unsigned char, 32, int>&& data, void* sender,
                                        int chunkId);
    // The text of a "dstr" item: defaultValue when the item is empty or
    // missing, the empty string (logged) when its string record is damaged.
    CString getString(const CString& name, const CString& defaultValue);
    // Writes text as a "dstr" item (one string record) through setData;
    // 0 or an error code that the caller owns.
    [[nodiscard]] unsigned long setString(const CString& name, const CString& text, void* sender);

    // arg points to an item name (CString); the name's id, assigned in order
    // of first use (1, 2, ...) under the data lock.
    uintptr_t getFilter(const void* arg) override;
    // The same without the data lock, for callers that hold it.
    int getFilterNoSync(const CString& name);

    // Item names become file names: a name is refused when it is empty, is
    // ".", holds "..", a path separator ("/" or "\") or a zero character.
    static bool isValidItemName(const CString& name);
    // The file that setData writes before renaming it over the item's file.
    // It holds "..", so no item can have this name.
    static CString getPendingFileName(const CString& name);

    // The two process-wide stores, GlobalData and LocalData. The start-up
    // creates them before anything uses them and the unload sequence
    // releases them after their last user; outside that span the pointers
    // are null. Neither call may race with a use of the stores.
    static void createStores();
    static void releaseStores();

private:
    // Determines the user and local folders; false when the user's
    // preferences folder cannot be found.
    bool assignBaseFolder();
    // The first lookup of the folders, for getData.
    void lookUpFolders();
    // Makes sure that the user folder exists, for setData; false when it
    // cannot be found or created (decided once per process).
    bool prepareUserFolder();
    // Opens the first source of the item that opens: the file in the user,
    // local or module folder, or the embedded default; false when none does.
    bool openSource(const CString& name, CResourceReader& source) const;
    // Replaces the item's file with one chunk of data; 0 or the error.
    [[nodiscard]] unsigned long writeItemFile(const CString& name, const CBuffer<unsigned char, 32, int>& data, int chunkId);

    CString relativeFolder;
    CString moduleSubfolder;
    CString userFolder;
    CString localFolder;
    CString resourcePrefix;
    bool folderLookedUp = false;
    bool folderCreationTried = false;
    bool folderUsable = false;
    // Guards the folders, the flags, the ids and the cache. Distinct from
    // the bridge base's region.
    CSyncObject dataSync;
    int lastItemId = 0;
    CMap<CString, int> itemIds;
    CMap<int, CItemData> itemCache;
};

// Settings and lists shared by all of the maker's plug-ins, in the maker's
// plug-in folder.
class CGlobalData : public CApplicationData {
public:
    CGlobalData(const char* vendor, const char* folder);
};

// Settings and lists of one product, in a folder of its own below the
// maker's plug-in folder.
class CLocalData : public CApplicationData {
public:
    CLocalData(const char* vendor, const char* folder, const char* product);
};

// The process-wide stores (see CApplicationData::createStores).
extern CGlobalData* GlobalData;
extern CLocalData* LocalData;

} // namespace tul
