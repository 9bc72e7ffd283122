#pragma once

#include "Core/CArray.h"
#include "Core/CAttribute.h"
#include "Core/CCheckedObject.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Platform/Sync/CSpinLock.h"

#include <atomic>

namespace tul {

class CObject;

// Handlers are static functions of a class (thunks) that call the matching
// virtual member on the object, which is of that class by construction.
using CAttributeHandler = unsigned long (*)(CObject* object);
using CEventProc = unsigned long (*)(CObject* object);
using CEventParamsProc = unsigned long (*)(CObject* object, CMap<CString, CAttribute>& params);

// The handler of one event: either plain or one that receives the event's
// parameter map; takesParams tells which.
struct CEventHandler {
    CEventProc plainHandler = nullptr;
    CEventParamsProc paramHandler = nullptr;
    bool takesParams = false;
};

// The handler tables of one object class, shared by all its objects: the
// attribute handlers by index with the map from attribute name to index, and
// the event handlers by event name. Read-only once filled.
//
// The start-up registers every class, but a process that only renders makes
// objects of a few of them: a table registered with fillOnFirstUse is filled
// by its class's function the first time anything reads it, so that the
// editor's classes cost nothing at the library's load. Any thread may be the
// first reader; the fill runs once, under the table's lock, and after it a
// read takes no lock.
class CObjectHandlers : public CCheckedObject {
public:
    using CHandlerArray = CArray<CAttributeHandler, 8 * sizeof(CAttributeHandler)>;
    using CFiller = void (*)(CObjectHandlers& handlers);

    CObjectHandlers() = default;
    CObjectHandlers(const CObjectHandlers&) = delete;
    CObjectHandlers& operator=(const CObjectHandlers&) = delete;

    // Leaves the table empty until its first read, which runs filler on it.
    void fillOnFirstUse(CFiller filler);

    // Appends the handler and files its index under the name. A second
    // registration of a name files the new index in its place; the older
    // handler keeps its index (and its pending flag in every object) but is
    // no longer reached by name.
    void regAttr(const CString& name, CAttributeHandler handler);
    // Files the handler under the name, replacing whatever was filed there.
    void regEvent(const CString& name, CEventProc handler);
    void regEvent(const CString& name, CEventParamsProc handler);

    const CMap<CString, int>& getAttributeIndex() const { return filled().attributeIndex; }
    const CHandlerArray& getAttributeHandlers() const { return filled().attributeHandlers; }
    const CMap<CString, CEventHandler>& getEventHandlers() const { return filled().eventHandlers; }

    // The number of handler entries, which is the number of pending flags of
    // every object of the class (not the number of names).
    int getAttributeHandlerCount() const { return filled().attributeHandlers.getCount(); }
    // The handler index filed under the name, or -1.
    int findAttributeIndex(const CString& name) const;
    const CEventHandler* findEventHandler(const CString& name) const;

private:
    // The table, filled first when its fill is still to run.
    const CObjectHandlers& filled() const
    {
        if (pendingFiller.load(std::memory_order_acquire))
            runFiller();
        return *this;
    }
    void runFiller() const;

    CMap<CString, int> attributeIndex;
    CHandlerArray attributeHandlers;
    CMap<CString, CEventHandler> eventHandlers;
    // The class's function while the fill is still to run, then null.
    mutable std::atomic<CFiller> pendingFiller{nullptr};
    mutable CSpinLock fillLock;
};

// One registrable object class: its tag, its create function and the
// function that fills its handler tables.
struct CObjectClassEntry {
    const char* tag;
    CObject* (*create)(const CObjectHandlers* handlers);
    void (*registerHandlers)(CObjectHandlers& handlers);
};

// The classes that the start-up registers, in the order of registration. Each
// source folder contributes its classes through a function of its own
// (`registerCoreClasses` for this folder), and the start-up calls those
// functions in a fixed order: adding a class touches only its folder's
// function, and nothing relies on the order of static initialisation.
class CObjectClassList {
public:
    void add(const char* tag, CObject* (*create)(const CObjectHandlers*), void (*registerHandlers)(CObjectHandlers&))
    {
        entries.add(CObjectClassEntry{tag, create, registerHandlers});
    }
    int getCount() const { return entries.getCount(); }
    const CObjectClassEntry& operator[](int index) const { return entries[index]; }

private:
    CArray<CObjectClassEntry, 64 * sizeof(CObjectClassEntry)> entries;
};

// Owns the handler tables made at start-up, one per registered class. They
// must outlive every object, since objects point into them.
class CObjectHandlersList {
public:
    CObjectHandlersList() = default;
    CObjectHandlersList(const CObjectHandlersList&) = delete;
    CObjectHandlersList& operator=(const CObjectHandlersList&) = delete;
    ~CObjectHandlersList();

    // A new empty table, owned by the list.
    CObjectHandlers& addNew();
    int getCount() const { return tables.getCount(); }
    const CObjectHandlers& operator[](int index) const { return *tables[index]; }

private:
    CArray<CObjectHandlers*, 8 * sizeof(CObjectHandlers*)> tables;
};

} // namespace tul

// Thunks, declared inside the class that owns the handler. Each calls the
// virtual member attr<Name>() / on<Name>() / on<Name>(params) and passes an
// error upward with a location line in the class's own header and an empty
// context.
#define TUL_ATTR_THUNK(Class, Name)                                                                                    \
    static unsigned long _attr##Name(::tul::CObject* object)                                                          \
    {                                                                                                                  \
        if (const unsigned long error = static_cast<Class*>(object)->attr##Name())                                     \
            return TUL_PASS_ERROR(error, ::tul::CString::EmptyString);                                                 \
        return 0;                                                                                                      \
    }

#define TUL_EVENT_THUNK(Class, Name)                                                                                   \
    static unsigned long _on##Name(::tul::CObject* object)                                                            \
    {                                                                                                                  \
        if (const unsigned long error = static_cast<Class*>(object)->on##Name())                                       \
            return TUL_PASS_ERROR(error, ::tul::CString::EmptyString);                                                 \
        return 0;                                                                                                      \
    }

#define TUL_EVENT_PARAMS_THUNK(Class, Name)                                                                            \
    static unsigned long _on##Name(::tul::CObject* object, ::tul::CMap<::tul::CString, ::tul::CAttribute>& params)   \
    {                                                                                                                  \
        if (const unsigned long error = static_cast<Class*>(object)->on##Name(params))                                 \
            return TUL_PASS_ERROR(error, ::tul::CString::EmptyString);                                                 \
        return 0;                                                                                                      \
    }
