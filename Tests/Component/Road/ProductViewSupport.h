#pragma once

// The product's view component, registered once per process beside the
// effect that the component's entry point opens, and what the tests of its
// editor share.

#include "../../Core/ApplicationDataTestSupport.h"

#include "Audio/AU/CAudioWrapperAUView.h"
#include "Core/CApplicationData.h"
#include "Platform/AudioUnit/AudioUnitAPI.h"

#include <memory>
#include <vector>

namespace tul::test {

inline Component productView()
{
    static const ComponentDescription description{kAudioUnitCarbonViewComponentType, fourCharCode("747r"),
                                                  fourCharCode("Tlmr"), 0, 0};
    static Component component = RegisterComponent(&description, &CAudioWrapperAUViewEntry, "Tulmera: Quellan", "");
    return component;
}

// The editor tree of a view the host harness opened.
inline CObject* editorRootOf(ComponentInstance view)
{
    return static_cast<CAudioWrapperAUView*>(GetComponentInstanceStorage(view))->getEditorRoot();
}

// The first object of class T at or below object, depth first.
template <class T>
T* findFirstObject(CObject* object)
{
    if (auto* match = dynamic_cast<T*>(object))
        return match;
    for (int i = 0; i < object->getChildCount(); ++i)
        if (T* found = findFirstObject<T>(object->getChild(i)))
            return found;
    return nullptr;
}

// The objects of class T at or below object, depth first.
template <class T>
void collectObjects(CObject* object, std::vector<T*>& found)
{
    if (auto* match = dynamic_cast<T*>(object))
        found.push_back(match);
    for (int i = 0; i < object->getChildCount(); ++i)
        collectObjects(object->getChild(i), found);
}

// The stores made afresh in temporary preferences folders for one test,
// and put back after it: declared before the effect and the editor, so
// that they go after them.
struct CFreshProductStores {
    CFreshProductStores()
    {
        CApplicationData::releaseStores();
        CApplicationData::createStores();
    }
    ~CFreshProductStores()
    {
        CApplicationData::releaseStores();
        preferences.reset();
        CApplicationData::createStores();
    }
    std::unique_ptr<CTemporaryPreferences> preferences = std::make_unique<CTemporaryPreferences>();
};

} // namespace tul::test
