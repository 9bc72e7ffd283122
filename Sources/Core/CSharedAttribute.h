#pragma once

#include "Core/CApplicationDataBridge.h"
#include "Core/CObject.h"

namespace tul {

class CApplicationData;
class CSharedAttribute;

// The bridge of a shared attribute: attached to its store under the item's
// name, it asks its owner to reload on every write of the item, whoever the
// writer.
class CSharedAttributeBridge : public CApplicationDataBridge<CSharedAttribute> {
public:
    void onEvent(const CBridgeEventData* data) override;
};

// "core:shared-attribute": binds one of its own attributes ("attribute") to
// a text setting of application data: the item "data-name" (or, when that
// is empty, the object's name) of the global store when "is-global" is true,
// of the local store otherwise. The object loads the item, or "def-value"
// while no place holds it, into the bound attribute when it starts and again
// whenever the item is written by anyone in the process. Views follow the
// bound attribute as a scheme.
//
// setValue may run on any thread; the reload runs on the thread of the
// tree's event bridge holder, later, when the holder's queue is handled. In
// a tree without a holder the bound attribute keeps its first value.
class CSharedAttribute : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);

    CSharedAttribute();

    // Reads the settings attributes, attaches the bridge and loads the
    // value. Fails without "attribute"; the bridge then stays detached.
    [[nodiscard]] unsigned long init() override;
    // Detaches the bridge; no reload is asked for afterwards.
    void releaseBridges() override;

    // Writes the item's text, or the default when no place holds the item,
    // into the bound attribute and runs its handler at once. The handler of
    // the event "update".
    [[nodiscard]] virtual unsigned long onUpdate();
    TUL_EVENT_THUNK(CSharedAttribute, Update)

    // Stores the text as the item. The bound attribute follows later, with
    // every other shared attribute of the item. Always 0: failures of the
    // store are logged.
    [[nodiscard]] unsigned long setValue(const CString& text);
    // Asks for "update" through the tree's event bridge holder.
    void postUpdate();

private:
    CSharedAttributeBridge bridge;
    // Chosen by init; null before, or when the process has no stores.
    CApplicationData* appData = nullptr;
    CString attrName;
    CString dataName;
    CString defValue;
};

} // namespace tul
