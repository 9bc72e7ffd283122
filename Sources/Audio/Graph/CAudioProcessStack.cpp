/*
 * Runs a variable number of sub-processes in series for the channel groups of the main input. Each
 * group stack is a grid of levels and columns: the item in column c of one level feeds column c of
 * the next, and the last level's items are attached as child outputs. When the stack parameter or
 * the input configuration changes, update adjusts the grid, keeping what still fits, and rebuilds
 * the flat lists processSeq and portSeq. Running a step uses just these lists: process pushes
 * block references into the first level's rings, then runs the sub-processes level by level.
 */
#include "Audio/Graph/CAudioProcessStack.h"

#include "Audio/Params/CAudioEventList.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Core/CConsole.h"
#include "Core/CErrorCodeInfo.h"

#include <cmath>

namespace tul {

namespace {

constexpr char OutsideTablesMessage[] = "stacked process: channel %d of group %d outside the tables, skipped";

// Channel and group serve as array indices and as shift counts in bit masks further down, so a
// descriptor that fails this test is skipped before either is used.
bool isWithinTables(const CAudioChannelDesc& channel)
{
    return channel.channel >= 0 && channel.channel < CAudioProcessBase::MaxChannels && channel.group >= 0 &&
           channel.group < CAudioProcessStack::MaxGroups;
}

} // namespace

CAudioProcessStack::CLevel::~CLevel()
{
    for (int i = items.getCount() - 1; i >= 0; --i)
        delete items[i];
}

// Levels go from the last to the first, so the items a level feeds are gone before the level
// itself.
CAudioProcessStack::CGroupStack::~CGroupStack()
{
    for (int i = levels.getCount() - 1; i >= 0; --i)
        delete levels[i];
}

CAudioProcessStack::CAudioProcessStack() : CAudioProcessBase(false) {}

CAudioProcessStack::~CAudioProcessStack()
{
    // Both lists hold bare pointers into the stacks, so they are emptied before the stacks are
    // deleted.
    portSeq.clear();
    processSeq.clear();
    for (int i = groupStacks.getCount() - 1; i >= 0; --i)
        delete groupStacks[i];
    groupStacks.clear();
}

// A whole stack counts as grouped too: both put all channels of a stack through a single column.
bool CAudioProcessStack::isGroupedStack() const { return getDef()->isGrouped() || getDef()->isWhole(); }

bool CAudioProcessStack::isWholeStack() const { return getDef()->isWhole(); }

// Attaches the parameter but builds no sub-process; the grid stays empty until update has seen an
// input configuration.
unsigned long CAudioProcessStack::init()
{
    const CString& paramName = getDef()->getStackParam();
    hasStackParam = paramName.getLength() > 0;
    if (hasStackParam)
        attachParamByName(getDef()->expandParamName(paramName, *getName()), stackParam, false, false);
    processSeq.clear();
    portSeq.clear();
    return 0;
}

int CAudioProcessStack::getStackSize(int group) const
{
    // Without a usable parameter the process behaves as a single level.
    if (!hasStackParam || !stackParam.isInitialised())
        return 1;
    // With isGroup0 set, the stacks of all groups take their size from the elements of group 0. A
    // group without elements falls back to the first default element.
    const int g = getDef()->isGroup0() ? 0 : group;
    double value = 1.0;
    if (g < stackParam.getGroupCount() && stackParam.getElementCount(g) > 0)
        value = stackParam.getGroupValues(g)[0];
    else if (stackParam.getDefElementCount() > 0)
        value = stackParam.getDefElements()[0];
    // Host state and presets set the parameter: a negative (or not a
    // number) value gives no levels, a huge one no more than MaxLevels.
    if (!(value > 0.0))
        return 0;
    if (value >= MaxLevels)
        return MaxLevels;
    // Halves round away from zero: 2.5 gives 3 levels, while 0.4 gives 0 and so none.
    return int(std::lround(value));
}

// Rebuilding.

void CAudioProcessStack::update()
{
    bool applied = false;
    consumeDueEvents([&](const CAudioEvent& event) {
        if (hasStackParam && event.getParam() == stackParam.param) {
            stackParam.setElements(event.getChange());
            applied = true;
        }
    });
    if (!applied && !isConfigChangedInStep())
        return;

    updateGroupStacks();
    // The index is built anew because removing a stack shifts those behind it. It must be ready
    // before updateGroupStackInput, which consults it for a whole stack.
    for (int32_t& index : groupStackIndex)
        index = -1;
    if (isWholeStack()) {
        const CInputPortData* main = getMainInputPort();
        if (!groupStacks.isEmpty() && main)
            for (int k = 0; k < main->channelCount; ++k)
                if (isWithinTables(main->channels[k]))
                    groupStackIndex[main->channels[k].group] = 0;
    } else {
        for (int i = 0; i < groupStacks.getCount(); ++i)
            groupStackIndex[groupStacks[i]->group] = i;
    }

    processSeq.clear();
    for (CGroupStack* stack : groupStacks) {
        // Mark and sweep: updateGroupStackInput marks the records whose input port still exists,
        // and the loop after it removes the others.
        for (CGroupPort& record : stack->ports)
            record.seen = false;
        for (int i = 0; i < getInputPortCount(); ++i)
            updateGroupStackInput(*stack, getInputPort(i));
        for (int r = 0; r < stack->ports.getCount();) {
            if (stack->ports[r].seen) {
                ++r;
                continue;
            }
            if (!stack->levels.isEmpty())
                for (CLevelItem* item : stack->levels[0]->items) {
                    closeItemPort(*item, stack->ports[r], r);
                    // Item ports run parallel to stack->ports, so both lose entry r. The loop then
                    // leaves r alone, as the next record has moved into its place.
                    removeEntry(item->ports, r);
                }
            removeEntry(stack->ports, r);
        }
        // Comes after the inputs, since new levels are filled from the final column count. A new
        // ungrouped stack with channels 0 and 1 has 2 columns and no level yet; a size of 3 then
        // creates 6 sub-processes.
        updateStackSize(*stack);
        // Cleared so that updatePortSeq opens one fresh configuration per item port in this
        // rebuild.
        if (!stack->levels.isEmpty())
            for (CLevelItem* item : stack->levels[0]->items)
                item->portInitFlags = 0;
        // Level order matters: an item has to run before the one it feeds in the next level.
        for (CLevel* level : stack->levels)
            for (CLevelItem* item : level->items)
                processSeq.add(item->subProcess.get());
        // Translates the position of an input port into the index of its record, because records
        // keep their order of arrival while input ports may be ordered differently.
        stack->portMap.setItemCount(getInputPortCount());
        for (int i = 0; i < getInputPortCount(); ++i) {
            stack->portMap[i] = -1;
            for (int r = 0; r < stack->ports.getCount(); ++r)
                if (stack->ports[r].portIndex == getInputPort(i).portIndex)
                    stack->portMap[i] = r;
        }
    }
    updatePortSeq();
}

void CAudioProcessStack::updateGroupStacks()
{
    uint32_t mask = 0;
    if (const CInputPortData* main = getMainInputPort())
        for (int k = 0; k < main->channelCount; ++k) {
            const CAudioChannelDesc& channel = main->channels[k];
            if (!isWithinTables(channel)) {
                echoMessage(getName() ? *getName() : CString::EmptyString, OutsideTablesMessage,
                            int(channel.channel), int(channel.group));
                continue;
            }
            mask |= 1u << channel.group;
        }
    // A whole stack serves all groups with one stack, kept under group 0.
    if (isWholeStack() && mask)
        mask = 1;

    // Stacks still wanted clear their bit, so the bits left over are the groups to create. With
    // stacks for groups 0 and 2 and input groups 0 and 3, the mask 1001b becomes 1000b, stack 2 is
    // deleted and stack 3 created.
    for (int i = 0; i < groupStacks.getCount();) {
        CGroupStack* stack = groupStacks[i];
        const uint32_t bit = 1u << stack->group;
        if (mask & bit) {
            mask &= ~bit;
            ++i;
            continue;
        }
        // Just the last level is attached as child output, so it alone has to be detached before
        // the items are destroyed.
        if (!stack->levels.isEmpty())
            for (CLevelItem* item : stack->levels.last()->items) {
                detachChildOutput(item->subProcess.get());
                item->subProcess->disconnect();
            }
        delete stack;
        removeEntry(groupStacks, i);
    }
    for (int group = 0; group < MaxGroups; ++group)
        if (mask & (1u << group)) {
            auto* stack = new CGroupStack;
            stack->group = group;
            groupStacks.add(stack);
        }
}

void CAudioProcessStack::updateGroupStackInput(CGroupStack& stack, const CInputPortData& record)
{
    int r = 0;
    while (r < stack.ports.getCount() && stack.ports[r].portIndex != record.portIndex)
        ++r;
    if (r == stack.ports.getCount()) {
        CGroupPort fresh;
        fresh.portIndex = record.portIndex;
        // A new record gets a null port in each first-level item, which keeps the indices
        // parallel; the connection is opened below once the record has channels.
        stack.ports.add(fresh);
        if (!stack.levels.isEmpty())
            for (CLevelItem* item : stack.levels[0]->items)
                item->ports.add(nullptr);
    }
    stack.ports[r].seen = true;

    uint32_t wanted = 0;
    for (int k = 0; k < record.channelCount; ++k) {
        const CAudioChannelDesc& channel = record.channels[k];
        if (!isWithinTables(channel)) {
            if (&record != getMainInputPort()) // the main port's were logged already
                echoMessage(*getName(), OutsideTablesMessage, int(channel.channel), int(channel.group));
            continue;
        }
        if (isWholeStack() ? groupStackIndex[channel.group] != -1 : channel.group == stack.group)
            wanted |= 1u << channel.channel;
    }

    // Compares the recorded channels with the wanted ones. With 0 and 1 recorded and 1 and 2
    // wanted, channel 0 is detached, 1 keeps its column and its state, and 2 is attached
    // afterwards.
    for (int j = 0; j < stack.ports[r].channelCount;) {
        const int channel = stack.ports[r].channels[j];
        if (wanted & (1u << channel)) {
            wanted &= ~(1u << channel);
            ++j;
            continue;
        }
        detachGroupStackChannel(stack, channel);
        CGroupPort& port = stack.ports[r];
        for (int m = j + 1; m < port.channelCount; ++m)
            port.channels[m - 1] = port.channels[m];
        --port.channelCount;
    }
    for (int channel = 0; channel < MaxChannels; ++channel)
        if (wanted & (1u << channel)) {
            CGroupPort& port = stack.ports[r];
            // The channel is counted before attaching, because a new first-level item connects to
            // the records whose channelCount is above 0.
            port.channels[port.channelCount++] = channel;
            attachGroupStackChannel(stack, channel);
        }

    // With no level there is nothing to connect; updateStackSize opens the connections when it
    // creates the first level.
    if (stack.levels.isEmpty())
        return;
    const CGroupPort& port = stack.ports[r];
    // An item has one connection per input port, shared by its channels: it opens with the port's
    // first channel and closes with the last.
    for (CLevelItem* item : stack.levels[0]->items) {
        if (port.channelCount > 0 && !item->ports[r] && item->subProcess) {
            item->ports[r] = item->subProcess->connectInputPort(port.portIndex, 0, getProcessTime());
        } else if (port.channelCount == 0 && item->ports[r]) {
            closeItemPort(*item, port, r);
            item->ports[r] = nullptr;
        }
    }
}

void CAudioProcessStack::closeItemPort(CLevelItem& item, const CGroupPort& record, int r)
{
    if (!item.ports[r] || !item.subProcess)
        return;
    // The entry in item.ports keeps its old value, so the caller has to null or remove it
    // afterwards.
    item.subProcess->closeInputConnection(record.portIndex, item.ports[r]);
}

void CAudioProcessStack::attachGroupStackChannel(CGroupStack& stack, int channel)
{
    // References count input ports per channel: a channel that arrives through two ports still
    // gets one column. In a grouped stack the total decides instead, so the first channel creates
    // the column and later ones join it.
    ++stack.refTotal;
    if (++stack.channelRefs[channel] > 1)
        return;
    if (isGroupedStack() && stack.refTotal > 1)
        return;
    const int column = stack.columnCount;
    stack.channelColumn[channel] = column;
    stack.columnChannel[column] = channel;
    ++stack.columnCount;
    // The new item lands at index column in each level, since a level holds as many items as the
    // stack has columns.
    for (int k = 0; k < stack.levels.getCount(); ++k) {
        auto* item = new CLevelItem;
        stack.levels[k]->items.add(item);
        createSubProcess(item->subProcess, stack.group, k);
        if (k == 0) {
            for (const CGroupPort& record : stack.ports)
                item->ports.add(record.channelCount > 0
                                    ? item->subProcess->connectInputPort(record.portIndex, 0, getProcessTime())
                                    : nullptr);
        } else {
            stack.levels[k - 1]->items[column]->subProcess->attachProcessToOutput(item->subProcess.get(), 0, 0);
        }
        if (k == stack.levels.getCount() - 1)
            attachChildOutput(item->subProcess.get());
    }
}

void CAudioProcessStack::detachGroupStackChannel(CGroupStack& stack, int channel)
{
    // Mirrors attachGroupStackChannel: the column goes with the channel's last reference or, in a
    // grouped stack, with the last reference of all.
    --stack.refTotal;
    if (--stack.channelRefs[channel] > 0)
        return;
    if (isGroupedStack() && stack.refTotal > 0)
        return;
    const int column = stack.channelColumn[channel];
    // Columns to the right move down by one. With channels 3, 5 and 8 in columns 0 to 2, detaching
    // 5 puts 8 in column 1. This loop reads columnChannel before the next one shifts it.
    for (int j = column + 1; j < stack.columnCount; ++j)
        --stack.channelColumn[stack.columnChannel[j]];
    for (int j = column + 1; j < stack.columnCount; ++j)
        stack.columnChannel[j - 1] = stack.columnChannel[j];
    --stack.columnCount;
    for (int k = 0; k < stack.levels.getCount(); ++k) {
        CLevel& level = *stack.levels[k];
        CLevelItem* item = level.items[column];
        // Outputs are detached and the sub-process disconnected while it still exists; deleting
        // the item comes last.
        if (k == stack.levels.getCount() - 1)
            detachChildOutput(item->subProcess.get());
        item->subProcess->disconnect();
        delete item;
        removeEntry(level.items, column);
    }
}

void CAudioProcessStack::destroyLevel(CGroupStack& stack)
{
    delete stack.levels.last();
    stack.levels.setItemCount(stack.levels.getCount() - 1);
}

void CAudioProcessStack::updateStackSize(CGroupStack& stack)
{
    const int wanted = getStackSize(stack.group);
    const int current = stack.levels.getCount();
    if (wanted == current)
        return;
    // Growing and shrinking both change which level is last, so the old one gives up its outputs
    // here and the new one takes them at the end.
    if (current > 0)
        for (CLevelItem* item : stack.levels.last()->items)
            detachChildOutput(item->subProcess.get());
    if (wanted < current) {
        // Going from 4 levels to 2 unlinks level 1 from level 2, then destroys level 3 and level 2
        // in that order.
        if (wanted > 0)
            for (int c = 0; c < stack.levels[wanted - 1]->items.getCount(); ++c)
                stack.levels[wanted - 1]->items[c]->subProcess->detachProcessFromOutput(
                    stack.levels[wanted]->items[c]->subProcess.get(), 0, 0);
        while (stack.levels.getCount() > wanted)
            destroyLevel(stack);
    } else {
        for (int k = current; k < wanted; ++k) {
            auto* level = new CLevel;
            stack.levels.add(level);
            for (int c = 0; c < stack.columnCount; ++c) {
                auto* item = new CLevelItem;
                level->items.add(item);
                createSubProcess(item->subProcess, stack.group, k);
                if (k == 0) {
                    // Null entries keep the ports parallel to stack.ports; they are filled after
                    // the loop, when current was 0.
                    for (int r = 0; r < stack.ports.getCount(); ++r)
                        item->ports.add(nullptr);
                } else {
                    stack.levels[k - 1]->items[c]->subProcess->attachProcessToOutput(item->subProcess.get(), 0, 0);
                }
            }
        }
    }
    if (wanted == 0)
        return;
    if (current == 0)
        for (int r = 0; r < stack.ports.getCount(); ++r) {
            const CGroupPort& record = stack.ports[r];
            if (record.channelCount > 0)
                for (CLevelItem* item : stack.levels[0]->items)
                    item->ports[r] = item->subProcess->connectInputPort(record.portIndex, 0, getProcessTime());
        }
    for (CLevelItem* item : stack.levels.last()->items)
        attachChildOutput(item->subProcess.get());
}

void CAudioProcessStack::updatePortSeq()
{
    // Resolves the route of each input channel once, so that process need not search per block.
    // Channels without a stack, level or connection get no entry and are not forwarded.
    portSeq.clear();
    for (int i = 0; i < getInputPortCount(); ++i) {
        const CInputPortData& record = getInputPort(i);
        for (int k = 0; k < record.channelCount; ++k) {
            const CAudioChannelDesc& channel = record.channels[k];
            if (!isWithinTables(channel) || groupStackIndex[channel.group] < 0)
                continue;
            CGroupStack& stack = *groupStacks[groupStackIndex[channel.group]];
            if (stack.levels.isEmpty() || i >= stack.portMap.getCount() || stack.portMap[i] < 0)
                continue;
            const int r = stack.portMap[i];
            const int column = stack.channelColumn[channel.channel];
            if (column >= stack.levels[0]->items.getCount())
                continue;
            CLevelItem& item = *stack.levels[0]->items[column];
            CAudioProcessPort* port = item.ports[r];
            if (!port)
                continue;
            CAudioConfig* config = nullptr;
            const uint32_t bit = 1u << (r & 31);
            // The first channel of an item port opens the configuration and later ones add their
            // ring to it. In a grouped stack with channels 0 and 1 on one port, channel 0 opens it
            // and channel 1 gets the second ring.
            if (!(item.portInitFlags & bit)) {
                config = port->initConfig(getSampleRate());
                item.portInitFlags |= bit;
            } else {
                config = port->getConfig(port->getConfigCount() - 1);
            }
            CAudioChannelDesc desc;
            desc.channel = channel.channel;
            desc.group = channel.group;
            // Each ring carries the latency of the input as a whole, not the one in the channel's
            // own descriptor.
            desc.latency = getInputLatency();
            if (!config->addChannel(desc))
                continue;
            // Stores the address of the slot rather than its content, because process reads the
            // current block through it at each step.
            portSeq.add({config, config->ringFor(channel.channel), &record.channelSlots[k]});
        }
    }
}

void CAudioProcessStack::createSubProcess(CPtrKeeper<CAudioProcessBase*>& out, int group, int level)
{
    const bool whole = isWholeStack();
    // A whole stack passes on this process's own group index and instance flag, while other stacks
    // pass their group. An error is logged and handed to isError, but the caller gets no result.
    if (const unsigned long error = getDef()->createProcess(out, getName(), getEnv(), getProcessTime(),
                                                            whole ? getGroupIndex() : group, level, true,
                                                            whole ? isGroupInstance() : true, false)) {
        errorInfo(error)->echoLines();
        isError(error);
    }
}

// Running.

void CAudioProcessStack::process()
{
    for (;;) {
        // Chosen anew for each step; acquireInputStep and closeInputStep of one step must be given
        // the same value.
        const bool fast = useFastRoute();
        if (!acquireInputStep(fast))
            return;
        for (const CPortSeqEntry& entry : portSeq) {
            const CDCDAWHandle block = (*entry.slot)->block;
            // The ring takes over one reference, so one is added first and the input keeps its
            // own. If the ring is full, push releases the added one.
            getContext()->addBlockRef(block);
            entry.ring->push(*getContext(), block, getStepLength());
        }
        for (CAudioProcessBase* sub : processSeq)
            sub->process();
        advanceTime();
        if (closeInputStep(fast))
            return;
    }
}

void CAudioProcessStack::clear()
{
    CAudioProcessBase::clear();
    // Clears the sub-processes through the flat list; levels, columns and connections stay as they
    // are.
    for (CAudioProcessBase* sub : processSeq)
        sub->clear();
}

void CAudioProcessStack::disconnect()
{
    // Walks the grid instead of processSeq, so it reaches items whether or not the list has been
    // rebuilt; the base class disconnects this process last.
    for (CGroupStack* stack : groupStacks)
        for (CLevel* level : stack->levels)
            for (CLevelItem* item : level->items)
                if (item->subProcess)
                    item->subProcess->disconnect();
    CAudioProcessBase::disconnect();
}

} // namespace tul
