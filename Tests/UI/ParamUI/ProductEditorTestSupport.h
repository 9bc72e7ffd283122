#pragma once

// The product's user-interface description over the Audio Unit component:
// an editor tree loaded from it below a root carrying "AudioUnitVarPtr",
// talking to an instance opened through the entry point, on the editor
// link's timer (a virtual clock: CVirtualTicks).

#include "ParamUITestSupport.h"

#include "../../Audio/AU/EffectHost.h"
#include "../../Audio/AU/LinkComponentSupport.h"

namespace tul::test {

// The product's editor tree for the effect's audio unit.
struct CProductEditor {
    explicit CProductEditor(AudioUnit unit) : unitVariable(unit)
    {
        registerParamUITestClasses();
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

    AudioUnit unitVariable;
    CObject* root = nullptr;
    CObject* ui = nullptr;
    std::string loadError;
};

} // namespace tul::test
