#pragma once

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace tul {

class CObject;

// The loader of binary descriptions into object trees, and of the stored
// bodies of run-time templates into the objects made from them. The byte
// layout and the bounds that the loader checks are described in
// CDescriptionLoader.cpp. CObject::loadXMLData and loadXMLDataInner are its
// entries; its errors carry CObject's location lines.
//
// A load runs on the thread that owns the tree it fills, like every change
// of a tree.
class CDescriptionLoader {
public:
    // The string table of one description, shared by reference count by
    // every template of that description.
    class CStringMap : public CCheckedObject {
    public:
        // Drops one reference; the last one frees the owned data block, the
        // strings and the table itself.
        void release();

        int refCount = 1;
        unsigned char* data = nullptr;
        bool dataNotOwned = false;
        CStructArray<CString> strings;
    };

    // The stored body of a run-time template: the node record of the
    // description (a copy, or read in place), the root tag and the string
    // table the record indexes.
    class CTemplateData : public CCheckedObject {
    public:
        CTemplateData() = default;
        CTemplateData(const CTemplateData&) = delete;
        CTemplateData& operator=(const CTemplateData&) = delete;
        ~CTemplateData();

        CBuffer<unsigned char, 32> body;
        bool inPlace = false;
        const unsigned char* bodyStart = nullptr;
        // Bytes of the record at bodyStart; instantiation reads no further.
        int bodyLength = 0;
        CString rootTag;
        CStringMap* stringTable = nullptr;
    };

    // Decodes the description data[0, size), filed under name, and loads its
    // top-level record into target as CObject::loadXMLData states. inPlace
    // tells that data lives for the process, so template bodies may point
    // into it.
    [[nodiscard]] static unsigned long loadDescription(CObject& target, const CString& name, const unsigned char* data,
                                         long long size, bool inPlace, bool init);
    // Reads one node record at p into target and advances p past it, as
    // CObject::loadXMLDataInner states.
    [[nodiscard]] static unsigned long loadRecord(CObject& target, const unsigned char*& p, const unsigned char* end,
                                    CStringMap* strings, bool inPlace, bool doInit, bool skipPrefix, bool skipAttrs,
                                    bool skipChilds);
    // Reads the stored body of the run-time template that instance was made
    // from: its attributes (init) or its children (initAttrs).
    [[nodiscard]] static unsigned long loadTemplateBody(CObject& instance, bool attributes);

private:
    CDescriptionLoader(const unsigned char* end, CStringMap* strings, bool inPlace)
        : end(end), strings(strings), inPlace(inPlace)
    {
    }

    // Steps of one record, in the order they read it.
    [[nodiscard]] unsigned long loadNode(CObject& object, const unsigned char*& p, bool doInit, bool skipPrefix, bool skipAttrs,
                           bool skipChilds);
    [[nodiscard]] unsigned long loadNodeAttributes(CObject& object, const unsigned char*& p, bool skip);
    [[nodiscard]] unsigned long loadNodeChildren(CObject& object, const unsigned char*& p);
    [[nodiscard]] unsigned long loadTemplateNode(CObject& object, const unsigned char*& p);

    // What one load shares between the nodes it reads: where the bytes end,
    // the strings, whether template bodies may stay in place, and how deep
    // the current node lies.
    const unsigned char* end;
    CStringMap* strings;
    bool inPlace;
    int depth = 0;
};

} // namespace tul
