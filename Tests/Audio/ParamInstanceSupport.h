#pragma once

// Shared by the live-parameter tests: an instance built from the product's
// "plugin" template, the definitions of the shared tree, a stand-in for the
// process graph (a subscribing process) and a recording wrapper.

#include "LoopbackTransport.h"
#include "ParamTestSupport.h"

#include "Audio/Graph/CAudioEnv.h"
#include "Audio/Params/CAudioExtParam.h"
#include "Audio/Link/CAudioInterfaceBase.h"
#include "Audio/Wrapper/CAudioWrapper.h"
#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Audio/Params/CAudioParamRemapDef.h"
#include "Audio/Params/CAudioParamUndo.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDigit.h"
#include "Audio/Params/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CBridge.h"
#include "Core/CErrorCodeInfo.h"

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tul::test {

inline constexpr char QuellanPrefix[] = "plugin.modMain.modQuellan.";

// The definition at that path of the shared tree ("modQuellan.adelay" below
// "audio.modMain.").
inline const CAudioParamInfo& definition(const char* path)
{
    CObject* found = CObject::SharedObject->findObjectInternal(CString("audio.modMain.") + CString(path));
    auto* def = dynamic_cast<CAudioParamDef*>(found);
    EXPECT_NE(def, nullptr) << path;
    return def->getParamInfo();
}

// One instance's tree made from the product's "plugin" template as the
// tests describe it (fixtures/LinkInstance.xml: the loopback transport's
// base end as the interface base's connector), named "plugin" below the
// root of a tree of its own.
struct CInstance {
    CInstance()
    {
        registerLoopbackClasses();
        EXPECT_EQ(errorMessage(tree.root->loadXMLData(CString("LinkInstance.xml"), true)), "");
        EXPECT_EQ(errorMessage(tree.root->createChild(plugin, CString("plugin-loopback"), CString("plugin"), true,
                                                      nullptr, nullptr)),
                  "");
        collector = dynamic_cast<CAudioParamCollector*>(plugin->getNamedChild(CString("param-collector")));
        env = dynamic_cast<CAudioEnv*>(plugin->getNamedChild(CString("audio-env")));
        base = dynamic_cast<CAudioInterfaceBase*>(plugin->getNamedChild(CString("interface-base")));
        connector = dynamic_cast<CLoopbackBaseConnector*>(plugin->getNamedChild(CString("interface-base-connector")));
        EXPECT_NE(collector, nullptr);
        EXPECT_NE(env, nullptr);
        EXPECT_NE(base, nullptr);
        EXPECT_NE(connector, nullptr);
        connector->transport = &transport;
        transport.attachBase(connector);
    }

    // The live parameter "plugin.modMain.<path>" with the definition of
    // "audio.modMain.<path>" assigned.
    CAudioParam* param(const char* path)
    {
        CAudioParam* live = collector->getParam(CString("plugin.modMain.") + CString(path));
        live->assignParamInfo(definition(path), nullptr, {});
        return live;
    }

    void setProcessing(bool on)
    {
        CSpinLockKeeper keeper(env->spinLock);
        env->isProcessing = on;
    }

    // Declared first: it outlives the tree, whose connector and editors'
    // connectors point to it.
    CLoopbackTransport transport;
    CTestTree tree;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioEnv* env = nullptr;
    CAudioInterfaceBase* base = nullptr;
    CLoopbackBaseConnector* connector = nullptr;
};

// The process-definition stand-in for "modQuellan": enters its remaps,
// assigns its definitions (those of "modDelay" under "modDelay.") to the
// collector's parameters under "plugin.modMain.modQuellan.", then makes,
// initialises and attaches its digit filters, which it owns.
struct CQuellanProcessDouble {
    explicit CQuellanProcessDouble(CAudioParamCollector* collector, double time = 0)
    {
        CObject* def = CObject::SharedObject->findObjectInternal(CString("audio.modMain.modQuellan"));
        const CString prefix(QuellanPrefix);
        auto expand = [&](const CStructArray<CString>& names) {
            CStructArray<CString> expanded;
            for (int i = 0; i < names.getCount(); ++i)
                expanded.add(prefix + names[i]);
            return expanded;
        };
        for (int i = 0; i < def->getChildCount(); ++i)
            if (auto* remap = dynamic_cast<CAudioParamRemapDef*>(def->getChild(i)))
                collector->addRemap(prefix + remap->getOrigName(), prefix + remap->getNewName());
        assignDefinitions(collector, def, prefix);
        if (CObject* delay = def->getNamedChild(CString("modDelay")))
            assignDefinitions(collector, delay, prefix + CString("modDelay."));
        for (int i = 0; i < def->getChildCount(); ++i)
            if (auto* filterDef = dynamic_cast<CAudioParamFilterDef*>(def->getChild(i))) {
                filters.emplace_back(filterDef->createParamFilter());
                EXPECT_EQ(errorMessage(filters.back()->init(filterDef, collector, expand(filterDef->getSrcNames()),
                                                            expand(filterDef->getDstNames()))),
                          "");
                filters.back()->attach(time);
            }
    }

    static void assignDefinitions(CAudioParamCollector* collector, CObject* def, const CString& prefix)
    {
        for (int i = 0; i < def->getChildCount(); ++i)
            if (auto* param = dynamic_cast<CAudioParamDef*>(def->getChild(i))) {
                const CString& full = param->getParamInfo().name;
                const int skip = def->getFullName().getLength() + 1;
                const CString name = prefix + full.substr(skip, full.getLength() - skip);
                if (!collector->isParamRemapped(name))
                    collector->getParam(name)->assignParamInfo(param->getParamInfo(), nullptr, {});
            }
    }

    std::vector<std::unique_ptr<CAudioParamFilter>> filters;
};

// The wrapper bound to the instance: every host-visible parameter gets its
// position as host index and the wrapper as its bridge, and the interface
// base gets the wrapper.
inline CAudioExtParamList* connectHost(CInstance& instance, CAudioWrapper& wrapper)
{
    EXPECT_EQ(errorMessage(wrapper.bindInstance(instance.plugin)), "");
    auto* list = dynamic_cast<CAudioExtParamList*>(instance.plugin->getNamedChild(CString("ext-param-list")));
    EXPECT_NE(list, nullptr);
    return list;
}

// A change of `count` float values from `element` on.
struct CChange {
    CAudioParamChangeData record;
    std::vector<double> values;

    CChange(const CAudioParam* param, int group, int element, std::vector<double> newValues, bool replacing = false)
        : values(std::move(newValues))
    {
        record.group = group;
        record.element = element;
        record.count = int(values.size());
        record.isReplacing = replacing;
        record.elementSize = param->getStorage().getInfo().elementSize;
        record.dataType = param->getStorage().getInfo().dataType;
        record.revision = param->getStorage().getInfo().revision;
        record.values = values.empty() ? nullptr : values.data();
        record.items = &param->getStorage().getItems();
    }
};

// The change records of a list's events, head first.
inline std::vector<CAudioParamChangeData> changesOf(const CAudioEventList& list)
{
    std::vector<CAudioParamChangeData> changes;
    for (auto* node = list.getHead(); node; node = node->next)
        changes.push_back(node->event->getChange());
    return changes;
}

// The process stand-in: subscribes to parameters, applies due events to
// its storages at the start of each step and unlinks its records when it
// ends.
struct CProcessDouble {
    struct CSlot {
        CAudioParam* param;
        CAudioParamStorage storage;
    };

    explicit CProcessDouble(CAudioParamCollector* collector) : collector(collector) {}
    ~CProcessDouble()
    {
        for (CAudioParamSubscriber* record = records; record;) {
            CAudioParamSubscriber* next = record->ownerLink;
            CAudioParamCollector::unregisterSubscriber(record);
            record = next;
        }
    }

    CAudioParamStorage& subscribe(CAudioParam* param, int group = -1, int element = -1)
    {
        slots.push_back(std::make_unique<CSlot>());
        CSlot& slot = *slots.back();
        slot.param = param;
        CAudioParamSubscriber* record =
            collector->registerSubscriber(param, &events, &slot.storage, &pending, group, element, 0);
        record->ownerLink = records;
        records = record;
        return slot.storage;
    }

    // Applies every event due at `now`; the rest stay in order.
    void processEvents(double now)
    {
        // Every event came through a subscription, with its storage.
        events.consumeDue(std::nextafter(now, HUGE_VAL), [](const CAudioEvent& event, CAudioParamStorage* storage) {
            storage->setElements(event.getChange());
        });
        pending = false;
    }

    CAudioParamCollector* collector;
    CAudioEventList events;
    bool pending = false;
    std::vector<std::unique_ptr<CSlot>> slots;
    CAudioParamSubscriber* records = nullptr;
};

// A bridge on the collector under one parameter, calling `onChange`.
struct CChangeListener : CBridge {
    CChangeListener(CAudioParamCollector* collector, CAudioParam* param) { setBridgeBase(&collector->getBridgeBase(), param); }
    ~CChangeListener() override { setBridgeBase(nullptr, nullptr); }
    void onEvent(const CBridgeEventData* data) override
    {
        if (onChange)
            onChange(*static_cast<const CAudioParamEventData*>(data));
    }
    std::function<void(const CAudioParamEventData&)> onChange;
};

// The wrapper of the tests: records every automation value, gesture begin
// and gesture end in order, and for automation values whether the watched
// parameter's region was free when it came.
struct CWrapperDouble : CAudioWrapper {
    enum EKind { Automation, Begin, End };
    struct CCall {
        int index;
        double value;
        bool regionFree;
        EKind kind = Automation;
    };
    void setAutomationValue(int index, double value) override
    {
        std::lock_guard<std::mutex> keeper(lock);
        calls.push_back({index, value, !watched || regionIsFree(*watched)});
    }
    void performBeginParamEdit(int hostIndex) override
    {
        std::lock_guard<std::mutex> keeper(lock);
        calls.push_back({hostIndex, 0, true, Begin});
    }
    void performEndParamEdit(int hostIndex) override
    {
        std::lock_guard<std::mutex> keeper(lock);
        calls.push_back({hostIndex, 0, true, End});
    }
    void updateProgramDisplay() override {}
    // The counts that init reads from the project; bindInstance reads none.
    int getIntChannelCount() const override { return intChannels; }
    int getGroupCount() const override { return groups; }
    // The region is re-entrant, so another thread must try it.
    static bool regionIsFree(CSyncObject& region)
    {
        bool free = false;
        std::thread probe([&] {
            free = region.tryLock();
            if (free)
                region.unlock();
        });
        probe.join();
        return free;
    }
    // "B3" for a begin of host parameter 3, "E3" for an end, "A3" for an
    // automation value.
    std::vector<std::string> trace()
    {
        std::lock_guard<std::mutex> keeper(lock);
        std::vector<std::string> lines;
        for (const CCall& call : calls)
            lines.push_back(std::string(call.kind == Begin ? "B" : call.kind == End ? "E" : "A") +
                            std::to_string(call.index));
        return lines;
    }

    CSyncObject* watched = nullptr;
    std::mutex lock;
    std::vector<CCall> calls;
    int intChannels = 0;
    int groups = 0;
};

// Mirrors group 0 of a parameter from the changes an editor hears, and
// counts them.
struct CMirrorListener : CAudioInterfaceParamListener {
    void onParamInfoChange(CInputStream&) override {}
    void onParamChange(const CAudioParamChangeData& change) override
    {
        if (change.group != 0)
            return;
        const size_t end = size_t(change.element) + size_t(change.count);
        if (change.isReplacing || elements.size() < end)
            elements.resize(end);
        for (int i = 0; i < change.count; ++i)
            elements[size_t(change.element + i)] = change.values[i];
        ++changes;
    }
    std::vector<double> elements;
    int changes = 0;
};

} // namespace tul::test
