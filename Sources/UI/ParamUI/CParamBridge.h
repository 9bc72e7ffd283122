#pragma once

#include "Audio/Params/CAudioParamData.h"
#include "Core/CObject.h"
#include "Core/CStaticInstance.h"
#include "UI/ParamUI/CSubDouble.h"

namespace tul {

class CAudioParamInfo;

// The event a bridge sends to the objects that listen to it after its values
// or its description changed, and its attributes.
namespace ParamChangeEvent {
inline constexpr char Name[] = "param-change";
// The group whose values or defaults changed.
inline constexpr char GroupParam[] = "group";
// The first changed element and the number of changed elements; a count of
// 0 (after a new description) refreshes the whole group.
inline constexpr char ElementOffsetParam[] = "element-offset";
inline constexpr char ElementCountParam[] = "element-count";
// 1 when the group now ends after the changed elements, 0 when only they
// were written; present only when values changed.
inline constexpr char IsReplacingParam[] = "is-replacing";
} // namespace ParamChangeEvent

// The editor's access to one parameter: a tree object, so that UI
// parameters find it by path, with the value operations every bridge offers.
// Each operation has a default body, which is what a bridge without a
// parameter answers: never active, no elements, element size 1, zeros and
// empty texts, and writes, resets, copies and undo calls that do nothing.
//
// Addressing: group g and element e from 0, sub-value k from 0 to the
// element size - 1; minimum, maximum and converter belong to k alone. A
// negative string format asks for getDefStringFormat. Undo record ids come
// from the editor link; -1 is none.
//
// Conventions every bridge keeps: a write does not change what the reads
// return until the bridge has told its listeners of the change; a gesture is
// bracketed by startParamChange and finishParamChange, or runs in a record
// that someone else opened and hands over with setUndoDataId (and takes back
// with setUndoDataId(-1)); reads and writes take g, e >= 0 and callers test
// isActive before they touch element values; the default, limit, flag and
// conversion operations answer on an inactive bridge as well.
//
// Main thread of the editor only.
class CParamBridge : public CObject {
public:
    // Empty for ever: the answer wherever no raw data exists.
    static CStaticInstance<CAudioRawBytes> EmptyRawData;

    // Conversions of sub-value k.
    virtual double convertAutomationToRealValue(double automation, int k) const;
    virtual CString convertAutomationToStringValue(double automation, int k, int format) const;
    virtual double convertRealToAutomationValue(double real, int k) const;
    virtual CString convertRealToStringValue(double real, int k, int format) const;
    // Replaces the target group's elements with the source group's, in the
    // given undo record.
    virtual void copyGroupToGroup(int sourceGroup, int targetGroup, int undoId);
    // Ends the running gesture: submits the bridge's own undo record.
    virtual void finishParamChange();
    // The element's sub-values as automation values; the default writes 0
    // into sub-value 0 only.
    virtual void getAutomationValue(int g, int e, CSubDouble& out) const;
    virtual double getDefAutomationValue(int e, int k) const;
    virtual double getDefRealValue(int e, int k) const;
    virtual int getDefStringFormat() const;
    virtual CString getDefStringValue(int e, int k, int format) const;
    virtual int getElementCount(int g) const;
    virtual int getElementSize() const;
    // Whether a change was sent since the current undo record was opened or
    // handed over.
    virtual bool getHasChanged() const;
    virtual double getMaxValue(int k) const;
    virtual double getMinValue(int k) const;
    // The description, owned by the bridge and valid while it lives; null
    // by default.
    virtual const CAudioParamInfo* getParamInfo() const;
    // The element's sub-values as real values; the default writes 0 into
    // sub-value 0 only.
    virtual void getRealValue(int g, int e, CSubDouble& out) const;
    virtual void getStringValue(int g, int e, int k, CString& out, int format) const;
    virtual const CAudioRawBytes& getRawDataValue(int g, int e, int k) const;
    virtual bool isActive() const;
    virtual bool isDiscrete() const;
    // One set of values for every channel group.
    virtual bool isSingleGroup() const;
    // Resets elements to their defaults; -1 for g or e means all.
    virtual void resetParam(int g, int e, int undoId, bool createUndo, bool useFirstElement);
    virtual void setAutomationValue(int g, int e, CSubDouble value);
    virtual void setAutomationValues(int g, int firstElement, int count, const CSubDouble* values, bool isReplacing);
    virtual void setRealValue(int g, int e, CSubDouble value);
    virtual void setStringValue(int g, int e, int k, const CString& text);
    virtual void setRawDataValue(int g, int e, int k, const CAudioRawBytes& data);
    // Records the following changes in a record opened by someone else; -1
    // forgets it.
    virtual void setUndoDataId(int undoId);
    // Opens the undo record of a gesture on group g.
    virtual void startParamChange(int g, bool combining, int combineKey);
};

} // namespace tul
