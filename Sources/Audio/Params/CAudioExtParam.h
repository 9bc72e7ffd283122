#pragma once

#include "Core/CArray.h"
#include "Core/CBridge.h"
#include "Core/CObject.h"

#include <atomic>

namespace tul {

class CAudioExtParamHostBridge;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamSync;
struct CAudioParamDist;

// "audio:ext-param": one host parameter (automation value 0 to 1) over
// element elementIndex of group `group` of a live parameter, through the
// converter at position 0 of its information. Host changes go through
// setElements; every change of the element (including a replacing change
// that removes it) is followed and reported to the host bridge, deferred to
// the outermost sync of the changing operation.
//
// Threads: every access to the parameter runs inside its region; the host
// reads automationValue without a lock, hence the atomic.
class CAudioExtParam : public CObject, public CBridge {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr int MaxExtNameLength = 7;

    static CObject* create(const CObjectHandlers* handlers);

    // Binds "param-collector", "ext-name" (1 to 7 characters), "param-name",
    // "element-index" and "group", then computes the first automation value.
    [[nodiscard]] unsigned long init() override;
    void releaseBridges() override;
    void onEvent(const CBridgeEventData* data) override;

    // The caller holds the parameter's region.
    void updateAutomationValue(CAudioParamSync& sync);
    // The host's parameter set: a value other than the current automation
    // value becomes it and is written into the element.
    void setAutomationValueFromHost(double automation);
    // A scheduled host automation event: the value written into the
    // element as setAutomationValueFromHost writes it, whatever the current
    // automation value, marked with source and queued directly for the
    // render side at time (running time, seconds); the automation value
    // follows from the change.
    void setAutomationValueAt(double automation, double time, const void* source);
    double getDefAutomationValue();
    double getAutomationValueFromString(const CString& text);
    CString getParameterReadoutVal(double automation);
    CString getParameterReadout() { return getParameterReadoutVal(automationValue.load()); }
    CString getLabel();

    const CString& getExtName() const { return extName; }
    CAudioParam* getParam() const { return param; }
    int getGroup() const { return group; }
    int getElementIndex() const { return elementIndex; }

    // Set by the wrapper once the instance is built.
    int32_t hostIndex = 0;
    CAudioExtParamHostBridge* hostBridge = nullptr;
    std::atomic<double> automationValue{0};

private:
    // The one write of a host value: converted by the element-0 converter,
    // the group's missing elements before the element filled with their
    // defaults first, so that the value the host reads back is the one
    // applied. The caller holds sync over the parameter and has checked its
    // information.
    void writeAutomation(double automation, CAudioParamSync& sync, const void* source, const CAudioParamDist& dist);
    double currentValue() const;
    double defaultValue() const;

    int32_t group = 0;
    int32_t elementIndex = 0;
    CString extName;
    CAudioParamCollector* collector = nullptr;
    CAudioParam* param = nullptr;
};

// "audio:ext-param-list": its CAudioExtParam children in order; a child's
// position is its host identifier. Entries are not owned.
class CAudioExtParamList : public CObject {
public:
    static CObject* create(const CObjectHandlers* handlers);

    [[nodiscard]] unsigned long performAddChild(CObject* child) override;
    void performRemoveChild(CObject* child) override;

    int getCount() const { return params.getCount(); }
    CAudioExtParam* getParam(int index) const { return params[index]; }

private:
    CArray<CAudioExtParam*, 8 * sizeof(void*)> params;
};

} // namespace tul
