#pragma once

// A stand-in module for the graph's tests, registered at the audio suite's
// start-up under tags that no description of the product uses
// ("test:module", "test:output-module"), with the link-state and
// bypass-state definitions, which have no tag of their own. It keeps the
// modules' contract with the graph: init allocates every allocation of the
// definition, process steps while the inputs reach and hands the blocks of
// input port 0 on, update and clear raise eventSequence, the output process
// does not step. It journals what the graph does to it.

#include "Audio/Graph/CAudioProcessBypassStateDef.h"
#include "Audio/Graph/CAudioProcessDefBase.h"
#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Graph/CAudioProcessLinkStateDef.h"
#include "Audio/Graph/CAudioProcessBase.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CObjectHandlers.h"
#include "Core/CStaticInitialiser.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace tul::test {

inline constexpr char ModuleTestTag[] = "test:module";
inline constexpr char OutputModuleTestTag[] = "test:output-module";
inline constexpr char LinkStateTestTag[] = "test:process-link-state";
inline constexpr char BypassStateTestTag[] = "test:process-bypass-state";

// "<what> <process name>" for every init, first registration, process,
// disconnect and destruction of a double, in order.
inline std::vector<std::string>& moduleJournal()
{
    static std::vector<std::string> entries;
    return entries;
}

inline std::string nameOf(const CAudioProcessBase& process)
{
    return process.getName() ? toStdString(*process.getName()) : std::string();
}

class CModDouble : public CAudioProcessBase {
public:
    ~CModDouble() override { moduleJournal().push_back("destroy " + nameOf(*this)); }

    // A definition with "test-fails-init" set makes init fail.
    [[nodiscard]] unsigned long init() override
    {
        moduleJournal().push_back("init " + nameOf(*this));
        if (getDef()->getAttributes().findNode(CString("test-fails-init")))
            return TUL_NEW_ERROR(*getName(), "@tulstr_test_init refused");
        const auto& allocs = getDef()->getParamAllocs();
        for (auto* node = allocs.firstNode(); node; node = allocs.nextNode(node)) {
            CAudioParamStorageP* slot = nullptr;
            allocateParam(node->value, slot, &changedMask);
            slots.push_back(slot);
        }
        return 0;
    }
    void regDCDAWFunc0() override { moduleJournal().push_back("first " + nameOf(*this)); }
    void process() override
    {
        moduleJournal().push_back("process " + nameOf(*this));
        while (acquireInputData()) {
            steps.push_back(getStepLength());
            if (const CInputPortData* from = getMainInputPort())
                for (int j = 0; j < from->channelCount; ++j)
                    writeOutputBlock(j, from->channelSlots[j]->block, getStepLength());
            advanceTime();
            if (closeInputData())
                break;
        }
    }
    void update() override
    {
        advanceEventSequence();
        masksSeen.push_back(changedMask);
        const CInputPortData* main = getMainInputPort();
        if (isConfigChangedInStep() && main)
            setOutputChannels(main->channels, main->channelCount, getSampleRate());
    }
    void clear() override
    {
        CAudioProcessBase::clear();
        advanceEventSequence();
    }
    void disconnect() override
    {
        moduleJournal().push_back("disconnect " + nameOf(*this));
        CAudioProcessBase::disconnect();
    }

    int changedMask = 0;
    std::vector<CAudioParamStorageP*> slots;
    std::vector<int> steps;
    std::vector<int> masksSeen; // the changed-groups mask of every update
};

// The output module: its step is the wrapper's.
class COutputDouble : public CModDouble {
public:
    void process() override
    {
        moduleJournal().push_back("process " + nameOf(*this));
    }
};

template <class Process>
class CModDoubleDef : public CAudioProcessDefBase {
public:
    CAudioProcessBase* createProcessObject() const override { return new Process; }
};

// Adds the stand-ins and the state definitions under their test tags,
// each unless the list already holds the tag.
inline void registerModuleDoubles(CObjectClassList& classes)
{
    auto addMissing = [&](const char* tag, CObject* (*create)(const CObjectHandlers*)) {
        for (int i = 0; i < classes.getCount(); ++i)
            if (CString(classes[i].tag).isWord(tag))
                return;
        classes.add(tag, create, &CObject::registerHandlers);
    };
    addMissing(ModuleTestTag, &CObject::createBound<CModDoubleDef<CModDouble>>);
    addMissing(OutputModuleTestTag, &CObject::createBound<CModDoubleDef<COutputDouble>>);
    addMissing(LinkStateTestTag, &CAudioProcessLinkStateDef::create);
    addMissing(BypassStateTestTag, &CAudioProcessBypassStateDef::create);
}

inline void contributeModuleDoubles() { CStaticInitialiser::addClasses(&registerModuleDoubles); }

} // namespace tul::test
