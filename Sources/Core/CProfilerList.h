#pragma once

#include "Core/CMap.h"
#include "Core/CString.h"

namespace tul {

// A persistent two-way table between names and small identifiers, for a
// profiler that refers to its measured items by number: every new name gets
// the next free number, and the table is kept in a text file so that numbers
// stay the same from one run to the next.
//
// The list file holds one entry per line: the identifier in decimal, ";" and
// the name, each character stored as one byte (so only plain ASCII names
// survive a store and a load). It lives in a folder the caller gives, under
// the name ListFileName; neither load nor store creates folders.
//
// No locks: one thread at a time.
class CProfilerList {
public:
    static const char* const ListFileName;

    CProfilerList() = default;
    CProfilerList(const CProfilerList&) = delete;
    CProfilerList& operator=(const CProfilerList&) = delete;

    // The path of the list file in folder.
    static CString getListFilePath(const CString& folder);

    // Replaces the table with the list file of folder. A missing file is not
    // an error: the table starts empty and an empty file is created. A file
    // that exists but cannot be read is left as it is and its error returned,
    // with the table empty.
    [[nodiscard]] unsigned long load(const CString& folder);
    // Writes the table to the list file of folder in ascending identifier
    // order, replacing the file.
    [[nodiscard]] unsigned long store(const CString& folder);

    // The identifier of name, giving it the next one when it has none.
    int getId(const CString& name);
    // The name of id, or the empty string.
    const CString& getString(int id) const;

private:
    // Maps name to id and id to name, replacing earlier mappings of either.
    void setEntry(const CString& name, int id);

    // The highest identifier loaded or given out.
    int lastId = -1;
    // Each name points at the key of its entry in idsByName.
    CMap<int, const CString*> namesById;
    CMap<CString, int> idsByName;
};

} // namespace tul
