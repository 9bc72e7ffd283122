#pragma once

namespace tul {

// The host side of the host-visible parameters: told that the automation
// value of host parameter index changed (the host reads the value back).
// Called on the changing thread after the parameter's region is left.
class CAudioExtParamHostBridge {
public:
    virtual ~CAudioExtParamHostBridge() = default;
    virtual void setAutomationValue(int index, double value) = 0;
};

} // namespace tul
