#pragma once

#include "Audio/Link/CAudioInterfaceClient.h"
#include "Audio/Params/CAudioParamInfo.h"
#include "Audio/Params/CAudioParamStorage.h"
#include "UI/ParamUI/CParamBridge.h"

namespace tul {

class CAudioParamConverter;

// "ui:param-bridge": the editor's proxy of one parameter of the audio side.
// It listens to the parameter "param" through the editor link's client
// ("interface-client"), keeps a copy of its description and of its values,
// and answers every read from that copy. Every write goes to the audio side
// as a change request and leaves the copy alone: the audio side echoes the
// change to every listening editor, the sender included, and only then does
// the bridge update its copy and send "param-change" (ParamChangeEvent).
// It also opens, takes over and submits the undo records of gestures and
// asks for resets.
//
// Active while it holds a valid description of element size 1 to 4 (a
// larger one is refused, logged). The current element of (g, e) is the
// copy's element when the group holds it, else the default element of e,
// else default element 0; negative g or e read default element 0. Writes
// and copies with a negative group or element send nothing; resetParam
// hands -1 on as "all". Before any description the copy is empty and every
// read gives zeros.
//
// Main thread of the editor only: the client calls the listener operations
// from its timer tick, and "param-change" is sent synchronously from there.
class CParamBridgeAudio : public CParamBridge, public CAudioInterfaceParamListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    // The undo record names of the bridge's own gestures and resets.
    static constexpr char ChangeSuffix[] = " change";
    static constexpr char ResetSuffix[] = " reset";

    static CObject* create(const CObjectHandlers* handlers);
    static void registerHandlers(CObjectHandlers& handlers);
    TUL_ATTR_THUNK(CParamBridgeAudio, Param)
    TUL_EVENT_PARAMS_THUNK(CParamBridgeAudio, Reset)

    // Finds the client ("interface-client", required).
    [[nodiscard]] unsigned long init() override;
    // Stops listening and drops a held undo record.
    void releaseBridges() override;

    // Listens to the parameter "param" names (none when empty), after ending
    // a previous listening, which makes the bridge inactive at once.
    [[nodiscard]] virtual unsigned long attrParam();
    // "reset": resetParam with "group", "element", "undo-id",
    // "do-create-undo" and "use-first-element"; nothing while inactive.
    [[nodiscard]] virtual unsigned long onReset(CAttributeMap& params);
    // A new description: the copy takes its shape and default elements, and
    // groups 0 to 7 each get "param-change" with offset 0 and count 0.
    void onParamInfoChange(CInputStream& stream) override;
    // An echoed change of the copy's shape: applied, then "param-change".
    void onParamChange(const CAudioParamChangeData& change) override;

    double convertAutomationToRealValue(double automation, int k) const override;
    CString convertAutomationToStringValue(double automation, int k, int format) const override;
    double convertRealToAutomationValue(double real, int k) const override;
    CString convertRealToStringValue(double real, int k, int format) const override;
    void copyGroupToGroup(int sourceGroup, int targetGroup, int undoId) override;
    void finishParamChange() override;
    void getAutomationValue(int g, int e, CSubDouble& out) const override;
    double getDefAutomationValue(int e, int k) const override;
    double getDefRealValue(int e, int k) const override;
    int getDefStringFormat() const override;
    CString getDefStringValue(int e, int k, int format) const override;
    int getElementCount(int g) const override;
    int getElementSize() const override;
    bool getHasChanged() const override;
    double getMaxValue(int k) const override;
    double getMinValue(int k) const override;
    const CAudioParamInfo* getParamInfo() const override;
    void getRealValue(int g, int e, CSubDouble& out) const override;
    void getStringValue(int g, int e, int k, CString& out, int format) const override;
    const CAudioRawBytes& getRawDataValue(int g, int e, int k) const override;
    bool isActive() const override;
    bool isDiscrete() const override;
    bool isSingleGroup() const override;
    void resetParam(int g, int e, int undoId, bool createUndo, bool useFirstElement) override;
    void setAutomationValue(int g, int e, CSubDouble value) override;
    void setAutomationValues(int g, int firstElement, int count, const CSubDouble* values, bool isReplacing) override;
    void setRealValue(int g, int e, CSubDouble value) override;
    void setStringValue(int g, int e, int k, const CString& text) override;
    void setRawDataValue(int g, int e, int k, const CAudioRawBytes& data) override;
    void setUndoDataId(int undoId) override;
    void startParamChange(int g, bool combining, int combineKey) override;

    // The one place that sends a change request: count elements of real
    // values (count * element size doubles) from firstElement on. A start
    // beyond the group's end is reached through default elements.
    void setElements(int g, int firstElement, int count, const double* values, bool isReplacing);

    int getListenerId() const { return listenerId; }
    int getUndoDataId() const { return undoId; }

private:
    // The groups that hear of a new description.
    static constexpr int DescribedGroups = 8;

    // Sub-values per element as the copy holds them (0 before any
    // description).
    int subValueCount() const;
    // The current element of (g, e); null while the copy has no defaults.
    const double* currentElement(int g, int e) const;
    // Default element e (element 0 beyond the defaults, or for e < 0).
    const double* defaultElement(int e) const;
    const CAudioParamConverter* converterOf(int k) const;
    double toReal(double automation, int k) const;
    double toAutomation(double real, int k) const;
    CString toText(double real, int k, int format) const;
    // setElements with the items that the values refer to.
    void sendElements(int g, int firstElement, int count, const double* values, bool isReplacing,
                      const CAudioParamData& items);
    // The current element with sub-value k replaced, sent.
    void writeSubValue(int g, int e, int k, double value, const CAudioParamData& items);
    // A change record of the copy's shape over values and items.
    CAudioParamChangeData changeRecord(int g, int firstElement, int count, const double* values, bool isReplacing,
                                       const CAudioParamData& items) const;
    void sendParamChange(CAttributeMap& params);

    int32_t listenerId = -1;
    bool hasChanged = false;
    CAudioParamInfo info;
    CAudioParamStorage storage;
    int32_t undoId = -1;
    CAudioInterfaceClient* client = nullptr;
};

} // namespace tul
