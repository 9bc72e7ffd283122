#pragma once

#include "Core/CObject.h"
#include "UI/ParamUI/CUIParamUpdateHandler.h"

namespace tul {

class CUIParam;

// "ui:min-max": a value range, min to max, with the scale it is shown on
// ("is-log", "scale-power"), for views that draw or edit values across it.
// The bounds come from "min" and "max" or from two UI parameter children,
// "ui-param-min" and "ui-param-max", whose display values become the bounds
// while both are active (both 0 while either is inactive). Every change is
// sent as "min-max-update" with "min-max" = the object's full name, so that
// a listener of several trackers knows which one changed. Changes within
// Epsilon are no changes. No order between the bounds is enforced.
//
// Main thread of the editor only.
class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    static constexpr char Tag[] = "ui:min-max";
    static constexpr char MinMaxUpdateEvent[] = "min-max-update";
    static constexpr char MinMaxParam[] = "min-max";
    static constexpr char MinParamName[] = "ui-param-min";
    static constexpr char MaxParamName[] = "ui-param-max";
    // A bound that moves by no more than this is unchanged.
    static constexpr double Epsilon = 2.220446049250313e-16;

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CMinMax, Min)
    TUL_ATTR_THUNK(CMinMax, Max)

    // Reads "is-log" and "scale-power".
    [[nodiscard]] unsigned long init() override;
    // The range from the two UI parameters once both have registered.
    [[nodiscard]] unsigned long updateFromUIParam();
    // "min" and "max": each sets its bound alone.
    [[nodiscard]] virtual unsigned long attrMin();
    [[nodiscard]] virtual unsigned long attrMax();

    bool getIsLog() const { return isLog; }
    double getMin() const { return min; }
    double getMax() const { return max; }
    double getScalePower() const { return scalePower; }
    CUIParam* getMinParam() const { return minParam; }
    CUIParam* getMaxParam() const { return maxParam; }

protected:
    // Recognises the two UI parameters by name; any other is ignored.
    void registerParam(CUIParam* param) override;
    void activateParam(CUIParam* param) override;
    void deactivateParam(CUIParam* param) override;
    [[nodiscard]] unsigned long updateParamState(CUIParam* param, int elementOffset, int elementCount) override;
    void unregisterParam(CUIParam* param) override;

private:
    // Sets the activity of the UI parameter's bound and, on a change,
    // recomputes the range (an error is logged).
    void setParamActive(CUIParam* param, bool active);
    // The display value of the UI parameter's element 0 in its group.
    static double displayValueOf(CUIParam* param);
    // Stores one bound read from its attribute and tells of a change.
    [[nodiscard]] unsigned long setBound(double& bound, const char* attrName);
    [[nodiscard]] unsigned long sendUpdate();

    bool isLog = false;
    bool minActive = false;
    bool maxActive = false;
    double min = 0.0;
    double max = 0.0;
    double scalePower = 0.0;
    // Children, not owned; null until they register.
    CUIParam* minParam = nullptr;
    CUIParam* maxParam = nullptr;
};

} // namespace tul
