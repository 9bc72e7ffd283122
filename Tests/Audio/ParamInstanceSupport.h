#pragma once

// Shared by the live-parameter tests: an instance built from the product's
// "plugin" template, the definitions of the shared tree, and stand-ins for
// the process graph (a subscribing process) and the wrapper (a host bridge).

#include "ParamTestSupport.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamRemapDef.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/ParamFilters/CAudioParamFilterDigit.h"
#include "Audio/ParamFilters/CAudioParamFilterDef.h"
#include "Core/CBridge.h"
#include "Core/CErrorCodeInfo.h"

#include <functional>
#include <memory>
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

// Stands in for the editor link's base ("audio:interface-base") until it
// exists: its init sets the collector from "param-collector", and it counts
// the reports.
class CUndoHistoryDouble : public CAudioParamUndo {
public:
    static constexpr char Tag[] = "audio:interface-base";

    [[nodiscard]] unsigned long init() override
    {
        if (const unsigned long error = CAudioParamUndo::init())
            return TUL_PASS_ERROR(error, getFullName());
        cptr<CAudioParamCollector*> found;
        if (const unsigned long error = findObjectByAttr(found, CString("param-collector"), true))
            return TUL_PASS_ERROR(error, getFullName());
        setCollector(found.get());
        return 0;
    }
    void reportUndoChange() override { ++reports; }

    // Once per test binary, before the first instance is built.
    static void registerClass()
    {
        // Never destroyed: the tables live in pool memory, which the start-up
        // releases at the end of the run.
        static CObjectHandlersList& tables = *new CObjectHandlersList;
        if (!CObject::Creators->findNode(CString(Tag))) {
            EXPECT_EQ(errorMessage(CObject::registerCreator(
                          {Tag, &CObject::createBound<CUndoHistoryDouble>, &CObject::registerHandlers}, tables)),
                      "");
        }
    }

    int reports = 0;
};

// One instance's tree made from the shared "plugin" template.
struct CInstance {
    CInstance()
    {
        CUndoHistoryDouble::registerClass();
        EXPECT_EQ(errorMessage(tree.root->createChild(plugin, CString("plugin"), CString("plugin"), true, nullptr,
                                                      nullptr)),
                  "");
        collector = dynamic_cast<CAudioParamCollector*>(plugin->getNamedChild(CString("param-collector")));
        env = dynamic_cast<CAudioEnv*>(plugin->getNamedChild(CString("audio-env")));
        EXPECT_NE(collector, nullptr);
        EXPECT_NE(env, nullptr);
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

    CTestTree tree;
    CObject* plugin = nullptr;
    CAudioParamCollector* collector = nullptr;
    CAudioEnv* env = nullptr;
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

// The wrapper stand-in's part of an instance: every host-visible parameter
// gets its position as host index and the host double as its bridge.
inline CAudioExtParamList* connectHost(CInstance& instance, CAudioExtParamHostBridge& host)
{
    auto* list = dynamic_cast<CAudioExtParamList*>(instance.plugin->getNamedChild(CString("ext-param-list")));
    EXPECT_NE(list, nullptr);
    for (int i = 0; list && i < list->getCount(); ++i) {
        list->getParam(i)->hostIndex = i;
        list->getParam(i)->hostBridge = &host;
    }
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
        CAudioEventList::CNode* previous = nullptr;
        for (CAudioEventList::CNode* node = events.getHead(); node;) {
            CAudioEvent* event = node->event;
            if (event->time > now) {
                previous = node;
                node = node->next;
                continue;
            }
            // Every event came through a subscription, with its storage.
            node->storage->setElements(event->getChange());
            node = events.removeNode(previous, node);
        }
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

// The wrapper stand-in: records every notification and whether the
// parameter's region was free when it came.
struct CHostBridgeDouble : CAudioExtParamHostBridge {
    struct CCall {
        int index;
        double value;
        bool regionFree;
    };
    void setAutomationValue(int index, double value) override
    {
        calls.push_back({index, value, !watched || regionIsFree(*watched)});
    }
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

    CSyncObject* watched = nullptr;
    std::vector<CCall> calls;
};

} // namespace tul::test
