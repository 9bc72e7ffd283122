// The wrapper's couplings with things outside the parameter model: settings
// items of the application data, the editor size and the host's program
// display.

#include "Audio/Wrapper/CAudioWrapper.h"

#include "Audio/Params/CAudioParam.h"
#include "Audio/Params/CAudioParamCollector.h"
#include "Audio/Params/CAudioParamConverter.h"
#include "Audio/Params/CAudioParamRegistry.h"
#include "Core/CApplicationData.h"
#include "Core/CLocalSettings.h"
#include "Core/CObject.h"
#include "Core/CSystem.h"

#include <cmath>

namespace tul {

namespace {

constexpr char WinSizeWidthParam[] = "plugin.modMain.winsize-width";
constexpr char WinSizeHeightParam[] = "plugin.modMain.winsize-height";

// The settings couplings, in the order the start-up makes them.
struct CCouplingRow {
    const char* key;
    const char* paramName;
    bool isGlobal; // GlobalData (all the maker's plug-ins), else LocalData
};
constexpr CCouplingRow Couplings[] = {
    {"integration-time", "plugin.modMain.meter-rmstime", false},
    {"release-time", "plugin.modMain.meter-releasetime", false},
    {"peak-level-hold-time", "plugin.modMain.meter-peaktime", false},
    {"denorm-enable", "plugin.modMain.denorm-enable", true},
};

// A parameter whose storage has received its description; an undefined one
// is an empty entry that nothing writes.
bool isDefined(const CAudioParam* param) { return param && param->getInfo().valid && param->getInfo().getConverter(0); }

bool hasFirstElement(const CAudioParamStorage& storage)
{
    return storage.isInitialised() && storage.getGroupCount() > 0 && storage.getElementCount(0) > 0;
}

// Element 0 of group 0: the live value, or the description's default
// before the storage holds one.
double firstValue(const CAudioParam* param)
{
    if (hasFirstElement(param->getStorage()))
        return param->getStorage().getElement(0, 0)[0];
    const CAudioParamInfo& info = param->getInfo();
    return info.getDefGroupCount() > 0 && info.getDefGroup(0).getSize() > 0 ? info.getDefGroup(0)[0] : 0;
}

} // namespace

// Settings couplings.

constinit CStaticInstance<CSyncObject> CAudioWrapper::CGlobalParam::WriteSync;

// Detached before the members go, so that neither base calls into a
// coupling being destroyed.
CAudioWrapper::CGlobalParam::~CGlobalParam() { detach(); }

void CAudioWrapper::CGlobalParam::detach()
{
    dataBridge.setBridgeBase(nullptr, nullptr);
    setBridgeBase(nullptr, nullptr);
}

void CAudioWrapper::CGlobalParam::attach(CAudioParamCollector* collector, const CString& paramName,
                                         CApplicationData* store, const CString& itemKey)
{
    dataStore = store;
    key = itemKey;
    param = collector->getParam(paramName);
    CSyncKeeper keeper(param->getSyncObject());
    if (isDefined(param)) {
        const CAudioParamInfo& info = param->getInfo();
        const CAudioParamConverter* converter = info.getConverter(0);
        double value = 0;
        if (info.getDefGroupCount() > 0 && info.getDefGroup(0).getSize() > 0)
            value = info.getDefGroup(0)[0];
        defaultText = converter->convertRealToString(info, 0, value, &info.items, AudioStringFormat::Normal);
    }
    setBridgeBase(&collector->getBridgeBase(), param);
    updateParam();
    if (dataStore)
        dataBridge.setBridgeBase(dataStore, &key);
}

void CAudioWrapper::CGlobalParam::updateParam()
{
    if (!dataStore || !param)
        return;
    const CString text = dataStore->getString(key, defaultText);
    CAudioParamSync sync(nullptr, param->getSyncObject());
    if (!isDefined(param))
        return;
    const CAudioParamInfo& info = param->getInfo();
    bool isRead = false;
    const double value = info.getConverter(0)->convertStringToReal(info, 0, text, &isRead);
    // Queued for the next render call, without undo.
    if (isRead)
        writeParamValue(param, value, this, &sync, CAudioParamDist());
}

void CAudioWrapper::CGlobalParam::onEvent(const CBridgeEventData* event)
{
    // Its own write, and the default values that a new description brings
    // (no one's setting), are not written back.
    if (!event || event->sender == this || !dataStore || param->isInfoAssignment(event->sender))
        return;
    // The handler runs inside the parameter's region. A re-initialisation
    // (the storage emptied for a new description) leaves nothing to write.
    if (!isDefined(param) || !hasFirstElement(param->getStorage()))
        return;
    // Once per outermost sync, however many changes it encloses.
    if (CAudioParamSync* sync = static_cast<const CAudioParamEventData*>(event)->sync)
        sync->deferLatest(this, 0, 0.0);
}

void CAudioWrapper::CGlobalParam::setAutomationValue(int, double)
{
    CSyncKeeper writeKeeper(WriteSync.get());
    CString text;
    {
        CSyncKeeper keeper(param->getSyncObject());
        if (!isDefined(param) || !hasFirstElement(param->getStorage()))
            return;
        const CAudioParamInfo& info = param->getInfo();
        text = info.getConverter(0)->convertRealToString(info, 0, param->getStorage().getElement(0, 0)[0],
                                                         &param->getStorage().getItems(), AudioStringFormat::Normal);
    }
    unsigned long error = dataStore->setString(key, text, this);
    CSystem::echoErrorCodeInfo(error);
}

void CAudioWrapper::CGlobalParam::CDataBridge::onEvent(const CBridgeEventData* event)
{
    if (event && event->sender == owner)
        return;
    owner->updateParam();
}

void CAudioWrapper::attachGlobalParams()
{
    for (const CCouplingRow& row : Couplings) {
        CApplicationData* store = row.isGlobal ? static_cast<CApplicationData*>(GlobalData)
                                               : static_cast<CApplicationData*>(LocalData);
        globalParams.add().attach(paramCollector, CString(row.paramName), store, CString(row.key));
    }
}

// Window size.

void CAudioWrapper::readWindowSize()
{
    const double scale = LocalSettings.uiScale;
    windowWidth = int32_t(std::lround(projectObject->getIntAttribute(CString("window-width"), 100) * scale));
    windowHeight = int32_t(std::lround(projectObject->getIntAttribute(CString("window-height"), 100) * scale));
}

bool CAudioWrapper::updateWindowSize()
{
    if (!useWindowResizing || !winSizeWidthParam || !winSizeHeightParam)
        return false;
    CSyncKeeper widthKeeper(winSizeWidthParam->getSyncObject());
    CSyncKeeper heightKeeper(winSizeHeightParam->getSyncObject());
    if (!isDefined(winSizeWidthParam) || !isDefined(winSizeHeightParam))
        return false;
    const double scale = LocalSettings.uiScale;
    const int width = int(std::lround(firstValue(winSizeWidthParam) * scale));
    const int height = int(std::lround(firstValue(winSizeHeightParam) * scale));
    if (width == windowWidth && height == windowHeight)
        return true;
    // The new size stands even when the host refuses it.
    windowWidth = width;
    windowHeight = height;
    return setHostWindowSize(width, height);
}

bool CAudioWrapper::setHostWindowSize(int, int) { return false; }

void CAudioWrapper::CWinSizeParamListener::onEvent(const CBridgeEventData*) { owner->updateWindowSize(); }

void CAudioWrapper::attachWindowSizeListeners()
{
    useWindowResizing = true;
    winSizeWidthParam = paramCollector->getParam(CString(WinSizeWidthParam));
    winSizeHeightParam = paramCollector->getParam(CString(WinSizeHeightParam));
    updateWindowSize();
    auto attachListener = [&](CPtrKeeper<CWinSizeParamListener*>& listener, CAudioParam* param) {
        listener = new CWinSizeParamListener;
        listener->owner = this;
        listener->setBridgeBase(&paramCollector->getBridgeBase(), param);
    };
    attachListener(winSizeWidthListener, winSizeWidthParam);
    attachListener(winSizeHeightListener, winSizeHeightParam);
}

// Program change.

void CAudioWrapper::CProgramChangeBridge::onEvent(const CBridgeEventData* event)
{
    if (event && event->sender == owner)
        return;
    owner->updateProgramDisplay();
}

void CAudioWrapper::attachProgramChangeBridge()
{
    programChangeBridge.setBridgeBase(paramRegistry, nullptr);
}

void CAudioWrapper::detachSettingsBridges()
{
    programChangeBridge.setBridgeBase(nullptr, nullptr);
    if (winSizeWidthListener)
        winSizeWidthListener->setBridgeBase(nullptr, nullptr);
    if (winSizeHeightListener)
        winSizeHeightListener->setBridgeBase(nullptr, nullptr);
    for (int i = 0; i < globalParams.getCount(); ++i)
        globalParams[i].detach();
}

} // namespace tul
