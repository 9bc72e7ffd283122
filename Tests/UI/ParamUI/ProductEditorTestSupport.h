#pragma once

// The product's user-interface description over the Audio Unit component:
// an editor tree loaded from it below a root carrying "AudioUnitVarPtr",
// talking to an instance opened through the entry point, on the editor
// link's timer (a virtual clock: CVirtualTicks).

#include "ParamUITestSupport.h"
#include "VizExchangeTestSupport.h"

#include "../../Audio/AU/EffectHost.h"
#include "../../Audio/AU/LinkComponentSupport.h"
#include "Audio/Link/CAudioVizCollector.h"
#include "Audio/Params/CAudioParamCollector.h"

namespace tul::test {

// The product's editor tree for the effect's audio unit.
struct CProductEditor {
    explicit CProductEditor(AudioUnit unit) : unitVariable(unit)
    {
        registerEditorTestClasses();
        registerParamUITestClasses();
        CRecordingListener::received().clear();
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(new CNotifyServer);
        EXPECT_EQ(errorMessage(root->setAttribute(CString("AudioUnitVarPtr"), static_cast<void*>(&unitVariable), false)),
                  "");
        loadError = errorMessage(root->loadXMLData(CString("UserInterface.xml"), false));
        ui = root->getNamedChild(CString("ui"));
    }
    ~CProductEditor()
    {
        root->release();
        CEventQueue::getMainQueue().pump();
    }
    CProductEditor(const CProductEditor&) = delete;
    CProductEditor& operator=(const CProductEditor&) = delete;

    // The object "ui.<path>" as a T, or null.
    template <class T = CObject>
    T* find(const char* path) const
    {
        return dynamic_cast<T*>(root->findObjectInternal(CString("ui.") + CString(path)));
    }
    CParamBridgeAudio* bridge(const char* name) const { return find<CParamBridgeAudio>(name); }
    // A listener "ui.<name>" recording sender's event in
    // CRecordingListener::received().
    void record(const char* name, const CObject* sender, const char* event) const
    {
        auto* listener = makeChild<CRecordingListener>(ui, RecordingListenerTag, name);
        listener->listenObject(sender->getFullName(), CString(event), CString("on-event"));
    }

    AudioUnit unitVariable;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    std::string loadError;
};

// The product's editor on an instance of the component; its exchange
// "ui.viz-exchange" ticks with the link on the virtual clock.
struct CVizProductEditor {
    CVizProductEditor()
    {
        EXPECT_EQ(editor.loadError, "");
        viz = editor.find<CVizExchange>("viz-exchange");
        CObject* plugin = host.effect().getParamCollector()->getParent();
        collector = dynamic_cast<CAudioVizCollector*>(plugin->getNamedChild(CString("viz-collector")));
        EXPECT_NE(viz, nullptr);
        EXPECT_NE(collector, nullptr);
    }

    // Render thread: applies the editors' listens, then submits one meter
    // record of "meter" per index, stamped at `time` (seconds of the audio
    // side's running time, which stays 0 while nothing renders).
    void submitMeters(const std::vector<int>& indices, double time) const
    {
        collector->updateAttachments();
        CAudioViz* meter = collector->getViz(CString("meter"));
        for (const int index : indices) {
            auto* record = new CAudioVizDataMeter;
            record->index = index;
            record->displayTime = time;
            collector->submitVizData(meter, record);
        }
    }

    CVirtualTicks ticks;
    CEffectHost host;
    CProductEditor editor{host.unit};
    CVizExchange* viz = nullptr;
    CAudioVizCollector* collector = nullptr;
};

} // namespace tul::test
