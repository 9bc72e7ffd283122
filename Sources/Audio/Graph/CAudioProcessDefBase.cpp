/*
 * Turns the attributes and children of a process definition into runtime data and builds processes
 * from it. init copies the flags and names, then initChilds sorts the children into allocations,
 * remaps and declared parameters and links these together. createProcess later chooses a container
 * or a plain process, binds it to an environment, and uses expandParamName and createParams to set
 * up its names and global parameters. The definition itself stays unchanged during creation; what
 * must be remembered per environment goes into registeredDefs.
 */
#include "Audio/Graph/CAudioProcessDefBase.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamAllocDef.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamScopeDef.h"
#include "Audio/Graph/CAudioProcessMB.h"
#include "Audio/Graph/CAudioProcessStack.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Audio/Graph/CAudioProcessEnv.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/NumberFormat.h"

namespace tul {

namespace {

constexpr char InvalidStackIndexShift[] =
    "@tulstr_CAudioProcessDefBase_init_InvalidStackIndexShift Invalid stack index shift value '%1' specified.";

constexpr char NameAttr[] = "name";
constexpr char GroupTag[] = "core:object";

} // namespace

unsigned long CAudioProcessDefBase::init()
{
    if (const unsigned long error = CObject::init())
        return TUL_PASS_ERROR(error, getFullName());
    stacked = getBoolAttribute(CString("is-stacked"), false);
    smoothUpdate = getBoolAttribute(CString("is-smooth-update"), false);
    // This and the next two names are kept as addresses of the attributes' own strings, not as
    // copies, so those strings must stay in place for as long as the definition is used.
    multibandFreqParam = &getStringAttribute(CString("multiband-freq-param"));
    multibandCountParam = &getStringAttribute(CString("multiband-count-param"));
    stackParam = &getStringAttribute(CString("stack-param"));
    stackIndexShift = getIntAttribute(CString("stack-index-shift"), 0);
    multiband = getBoolAttribute(CString("is-multiband"), false);
    grouped = getBoolAttribute(CString("is-grouped"), false);
    whole = getBoolAttribute(CString("is-whole"), false);
    terminalWhole = getBoolAttribute(CString("is-terminal-whole"), false);
    prototype = getBoolAttribute(CString("is-prototype"), false);
    outOfOrder = getBoolAttribute(CString("is-outoforder"), false);
    group0 = getBoolAttribute(CString("is-group0"), false);
    element0 = getBoolAttribute(CString("is-element0"), false);
    bypassStateId = getIntAttribute(CString("bypass-state-id"), -1);
    allParamGroups = getBoolAttribute(CString("use-all-param-groups"), false);
    allParamElements = getBoolAttribute(CString("use-all-param-elements"), false);
    timeShift = getBoolAttribute(CString("use-time-shift"), true);
    weightedInput = getBoolAttribute(CString("is-weighted-input"), false);
    // The shift is added to the element index in createProcess, so a negative one could push an
    // index below zero.
    if (stackIndexShift < 0)
        return TUL_NEW_ERROR(getFullName(), InvalidStackIndexShift, itos(stackIndexShift, 0, 10));
    return 0;
}

// Works in two passes: the loop collects the children, and only then are scopes and parameter
// definitions tied to allocations by name. A scope or parameter may therefore stand before or
// after its allocation among the children.
unsigned long CAudioProcessDefBase::initChilds()
{
    if (const unsigned long error = CObject::initChilds())
        return TUL_PASS_ERROR(error, getFullName());
    CMap<CString, CAudioParamAllocDef*> allocsByName;
    CArray<CAudioParamScopeDef*, 8 * sizeof(void*)> scopes;
    const CString name(NameAttr);
    for (int i = 0; i < getChildCount(); ++i) {
        CObject* child = getChild(i);
        if (auto* alloc = dynamic_cast<CAudioParamAllocDef*>(child)) {
            paramAllocs.insertNode(alloc->getIndex())->value = alloc;
            allocsByName.insertNode(alloc->getParamName())->value = alloc;
        } else if (auto* scope = dynamic_cast<CAudioParamScopeDef*>(child)) {
            scopes.add(scope);
        } else if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(child)) {
            paramRemaps.add(remap);
        } else {
            // Parameters of a group object one level down, then the child
            // itself when it declares one.
            if (child->getTag().isWord(GroupTag)) {
                // A group named "osc" holding a parameter "gain" yields the relative name
                // ".osc.gain"; the leading dot lets createParams append it to a process name as it
                // is.
                const CString groupName = CString(".") + child->getStringAttribute(name) + ".";
                for (int j = 0; j < child->getChildCount(); ++j)
                    if (auto* param = dynamic_cast<const CAudioParamDef*>(child->getChild(j)))
                        paramEntries.add({param, groupName + param->getStringAttribute(name)});
            }
            if (auto* param = dynamic_cast<const CAudioParamDef*>(child))
                paramEntries.add({param, CString(".") + param->getStringAttribute(name)});
        }
    }
    // A scope whose parameter has no allocation here is passed over without an error.
    for (CAudioParamScopeDef* scope : scopes)
        if (auto* node = allocsByName.findNode(scope->getParamName()))
            node->value->setScope(scope);
    // The lookup uses the bare "name" attribute and not relName, so the entry ".osc.gain" is tied
    // to the allocation for "gain".
    for (const CParamEntry& entry : paramEntries)
        if (auto* node = allocsByName.findNode(entry.def->getStringAttribute(name)))
            node->value->setParamDef(const_cast<CAudioParamDef*>(entry.def));
    return 0;
}

unsigned long CAudioProcessDefBase::createProcess(CPtrKeeper<CAudioProcessBase*>& process, const CString* name,
                                                  CAudioProcessEnv* env, double time, int groupIndex,
                                                  int elementIndex, bool noStack, bool isGroupBound,
                                                  bool noMultiband) const
{
    // Multiband takes precedence over stacked; a container's sub-processes
    // come back here with the flag that makes them plain.
    CAudioProcessBase* made = nullptr;
    if (multiband && !noMultiband)
        made = new CAudioProcessMB;
    else if (stacked && !noStack)
        made = new CAudioProcessStack;
    else
        made = createProcessObject();
    // Owned here until process takes it: an exhausted memory deletes it.
    CPtrKeeper<CAudioProcessBase*> owned(made);
    bool isFirst = false;
    // Registration is per definition and environment and happens before init runs, so a definition
    // whose first process fails to initialise still counts as registered.
    if (!env->registeredDefs.findNode(this)) {
        env->registeredDefs.insertNode(this)->value = 0;
        isFirst = true;
    }

    // The shift applies to whatever is made here, container or not: element 1 with a shift of 2
    // becomes element 3.
    made->setUp({.name = name,
                 .def = this,
                 .env = env,
                 .time = time,
                 .groupIndex = groupIndex,
                 .elementIndex = elementIndex + stackIndexShift,
                 .isStackElement = noStack,
                 .isGroupInstance = isGroupBound,
                 .useAllParamGroups = allParamGroups,
                 .useAllParamElements = allParamElements,
                 .useTimeShift = timeShift,
                 .isWeightedInput = weightedInput});

    // Only the outermost process installs remaps and global parameters. The sub-processes a
    // multiband container makes arrive with both flags set and skip this, so the work isn't
    // repeated for each band. The name is dereferenced here and must not be null.
    if (!noStack && !noMultiband) {
        for (int i = 0; i < paramRemaps.getCount(); ++i) {
            const CAudioParamRemapDef* remap = paramRemaps[i];
            // Both sides of a remap are resolved against the process name, and the remaps go in
            // before createParams, which leaves out names the collector reports as remapped.
            const CString newName = expandParamName(remap->getNewName(), *name);
            made->addParamRemap(expandParamName(remap->getOrigName(), *name), newName);
        }
        createParams(*name, env->collector, time);
    }

    made->regParam0();
    // Runs for the first process of this definition in the environment only, and ahead of
    // getDCDAWFunc0, which runs for each process made.
    if (isFirst)
        made->regDCDAWFunc0();
    made->getDCDAWFunc0();

    process.set(owned.release());
    if (const unsigned long error = made->init())
        return TUL_PASS_ERROR(error, getFullName());
    return 0;
}

// Walks the declared parameters in child order and passes on only those marked global, with a
// direct distribution stamped with the given time.
void CAudioProcessDefBase::createParams(const CString& name, CAudioParamCollector* collector, double time) const
{
    CAudioParamDist dist;
    dist.isDirect = true;
    dist.time = time;
    for (int i = 0; i < paramEntries.getCount(); ++i) {
        const CParamEntry& entry = paramEntries[i];
        const CAudioParamInfo& info = entry.def->getParamInfo();
        if (!info.isGlobal)
            continue;
        const CString fullName = name + entry.relName;
        if (collector->isParamRemapped(fullName))
            continue;
        collector->getParam(fullName)->assignParamInfo(info, nullptr, dist);
    }
}

// With the process "a.b.c", "gain" gives "a.b.c.gain", "^.gain" gives "a.b.gain", "^^gain" gives
// "a.gain", and "/x.gain" gives "x.gain" whatever the process is called.
CString CAudioProcessDefBase::expandParamName(const CString& paramName, const CString& processName) const
{
    if (paramName.startsWith("/"))
        return paramName.substr(1, -1);
    CString prefix = processName;
    int rest = 0;
    for (; rest < paramName.getLength() && paramName.getCharAt(rest) == '^'; ++rest) {
        const int dot = prefix.findLastChar('.');
        // Dropping the last component of a name without a dot leaves an empty prefix, and further
        // carets keep it empty.
        prefix = dot < 0 ? CString() : prefix.substr(0, dot);
    }
    // Nothing is left after the carets, so the name denotes the process itself or one of its
    // ancestors: "^" on "a.b" gives "a". It also guarantees that tail has a first character to
    // look at below.
    if (rest == paramName.getLength())
        return prefix;
    const CString tail = paramName.substr(rest, -1);
    if (tail.getCharAt(0) == '.')
        return prefix + tail;
    return prefix + "." + tail;
}

} // namespace tul
