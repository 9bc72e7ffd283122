#pragma once

#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CPtrKeeper.h"

namespace tul {

class CAudioParamFilter;
class CAudioParamFilterDef;
class CAudioProcessBypassStateDef;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;
struct CAudioProcessBypassState;
struct CAudioProcessLinkState;

// The composite node of the process graph, made by "audio:process-def": a
// small graph of child processes seen from outside as one process. Its
// outputs are those of the children linked to its output.
//
// init makes one record per child definition but no process object. Links
// are requests kept in the list of their destination (a record's srcLinks,
// or outputLinks for the composite's output); a relink (updateLinks, at the
// first step and at every step where linksChanged is set) rebuilds the
// requests from the definition and the link and bypass states, connects the
// new ones and disconnects the dropped ones, creates the process object of
// every child that a connected link uses and destroys (after disconnect)
// that of a child no link uses any more, and orders the active children
// topologically. A node child ("audio:modNode") is a junction: links
// through it are made from its sources and it never gets a process object.
//
// Threads: built on the thread that creates the graph; stepped, relinked,
// cleared and updated on the thread that drives it; no lock. A step without
// a relink does not allocate.
class CAudioProcess : public CAudioProcessBase {
public:
    struct CProcessDef;

    // One link request: from a record's (null: the composite's input)
    // output port srcPort to input port dstPort of the list's owner.
    struct CSrcLink {
        CProcessDef* src;
        int32_t srcPort;
        int32_t dstPort;
        int32_t useCount;     // requests of the current build; 0: not wanted
        int32_t prevUseCount; // of the previous build; 0: not connected
    };
    using CLinkList = CArray<CSrcLink, 2 * sizeof(CSrcLink)>;

    // One child.
    struct CProcessDef : CCheckedObject {
        CString fullName; // the child's process name points here
        bool isAlive = true;
        bool isNode = false;
        // The process's init failed: it stays connected but does not run.
        bool initFailed = false;
        const CAudioProcessDefBase* def = nullptr;
        CPtrKeeper<CAudioProcessBase*> subProcess; // while active
        CLinkList srcLinks;
        int32_t seqIndex = -1;
    };

    CAudioProcess();
    // Deletes the children's processes without disconnecting them.
    ~CAudioProcess() override;

    // Adds the records, filters, link states and bypass states of the
    // definition, which must be a CAudioProcessDef.
    [[nodiscard]] unsigned long init() override;
    // The base's clear, then each child's in processing order.
    void clear() override;
    // Offers the due events to the link and bypass states and consumes them.
    void update() override;
    // Steps while the inputs reach: relinks when asked, closes the step
    // (handing the blocks to the children) and runs the children in order.
    void process() override;
    // Disconnects every active child, then itself.
    void disconnect() override;

    [[nodiscard]] unsigned long addProcess(const CAudioProcessDefBase* childDef, const CString& childName);
    [[nodiscard]] unsigned long addParamFilter(const CAudioParamFilterDef* filterDef);
    void addLinkState(const CAudioProcessLinkStateDef* stateDef);
    void addBypassState(const CAudioProcessBypassStateDef* stateDef);
    // Marks a child removed; its record is purged at the next relink.
    void removeProcess(const CString& childName);

    // The requests of one build, and their parts.
    void createLinks();
    void createLink(CProcessDef* src, int srcPort, CProcessDef* dst, int dstPort);
    void createNodeLinks(CProcessDef* node, CProcessDef* dst, int dstPort);
    // Whether the record's port-0 input leads back to the composite's input
    // through wanted port-0 links; false on a cycle.
    bool isDefLinkValid(CProcessDef* record) const;
    bool isProcessBypassed(const CAudioProcessDefBase* childDef) const;
    bool isProcessLinkBypassed(const CAudioProcessLinkDef* linkDef) const;

    // The relink and its parts.
    void updateLinks();
    void updateProcessLinks(CProcessDef* dst, CLinkList& links);
    void addActiveProcess(CProcessDef* record);
    void removeActiveProcess(CProcessDef* record);
    void clearLinkRefs();
    void cleanupLinks();

    CLinkList outputLinks;
    CMap<CString, CPtrKeeper<CProcessDef*>> processDefMap;
    CArray<CProcessDef*> processDefList;
    CArray<CAudioParamFilter*, 8 * sizeof(void*)> paramFilters;
    CArray<CAudioProcessLinkState*, 8 * sizeof(void*)> linkStates;
    CArray<CAudioProcessBypassState*, 8 * sizeof(void*)> bypassStates;
    CMap<int, CAudioProcessBypassState*> bypassStateMap;
    int32_t removedCount = 0;
    bool linksChanged = false;
    // Active records and how many connected links use each; null is the
    // composite's output.
    CMap<CProcessDef*, int32_t> activeProcesses;
    CArray<CAudioProcessBase*> processSeq;

private:
    CLinkList& linksOf(CProcessDef* dst) { return dst ? dst->srcLinks : outputLinks; }
    void createNodeLinksWithin(CProcessDef* node, CProcessDef* dst, int dstPort, int depth);
    void createAutoLinks();
    void createDefLinks();
    // The record a link end names: null with isSelf for "*"; null when no
    // live, unbypassed child has the name.
    CProcessDef* findLinkEnd(const CString& childName, bool& isSelf) const;
    void connectLink(CProcessDef* dst, const CSrcLink& link);
    void disconnectLink(CProcessDef* dst, const CSrcLink& link);
    void purgeRemoved();
    void updateProcessSeq();
};

} // namespace tul
