#pragma once

// One plug-in instance for the fuzz targets that drive a live instance: the
// audio tests' template ("LinkInstance.xml", which the target embeds with
// the product's description), the definitions its processes would assign,
// the wrapper bound and the registries enabled. The target registers the
// class of the template's base connector tag.

#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamDef.h"
#include "Core/CErrorCodeInfo.h"
#include "Core/CObject.h"

namespace tul::fuzz {

template <class Wrapper>
struct CFuzzInstance {
    CFuzzInstance()
    {
        root = new CObject;
        root->initRoot();
        root->setNotifyServer(nullptr);
        if (isError(root->loadXMLData(CString("LinkInstance.xml"), true)) ||
            isError(root->createChild(plugin, CString("plugin-loopback"), CString("plugin"), true, nullptr, nullptr)))
            __builtin_trap();
        auto* collector = dynamic_cast<CAudioParamCollector*>(plugin->getNamedChild(CString("param-collector")));
        if (!collector)
            __builtin_trap();
        for (const char* path : {"modQuellan.adelay", "modQuellan.sdelay", "modBypass.enable", "preset-name",
                                 "instance-name"}) {
            auto* def = dynamic_cast<CAudioParamDef*>(
                CObject::SharedObject->findObjectInternal(CString("audio.modMain.") + CString(path)));
            if (!def)
                __builtin_trap();
            collector->getParam(CString("plugin.modMain.") + CString(path))
                ->assignParamInfo(def->getParamInfo(), nullptr, {});
        }
        if (isError(wrapper.bindInstance(plugin)))
            __builtin_trap();
        collector->enableRegistries();
    }
    ~CFuzzInstance() { root->release(); }
    CFuzzInstance(const CFuzzInstance&) = delete;
    CFuzzInstance& operator=(const CFuzzInstance&) = delete;

    CObject* root = nullptr;
    CObject* plugin = nullptr;
    Wrapper wrapper;
};

} // namespace tul::fuzz
