/*
 * Runs a graph of child processes whose links depend on parameter states. init builds records from
 * the definition but creates no child; a child's process is made in updateLinks when its first
 * link is connected and goes when its last one is dropped. Changes to the graph set linksChanged,
 * and process then relinks before the children run, comparing old and new use counts. A null
 * record stands for the process itself: its input as a link's source, its output as a destination.
 * Nodes are junctions, resolved into direct links between their neighbours and never instantiated.
 */
#include "Audio/Graph/CAudioProcess.h"

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Graph/CAudioProcessBypassState.h"
#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDef.h"
#include "Audio/Graph/CAudioProcessLinkDef.h"
#include "Audio/Graph/CAudioProcessLinkState.h"
#include "Audio/Graph/CAudioProcessLinkStateDef.h"
#include "Audio/Params/ParamFilters/CAudioParamFilter.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"
#include "Audio/Graph/CAudioProcessEnv.h"
#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"

namespace tul {

namespace {

constexpr char ProcessDefClassInvalid[] =
    "@tulstr_CAudioProcess_init_ProcessDefClassInvalid Audio process def of invalid class supplied.";
constexpr char DupeName[] = "@tulstr_CAudioProcess_addProcess_DupeName Duplicate audio process name '%1'.";
constexpr char ProcessSeqError[] = "process seq err";

constexpr char NameAttr[] = "name";
constexpr char NodeTag[] = "audio:modNode";

bool isSelfName(const CString& name) { return name.isWord("*"); }

} // namespace

CAudioProcess::CAudioProcess() : CAudioProcessBase(false) {}

// Borrowed pointers go before what they point to: processSeq, activeProcesses and bypassStateMap
// are emptied before the states are deleted, and processDefList before processDefMap, which owns
// the records.
CAudioProcess::~CAudioProcess()
{
    processSeq.clear();
    activeProcesses.removeAll();
    bypassStateMap.removeAll();
    for (int i = bypassStates.getCount() - 1; i >= 0; --i)
        delete bypassStates[i];
    bypassStates.clear();
    for (int i = linkStates.getCount() - 1; i >= 0; --i)
        delete linkStates[i];
    linkStates.clear();
    for (int i = paramFilters.getCount() - 1; i >= 0; --i)
        delete paramFilters[i];
    paramFilters.clear();
    processDefList.clear();
    processDefMap.removeAll();
    outputLinks.clear();
}

// Construction.

unsigned long CAudioProcess::init()
{
    const auto* composite = dynamic_cast<const CAudioProcessDef*>(getDef());
    if (!composite)
        return TUL_NEW_ERROR(CString::EmptyString, ProcessDefClassInvalid);
    const CString nameAttr(NameAttr);
    const auto& childDefs = composite->getProcessDefs();
    for (int i = 0; i < childDefs.getCount(); ++i) {
        // A prototype gets no record, so neither automatic nor defined links can reach it.
        if (childDefs[i]->isPrototype())
            continue;
        if (const unsigned long error = addProcess(childDefs[i], childDefs[i]->getStringAttribute(nameAttr)))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    }
    const auto& filterDefs = composite->getParamFilterDefs();
    for (int i = 0; i < filterDefs.getCount(); ++i)
        if (const unsigned long error = addParamFilter(filterDefs[i]))
            return TUL_PASS_ERROR(error, CString::EmptyString);
    const auto& linkStateDefs = composite->getLinkStateDefs();
    for (int i = 0; i < linkStateDefs.getCount(); ++i)
        addLinkState(linkStateDefs[i]);
    const auto& bypassStateDefs = composite->getBypassStateDefs();
    for (int i = 0; i < bypassStateDefs.getCount(); ++i)
        addBypassState(bypassStateDefs[i]);
    return 0;
}

// Registers a child under a name that must be free; a removed child's name stays taken until
// purgeRemoved has run. The map owns the record, while the list keeps the order of definition,
// which createAutoLinks follows. In a process named main, a child eq gets the full name main.eq.
unsigned long CAudioProcess::addProcess(const CAudioProcessDefBase* childDef, const CString& childName)
{
    auto* node = processDefMap.insertNode(childName);
    if (node->value)
        return TUL_NEW_ERROR(CString::EmptyString, DupeName, childName);
    auto* record = new CProcessDef;
    record->fullName = *getName() + "." + childName;
    record->def = childDef;
    record->isNode = childDef->getTag().isWord(NodeTag);
    node->value = record;
    processDefList.add(record);
    linksChanged = true;
    return 0;
}

unsigned long CAudioProcess::addParamFilter(const CAudioParamFilterDef* filterDef)
{
    // The keeper deletes the filter if init fails. Only after init and attach is it released to
    // paramFilters, whose entries the destructor deletes.
    CPtrKeeper<CAudioParamFilter*> filter(filterDef->createParamFilter());
    auto expandAll = [&](const CStructArray<CString>& names) {
        CStructArray<CString> expanded;
        for (int i = 0; i < names.getCount(); ++i)
            expanded.add(getDef()->expandParamName(names[i], *getName()));
        return expanded;
    };
    if (const unsigned long error = filter->init(filterDef, getEnv()->collector, expandAll(filterDef->getSrcNames()),
                                                 expandAll(filterDef->getDstNames())))
        return TUL_PASS_ERROR(error, CString::EmptyString);
    filter->attach(getProcessTime());
    paramFilters.add(filter.release());
    return 0;
}

void CAudioProcess::addLinkState(const CAudioProcessLinkStateDef* stateDef)
{
    auto* state = new CAudioProcessLinkState;
    state->group = getGroupIndex();
    state->def = stateDef;
    attachParamByName(stateDef->getParam(), state->slot, false, false);
    linkStates.add(state);
    linksChanged = true;
}

void CAudioProcess::addBypassState(const CAudioProcessBypassStateDef* stateDef)
{
    auto* state = new CAudioProcessBypassState;
    state->group = getGroupIndex();
    state->def = stateDef;
    attachParamByName(getDef()->expandParamName(stateDef->getParam(), *getName()), state->storage,
                      !stateDef->isMultiband(), stateDef->isGroup0());
    if (!stateDef->getAndParam().isEmpty())
        attachParamByName(getDef()->expandParamName(stateDef->getAndParam(), *getName()), state->andStorage,
                          !stateDef->isMultiband(), stateDef->isAndGroup0());
    // The map only finds the state by id, while bypassStates owns it. If two states share an id,
    // the later one answers the lookups.
    bypassStateMap.insertNode(stateDef->getId())->value = state;
    bypassStates.add(state);
    linksChanged = true;
}

// Only marks the record as dead, because its links must be undone while it still exists. The next
// updateLinks leaves it out of the new links, disconnects the old ones and then has it purged. An
// unknown name is ignored.
void CAudioProcess::removeProcess(const CString& childName)
{
    auto* node = processDefMap.findNode(childName);
    if (!node)
        return;
    node->value->isAlive = false;
    ++removedCount;
    linksChanged = true;
}

// Link requests.

void CAudioProcess::createLink(CProcessDef* src, int srcPort, CProcessDef* dst, int dstPort)
{
    // This records a request and connects nothing. Requests with the same source and ports share
    // one entry, so a link asked for twice has useCount 2 but is connected once. A new entry
    // starts with prevUseCount 0, which tells updateProcessLinks that it still has to be
    // connected.
    CLinkList& links = linksOf(dst);
    for (int i = 0; i < links.getCount(); ++i) {
        CSrcLink& link = links[i];
        if (link.src == src && link.srcPort == srcPort && link.dstPort == dstPort) {
            ++link.useCount;
            return;
        }
    }
    links.add({src, int32_t(srcPort), int32_t(dstPort), 1, 0});
}

void CAudioProcess::createNodeLinks(CProcessDef* node, CProcessDef* dst, int dstPort)
{
    createNodeLinksWithin(node, dst, dstPort, 0);
}

// Nodes fed by nodes are followed to their sources; a chain longer than
// the records can only be a cycle of nodes, which leads to no source.
void CAudioProcess::createNodeLinksWithin(CProcessDef* node, CProcessDef* dst, int dstPort, int depth)
{
    if (depth > processDefList.getCount())
        return;
    for (int i = 0; i < node->srcLinks.getCount(); ++i) {
        const CSrcLink link = node->srcLinks[i];
        // Node lists keep entries from earlier relinks, so one that is not in use this time is
        // passed over.
        if (link.useCount <= 0)
            continue;
        // A source that is itself a node is followed further back. A node fed by the process's own
        // input yields a link only when dst is a child, so a node never joins input directly to
        // output.
        if (link.src && link.src->isNode)
            createNodeLinksWithin(link.src, dst, dstPort, depth + 1);
        else if (!link.src && dst)
            createLink(nullptr, 0, dst, dstPort);
        else if (link.src)
            createLink(link.src, 0, dst, dstPort);
    }
}

// Automatic links come first and defined ones add to them; createLink merges a link that both ask
// for.
void CAudioProcess::createLinks()
{
    if (static_cast<const CAudioProcessDef*>(getDef())->isAutoLinks())
        createAutoLinks();
    createDefLinks();
}

// Chains the live, unbypassed, in-order children from the process's input to its output, all on
// port 0. The neighbours of a bypassed child are joined: for A, B, C with B bypassed, the links
// are input to A, A to C and C to output. With no child left, no link is made.
void CAudioProcess::createAutoLinks()
{
    CArray<CProcessDef*> chain;
    for (CProcessDef* record : processDefList)
        if (record->isAlive && !record->def->isOutOfOrder() && !isProcessBypassed(record->def))
            chain.add(record);
    if (chain.isEmpty())
        return;
    createLink(nullptr, 0, chain[0], 0);
    // Links into nodes come first because createNodeLinks reads them. For A, node N and B, this
    // loop notes A to N; the next one finds A behind N and links A to B.
    for (int i = 1; i < chain.getCount(); ++i)
        if (chain[i]->isNode)
            createLink(chain[i - 1], 0, chain[i], 0);
    for (int i = 1; i < chain.getCount(); ++i) {
        if (chain[i]->isNode)
            continue;
        if (chain[i - 1]->isNode)
            createNodeLinks(chain[i - 1], chain[i], 0);
        else
            createLink(chain[i - 1], 0, chain[i], 0);
    }
    CProcessDef* last = chain.last();
    if (last->isNode)
        createNodeLinks(last, nullptr, 0);
    else
        createLink(last, 0, nullptr, 0);
}

// A null result has two meanings, told apart by isSelf: true for the name "*", the process itself,
// and false for a child that is unknown, removed or bypassed. createDefLinks skips a link with an
// end of the second kind.
CAudioProcess::CProcessDef* CAudioProcess::findLinkEnd(const CString& childName, bool& isSelf) const
{
    isSelf = isSelfName(childName);
    if (isSelf)
        return nullptr;
    const auto* node = processDefMap.findNode(childName);
    if (!node)
        return nullptr;
    CProcessDef* record = node->value.get();
    return record->isAlive && !isProcessBypassed(record->def) ? record : nullptr;
}

void CAudioProcess::createDefLinks()
{
    const auto& groups = static_cast<const CAudioProcessDef*>(getDef())->getLinksByState();
    for (auto* group = groups.firstNode(); group; group = groups.nextNode(group)) {
        // Group -1 applies in every state. Another group applies while at least one link state has
        // its key, so several groups can be active together.
        bool active = group->key == -1;
        for (int i = 0; !active && i < linkStates.getCount(); ++i)
            active = linkStates[i]->state == group->key;
        if (!active)
            continue;
        const auto& links = group->value;
        // Pass 0 takes the links into nodes and pass 1 the rest, so within a group a node's
        // sources are known before the links out of it are resolved, whatever order the definition
        // lists them in.
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < links.getCount(); ++i) {
                const CAudioProcessLinkDef* link = links[i];
                if (isProcessLinkBypassed(link))
                    continue;
                bool srcIsSelf = false;
                bool dstIsSelf = false;
                CProcessDef* src = findLinkEnd(link->getSrcProcess(), srcIsSelf);
                CProcessDef* dst = findLinkEnd(link->getDstProcess(), dstIsSelf);
                if ((!src && !srcIsSelf) || (!dst && !dstIsSelf) || (srcIsSelf && dstIsSelf))
                    continue;
                const bool intoNode = dst && dst->isNode;
                if (pass == 0) {
                    if (intoNode)
                        createLink(src, link->getSrcPort(), dst, link->getDstPort());
                } else if (!intoNode) {
                    if (src && src->isNode)
                        createNodeLinks(src, dst, link->getDstPort());
                    else
                        createLink(src, link->getSrcPort(), dst, link->getDstPort());
                }
            }
    }
}

// Tells whether the process's own input reaches a child, by walking back over the first used link
// into port 0 of each record. A null source means yes, a record without such a link means no;
// links into other ports do not count. With three records, two of which feed only each other, the
// walk gives up after four steps.
bool CAudioProcess::isDefLinkValid(CProcessDef* record) const
{
    // A walk longer than the records has come round a cycle.
    for (int steps = 0; record && steps <= processDefList.getCount(); ++steps) {
        const CSrcLink* first = nullptr;
        for (int i = 0; i < record->srcLinks.getCount() && !first; ++i)
            if (record->srcLinks[i].dstPort == 0 && record->srcLinks[i].useCount > 0)
                first = &record->srcLinks[i];
        if (!first)
            return false;
        if (!first->src)
            return true;
        record = first->src;
    }
    return false;
}

// A child whose id matches no bypass state counts as not bypassed.
bool CAudioProcess::isProcessBypassed(const CAudioProcessDefBase* childDef) const
{
    const auto* node = bypassStateMap.findNode(childDef->getBypassStateId());
    return node && node->value->isEnabled(getElementIndex());
}

// One enabled state among the link's ids is enough to drop the link; ids without a state are
// passed over.
bool CAudioProcess::isProcessLinkBypassed(const CAudioProcessLinkDef* linkDef) const
{
    const auto& ids = linkDef->getBypassStateIds();
    for (int i = 0; i < ids.getCount(); ++i)
        if (const auto* node = bypassStateMap.findNode(ids[i]); node && node->value->isEnabled(getElementIndex()))
            return true;
    return false;
}

// Relinking.

void CAudioProcess::clearLinkRefs()
{
    // The entries stay and only their counts move, so after createLinks each pair of old and new
    // count shows what to do: 1 to 0 is a link to disconnect, 0 to 1 one to connect, and 1 to 2
    // one to leave alone.
    auto reset = [](CLinkList& links) {
        for (int i = 0; i < links.getCount(); ++i) {
            links[i].prevUseCount = links[i].useCount;
            links[i].useCount = 0;
        }
    };
    for (auto* node = processDefMap.firstNode(); node; node = processDefMap.nextNode(node))
        reset(node->value->srcLinks);
    reset(outputLinks);
}

void CAudioProcess::cleanupLinks()
{
    // A child that the input does not reach loses the use of all its incoming links. If A has no
    // source and feeds B, B's link from A goes too.
    for (CProcessDef* record : processDefList)
        if (record->isAlive && !isDefLinkValid(record))
            for (int i = 0; i < record->srcLinks.getCount(); ++i)
                record->srcLinks[i].useCount = 0;
}

void CAudioProcess::updateLinks()
{
    // The order matters: old counts are saved before new requests are made, requests are pruned
    // before any is connected, and dead records are purged only after their links are undone. The
    // sequence comes last, when the active children and their links are final.
    clearLinkRefs();
    createLinks();
    cleanupLinks();
    for (auto* node = processDefMap.firstNode(); node; node = processDefMap.nextNode(node))
        if (!node->value->isNode)
            updateProcessLinks(node->value.get(), node->value->srcLinks);
    updateProcessLinks(nullptr, outputLinks);
    if (removedCount > 0)
        purgeRemoved();
    updateProcessSeq();
}

void CAudioProcess::updateProcessLinks(CProcessDef* dst, CLinkList& links)
{
    int kept = 0;
    for (int i = 0; i < links.getCount(); ++i) {
        const CSrcLink link = links[i];
        if (link.useCount >= 1) {
            links[kept++] = link;
            continue;
        }
        // An entry without earlier use was requested and pruned within this same run. It was never
        // connected, so there is nothing to undo.
        if (link.prevUseCount > 0) {
            // Disconnecting needs the processes at both ends, so it comes before the two releases,
            // either of which may destroy one.
            disconnectLink(dst, link);
            if (link.src)
                removeActiveProcess(link.src);
            removeActiveProcess(dst);
        }
    }
    links.setItemCount(kept);
    for (int i = 0; i < links.getCount(); ++i)
        if (links[i].prevUseCount < 1)
            connectLink(dst, links[i]);
}

void CAudioProcess::connectLink(CProcessDef* dst, const CSrcLink& link)
{
    // A connected link holds one reference on its destination and one on its source, if that is a
    // child. They are taken first because the first reference creates the process that is
    // connected below.
    addActiveProcess(dst);
    CAudioProcessBase* target = dst ? dst->subProcess.get() : nullptr;
    if (!link.src) {
        if (target)
            addInputRoute(link.srcPort, target, link.dstPort);
        return;
    }
    addActiveProcess(link.src);
    CAudioProcessBase* source = link.src->subProcess.get();
    if (!source)
        return;
    // A missing target alone does not mean the process's own output: dst tells that case from a
    // child that has no process.
    if (target)
        source->attachProcessToOutput(target, link.dstPort, link.srcPort);
    else if (!dst)
        attachChildOutput(source);
}

// Undoes connectLink for the same ports but leaves the references to updateProcessLinks, which
// gives them back afterwards.
void CAudioProcess::disconnectLink(CProcessDef* dst, const CSrcLink& link)
{
    CAudioProcessBase* target = dst ? dst->subProcess.get() : nullptr;
    if (!link.src) {
        if (target)
            removeInputRoute(link.srcPort, target, link.dstPort);
        return;
    }
    CAudioProcessBase* source = link.src->subProcess.get();
    if (!source)
        return;
    if (target)
        source->detachProcessFromOutput(target, link.dstPort, link.srcPort);
    else if (!dst)
        detachChildOutput(source);
}

// Counts the links that use a record and creates its process for the first of them. The null
// record is counted too, which gives the process's own output a place in updateProcessSeq.
void CAudioProcess::addActiveProcess(CProcessDef* record)
{
    auto* node = activeProcesses.findNode(record);
    if (node) {
        ++node->value;
        return;
    }
    activeProcesses.insertNode(record)->value = 1;
    if (!record)
        return;
    // Reset at each creation, so that an earlier failure does not keep a newly made process from
    // running.
    record->initFailed = false;
    if (const unsigned long error =
            record->def->createProcess(record->subProcess, &record->fullName, getEnv(), getProcessTime(),
                                       getGroupIndex(), getElementIndex(), false, isGroupInstance(), false)) {
        // The child stays connected with its process, but does not run.
        record->initFailed = true;
        errorInfo(error)->echoLines();
        isError(error);
    }
}

// Gives back one link's reference. A child that feeds both B and C survives the loss of one link;
// losing the last disconnects its process and then clears it. A record that is not active is
// ignored.
void CAudioProcess::removeActiveProcess(CProcessDef* record)
{
    auto* node = activeProcesses.findNode(record);
    if (!node)
        return;
    if (node->value > 1) {
        --node->value;
        return;
    }
    activeProcesses.deleteNode(node);
    if (!record || !record->subProcess)
        return;
    record->subProcess->disconnect();
    record->subProcess.clear();
}

void CAudioProcess::purgeRemoved()
{
    // The list is compacted in place, keeping its order, and so lets go of the dead records before
    // the map deletes them.
    int kept = 0;
    for (int i = 0; i < processDefList.getCount(); ++i)
        if (processDefList[i]->isAlive)
            processDefList[kept++] = processDefList[i];
    processDefList.setItemCount(kept);
    // Node lists are never realised and may still name a purged record.
    for (auto* node = processDefMap.firstNode(); node;) {
        // The successor is fetched first because deleteNode below destroys the current node
        // together with its record.
        auto* next = processDefMap.nextNode(node);
        if (!node->value->isAlive) {
            CProcessDef* purged = node->value.get();
            for (auto* other = processDefMap.firstNode(); other; other = processDefMap.nextNode(other)) {
                CLinkList& links = other->value->srcLinks;
                int left = 0;
                for (int i = 0; i < links.getCount(); ++i)
                    if (links[i].src != purged)
                        links[left++] = links[i];
                links.setItemCount(left);
            }
            processDefMap.deleteNode(node);
        }
        node = next;
    }
    removedCount = 0;
}

// Orders the active children so that each runs after its sources. Each sweep places the records
// whose sources are all placed, until a sweep places none. Say order is C, A, output, where A
// feeds C and C feeds the output: the first sweep places A, the second C and the output, so
// processSeq becomes A, C.
void CAudioProcess::updateProcessSeq()
{
    // seqIndex is a record's position in order, by which a source's entry in placed is found.
    // Records that are not active keep -1, and anything that depends on them is never ready.
    for (CProcessDef* record : processDefList)
        record->seqIndex = -1;
    CArray<CProcessDef*> order;
    for (auto* node = activeProcesses.firstNode(); node; node = activeProcesses.nextNode(node)) {
        if (node->key)
            node->key->seqIndex = order.getCount();
        order.add(node->key);
    }
    CArray<bool> placed;
    placed.setItemCount(order.getCount());
    for (int i = 0; i < order.getCount(); ++i)
        placed[i] = false;

    processSeq.clear();
    int placedOutputs = 0;
    int placedIdle = 0; // children whose init failed: ordered, not run
    for (bool progress = true; progress;) {
        progress = false;
        for (int i = 0; i < order.getCount(); ++i) {
            if (placed[i])
                continue;
            CProcessDef* record = order[i];
            const CLinkList& links = linksOf(record);
            bool ready = true;
            for (int j = 0; j < links.getCount() && ready; ++j) {
                const CProcessDef* src = links[j].src;
                ready = !src || (src->seqIndex >= 0 && placed[src->seqIndex]);
            }
            if (!ready)
                continue;
            placed[i] = true;
            progress = true;
            // The output has nothing to run. A child whose init failed is still marked as placed,
            // so that the children behind it can run.
            if (!record)
                ++placedOutputs;
            else if (record->subProcess && !record->initFailed)
                processSeq.add(record->subProcess.get());
            else
                ++placedIdle;
        }
    }
    // Records on a cycle, or behind one, are never placed and do not run; the counts then differ
    // and a message is echoed.
    if (order.getCount() != placedOutputs + placedIdle + processSeq.getCount())
        echoMessage(CString::EmptyString, ProcessSeqError);
}

// Processing.

void CAudioProcess::process()
{
    // Each round handles one input step, until none can be acquired or closing a step reports the
    // input drained. The children still run for that last step.
    for (;;) {
        // Chosen once per round, so that acquiring and closing the step use the same route even if
        // the links change in between.
        const bool fast = useFastRoute();
        if (!acquireInputStep(fast))
            return;
        if (linksChanged) {
            // Cleared before relinking, so a change noted during updateLinks asks for another run.
            // Relinking here also keeps processSeq from being rebuilt while the loop below walks
            // it.
            linksChanged = false;
            updateLinks();
        }
        advanceTime();
        const bool drained = closeInputStep(fast);
        for (CAudioProcessBase* child : processSeq)
            child->process();
        if (drained)
            return;
    }
}

// Feeds due parameter changes to the link and bypass states; the links themselves wait until
// process next checks linksChanged. The loops do not stop at a match, because several states may
// follow one parameter and a bypass state may use it in both of its storages.
void CAudioProcess::update()
{
    consumeDueEvents([this](const CAudioEvent& event) {
        const CAudioParam* param = event.getParam();
        const CAudioParamChangeData& change = event.getChange();
        for (CAudioProcessLinkState* state : linkStates)
            if (state->slot.param == param && state->update(change))
                linksChanged = true;
        for (CAudioProcessBypassState* state : bypassStates) {
            if (state->storage.param == param && state->update(change, false))
                linksChanged = true;
            if (state->andStorage.param == param && state->update(change, true))
                linksChanged = true;
        }
    });
}

// Reaches only the children in processSeq, so one whose init failed is not cleared.
void CAudioProcess::clear()
{
    CAudioProcessBase::clear();
    for (CAudioProcessBase* child : processSeq)
        child->clear();
}

// Walks activeProcesses rather than processSeq, so that children whose init failed, which are
// connected but not run, are disconnected too. The null key, the process's own output, is skipped.
void CAudioProcess::disconnect()
{
    for (auto* node = activeProcesses.firstNode(); node; node = activeProcesses.nextNode(node))
        if (node->key && node->key->subProcess)
            node->key->subProcess->disconnect();
    CAudioProcessBase::disconnect();
}

} // namespace tul
