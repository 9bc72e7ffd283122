#pragma once

#include "Core/CCheckedObject.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"

#include <cstdint>

namespace tul {

// The base of the sets that are stored whole in their own serialised form
// (brush sets, fonts, image sets, palettes). It moves a set between that form
// and a named resource or a file, adding nothing around the set's bytes: no
// header, identifier or compression.
class CDataSet : public CCheckedObject {
public:
    // The version that begins the stream of every resource data set.
    static constexpr int FormatVersion = 1;

    virtual ~CDataSet() = default;

    // Reads the whole set from the stream's current position, replacing the
    // previous content; returns 0 or an error with its own location line.
    [[nodiscard]] virtual unsigned long loadSetFromStream(CInputStream* in) = 0;
    // Writes the whole set in the form that loadSetFromStream reads back.
    [[nodiscard]] virtual unsigned long storeSetToStream(COutputStream* out) = 0;
    // The set's kind as four characters in a 32-bit value whose
    // little-endian bytes spell them ("font" for fonts, and so on).
    virtual uint32_t getDataSetId() = 0;

    // Fills the set from the embedded resource called name, or from the file
    // at that path when no resource has that name and the path is absolute
    // (CResourceReader::open). After a failure the set holds whatever
    // loadSetFromStream left in it.
    [[nodiscard]] unsigned long loadSet(const CString& name);
    // Writes the set to the file at path, creating it in its existing folder
    // when missing. The set is serialised to memory first and the file is
    // replaced as a whole (CFileWriter::replaceFile), so a set that fails to
    // serialise, or a write that fails part way, leaves the old file as it
    // was.
    [[nodiscard]] unsigned long storeSet(const CString& path);

    // Reads the 32-bit version that begins a set's stream; current tells
    // whether it is FormatVersion. A set of any other version loads nothing
    // and its load succeeds, so the reader stops there with 0.
    [[nodiscard]] static unsigned long readFormatVersion(CInputStream& in, bool& current);
};

} // namespace tul
