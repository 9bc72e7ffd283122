/*
 * Gives the overridable operations of the bridge interface neutral bodies, so that a subclass
 * overrides just what it supports and the rest can still be called. Reads answer with zero, empty,
 * false or null, and writes, resets and gesture calls return without effect. None of the bodies
 * keeps state.
 */
#include "UI/ParamUI/CParamBridge.h"

namespace tul {

// constinit makes the compiler reject any initialisation at run time, so the object does not
// depend on the order in which static objects are constructed.
constinit CStaticInstance<CAudioRawBytes> CParamBridge::EmptyRawData;

double CParamBridge::convertAutomationToRealValue(double, int) const { return 0.0; }
CString CParamBridge::convertAutomationToStringValue(double, int, int) const { return CString(); }
double CParamBridge::convertRealToAutomationValue(double, int) const { return 0.0; }
CString CParamBridge::convertRealToStringValue(double, int, int) const { return CString(); }
void CParamBridge::copyGroupToGroup(int, int, int) {}
void CParamBridge::finishParamChange() {}
void CParamBridge::getAutomationValue(int, int, CSubDouble& out) const { out[0] = 0.0; }
double CParamBridge::getDefAutomationValue(int, int) const { return 0.0; }
double CParamBridge::getDefRealValue(int, int) const { return 0.0; }
int CParamBridge::getDefStringFormat() const { return 0; }
CString CParamBridge::getDefStringValue(int, int, int) const { return CString(); }
int CParamBridge::getElementCount(int) const { return 0; }
// One rather than 0, in step with the two value getters, which fill sub-value 0.
int CParamBridge::getElementSize() const { return 1; }
bool CParamBridge::getHasChanged() const { return false; }
double CParamBridge::getMaxValue(int) const { return 0.0; }
double CParamBridge::getMinValue(int) const { return 0.0; }
const CAudioParamInfo* CParamBridge::getParamInfo() const { return nullptr; }
void CParamBridge::getRealValue(int, int, CSubDouble& out) const { out[0] = 0.0; }
void CParamBridge::getStringValue(int, int, int, CString& out, int) const { out = CString(); }
// The result is a reference, so it needs an object that outlives the call; a local one would
// dangle.
const CAudioRawBytes& CParamBridge::getRawDataValue(int, int, int) const { return *EmptyRawData; }
bool CParamBridge::isActive() const { return false; }
bool CParamBridge::isDiscrete() const { return false; }
bool CParamBridge::isSingleGroup() const { return false; }
void CParamBridge::resetParam(int, int, int, bool, bool) {}
void CParamBridge::setAutomationValue(int, int, CSubDouble) {}
void CParamBridge::setAutomationValues(int, int, int, const CSubDouble*, bool) {}
void CParamBridge::setRealValue(int, int, CSubDouble) {}
void CParamBridge::setStringValue(int, int, int, const CString&) {}
void CParamBridge::setRawDataValue(int, int, int, const CAudioRawBytes&) {}
void CParamBridge::setUndoDataId(int) {}
void CParamBridge::startParamChange(int, bool, int) {}

} // namespace tul
