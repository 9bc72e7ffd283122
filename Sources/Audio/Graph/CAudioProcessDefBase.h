#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CPtrKeeper.h"

namespace tul {

class CAudioParamAllocDef;
class CAudioParamCollector;
class CAudioParamDef;
class CAudioParamRemapDef;
class CAudioProcessBase;
struct CAudioProcessEnv;

// The common base of every process definition of the shared tree (the
// composite's "audio:process-def" and the processing modules' tags). It
// reads its flags and names once, in init (later attribute changes have no
// effect), gathers the parameter declarations among its children, makes
// processes for an instance's environment and resolves parameter names
// relative to a process.
//
// Definitions are built with the shared tree and read-only afterwards, so
// any thread may read them. createProcess takes no lock: calls for one
// environment never overlap (the wrapper before processing, composites
// inside their own steps).
class CAudioProcessDefBase : public CObject {
public:
    // One declared parameter: its definition and its name relative to a
    // process (".name", or ".group.name" inside a "core:object" child).
    struct CParamEntry {
        const CAudioParamDef* def = nullptr;
        CString relName;
    };
    using CParamAllocMap = CMap<int, const CAudioParamAllocDef*>;
    using CParamRemapList = CArray<const CAudioParamRemapDef*, 8 * sizeof(void*)>;
    using CParamEntryList = CStructArray<CParamEntry, 8 * sizeof(void*)>;

    [[nodiscard]] unsigned long init() override;
    [[nodiscard]] unsigned long initChilds() override;

    // A new process object of the definition's own kind, unnamed and not
    // initialised; it cannot fail.
    virtual CAudioProcessBase* createProcessObject() const = 0;

    // Makes a process for env - a multiband process for "is-multiband"
    // unless noMultiband, else a stacked one for "is-stacked" unless
    // noStack, else the definition's own kind -, binds it (name is kept as a
    // pointer and must outlive the process), installs the remaps and global parameters
    // unless noStack or noMultiband, and initialises it. `process` deletes
    // what it held and keeps the new process even when its init fails,
    // whose error is returned.
    [[nodiscard]] unsigned long createProcess(CPtrKeeper<CAudioProcessBase*>& process, const CString* name,
                                              CAudioProcessEnv* env, double time, int groupIndex, int elementIndex,
                                              bool noStack, bool isGroupBound, bool noMultiband) const;
    // Gives the definition's global parameters, under the process name,
    // their information, skipping names the collector remaps.
    void createParams(const CString& name, CAudioParamCollector* collector, double time) const;
    // A parameter name relative to a process: "/x" is absolute, each
    // leading "^" drops the last component of the process name, a rest
    // beginning with "." is appended as it is, any other after a ".".
    CString expandParamName(const CString& paramName, const CString& processName) const;

    bool isStacked() const { return stacked; }
    bool isSmoothUpdate() const { return smoothUpdate; }
    const CString& getMultibandFreqParam() const { return *multibandFreqParam; }
    const CString& getMultibandCountParam() const { return *multibandCountParam; }
    const CString& getStackParam() const { return *stackParam; }
    int getStackIndexShift() const { return stackIndexShift; }
    bool isMultiband() const { return multiband; }
    bool isGrouped() const { return grouped; }
    bool isWhole() const { return whole; }
    bool isTerminalWhole() const { return terminalWhole; }
    bool isPrototype() const { return prototype; }
    bool isOutOfOrder() const { return outOfOrder; }
    bool isGroup0() const { return group0; }
    bool isElement0() const { return element0; }
    int getBypassStateId() const { return bypassStateId; }
    bool useAllParamGroups() const { return allParamGroups; }
    bool useAllParamElements() const { return allParamElements; }
    bool useTimeShift() const { return timeShift; }
    bool isWeightedInput() const { return weightedInput; }

    // Allocations by "index", remaps and declared parameters, as gathered
    // by initChilds.
    const CParamAllocMap& getParamAllocs() const { return paramAllocs; }
    const CParamRemapList& getParamRemaps() const { return paramRemaps; }
    const CParamEntryList& getParamEntries() const { return paramEntries; }

private:
    bool stacked = false;
    bool smoothUpdate = false;
    const CString* multibandFreqParam = &CString::EmptyString;
    const CString* multibandCountParam = &CString::EmptyString;
    const CString* stackParam = &CString::EmptyString;
    int32_t stackIndexShift = 0;
    bool multiband = false;
    bool grouped = false;
    bool whole = false;
    bool terminalWhole = false;
    bool prototype = false;
    bool outOfOrder = false;
    bool group0 = false;
    bool element0 = false;
    int32_t bypassStateId = -1;
    bool allParamGroups = false;
    bool allParamElements = false;
    bool timeShift = true;
    bool weightedInput = false;
    CParamAllocMap paramAllocs;
    CParamRemapList paramRemaps;
    CParamEntryList paramEntries;
};

} // namespace tul
