#pragma once

#include "Audio/CAudioExtParamHostBridge.h"
#include "Core/CApplicationDataBridge.h"
#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/COwnedBridge.h"
#include "Core/CPtrKeeper.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamRegistry;
class CApplicationData;
class CAudioVizCollector;
class CObject;

// The host-independent core of one plug-in instance, as far as the editor
// link needs it: the channel counts and the audio environment that the
// interface base reports, host gestures for the host-visible parameters, and
// the import of the host's input channel labels. The host adapter derives
// from it and implements setAutomationValue and the two gesture calls.
//
// Threads and locks: the three channel counts and the environment's sample
// rate are written by the host adapter under the environment's spin lock and
// read under it, each value on its own; the internal channel and group
// counts are fixed when the instance is bound. channelLabelRegion guards
// hostChannelLabels and nests inside the in-channel-names parameter's
// region. beginParamEdit and endParamEdit only read hostIndexMap, which is
// built before the interface base gets the wrapper.
class CAudioWrapper : public CAudioExtParamHostBridge {
public:
    // Host state, settings couplings, window size and program change
    // (CAudioWrapperState.cpp, CAudioWrapperSettings.cpp).
    //
    // Couples one parameter with one text item of an application-data store,
    // both ways: a change of the parameter (by anyone but the coupling) is
    // written to the item, and a write of the item by anyone else (another
    // instance's coupling) is read into the parameter. Each direction marks
    // its own change with the coupling as source, so nothing bounces back.
    // Locks: the parameter's region, inside which the store takes its own.
    class CGlobalParam : public CBridge {
    public:
        class CDataBridge : public CApplicationDataBridge<CGlobalParam> {
        public:
            ~CDataBridge() override { setBridgeBase(nullptr, nullptr); }
            void onEvent(const CBridgeEventData* event) override;
        };

        CGlobalParam() { dataBridge.owner = this; }
        ~CGlobalParam() override;

        // Binds the parameter of that name (an undefined one disables the
        // coupling), reads the stored item into it and follows both sides.
        void attach(CAudioParamCollector* collector, const CString& paramName, CApplicationData* dataStore,
                    const CString& key);
        // The stored text (defaultText when missing) into the parameter, when
        // the element-0 converter reads it.
        void updateParam();
        // The parameter changed: its text is written to the item.
        void onEvent(const CBridgeEventData* event) override;

    private:
        CDataBridge dataBridge;
        CAudioParam* param = nullptr;
        CApplicationData* dataStore = nullptr;
        CString key;
        CString defaultText;
    };

    // Follows one window-size parameter; any change recomputes the size.
    class CWinSizeParamListener : public COwnedBridge<CAudioWrapper> {
    public:
        ~CWinSizeParamListener() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* event) override;
    };

    // Follows the master registry: a program switch, rename or bank load
    // that the wrapper did not cause refreshes the host's program display.
    class CProgramChangeBridge : public COwnedBridge<CAudioWrapper> {
    public:
        explicit CProgramChangeBridge(CAudioWrapper* wrapper) { owner = wrapper; }
        ~CProgramChangeBridge() override { setBridgeBase(nullptr, nullptr); }
        void onEvent(const CBridgeEventData* event) override;
    };

    // The host-state block: an optional header of four zero int32, then the
    // master registry's current program ("aprs", isPreset) or program bank
    // ("abnk") in a compressed chunk.
    [[nodiscard]] unsigned long storePresetData(CBuffer<unsigned char>& buffer, bool isPreset, int withHeader);
    // Reads a block made by storePresetData and applies it to the master
    // registry. Outside input: the whole block is read and checked first,
    // so a damaged or foreign block fails and changes nothing.
    [[nodiscard]] unsigned long loadPresetData(const void* data, int size, bool isPreset, bool hasHeader);

    // Recomputes the editor size from the two window-size parameters and
    // offers a new size to the host; false without window resizing or
    // without both parameters defined, else whether the size stands.
    bool updateWindowSize();
    // Asks the host to resize the editor; this version declines.
    virtual bool setHostWindowSize(int width, int height);
    // Refreshes the host's display of the current program; nothing here.
    virtual void updateProgramDisplay();

protected:
    // Steps of the start-up: the window-size parameters and their listeners
    // (with window resizing on), the four settings couplings, and the
    // program-change bridge (once the registries are enabled).
    void attachWindowSizeListeners();
    void attachGlobalParams();
    void attachProgramChangeBridge();
    // The first steps of the teardown: no bridge of the wrapper hears
    // anything afterwards.
    void detachSettingsBridges();

    CAudioParamRegistry* paramRegistry = nullptr;
    int windowWidth = 0;
    int windowHeight = 0;
    bool useWindowResizing = false;
    CAudioParam* winSizeWidthParam = nullptr;
    CAudioParam* winSizeHeightParam = nullptr;
    CPtrKeeper<CWinSizeParamListener*> winSizeWidthListener;
    CPtrKeeper<CWinSizeParamListener*> winSizeHeightListener;
    CStructArray<CGlobalParam, 8 * sizeof(void*)> globalParams;
    CProgramChangeBridge programChangeBridge{this};
    // End of the host state, couplings, window size and program change.

public:
    static constexpr char InChannelNamesParam[] = "plugin.modMain.io-params.in-channel-names";

    CAudioWrapper();
    ~CAudioWrapper() override;
    CAudioWrapper(const CAudioWrapper&) = delete;
    CAudioWrapper& operator=(const CAudioWrapper&) = delete;

    // Binds the instance tree made from the "plugin" template: its
    // environment, collectors, interface base and host-visible parameters
    // (each gets its position as host index and this wrapper as host
    // bridge, and enters hostIndexMap), then hands itself to the interface
    // base, which from then on performs client messages. Fails without
    // changing the base when a part is missing.
    [[nodiscard]] unsigned long bindInstance(CObject* plugin);

    // Host gestures: the host adapter hears of a (parameter, group, element)
    // that is a host parameter; anything else does nothing.
    void beginParamEdit(CAudioParam* param, int group, int element);
    void endParamEdit(CAudioParam* param, int group, int element);
    virtual void performBeginParamEdit(int hostIndex);
    virtual void performEndParamEdit(int hostIndex);

    // The host's input channel names into "in-channel-names" as one undo
    // record ("Channel label import"); nothing when there are no labels, when
    // they equal the parameter's elements, or when the parameter is not a
    // one-component string.
    void importChannelLabels();
    void setHostChannelLabels(const CStructArray<CString>& labels);

    // Each under the environment's spin lock.
    int readInputChannelCount() const;
    int readOutputChannelCount() const;
    int readSidechainChannelCount() const;
    double readSampleRate() const;
    void setChannelCounts(int inputs, int outputs, int sidechainInputs);

    CAudioEnv* getEnv() const { return env; }
    CAudioInterfaceBase* getInterfaceBase() const { return interfaceBase; }
    CAudioParamCollector* getParamCollector() const { return paramCollector; }

    // "plugin-intchannel-count" and "plugin-group-count": fixed before the
    // instance is bound, read without a lock.
    int intChannelCount = 2;
    int groupCount = 1;

private:
    // The host index of (param, element << 8 | group), or -1.
    int findHostIndex(CAudioParam* param, int group, int element) const;

    CAudioEnv* env = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioInterfaceBase* interfaceBase = nullptr;
    CAudioExtParamList* extParamList = nullptr;
    CMap<CAudioParam*, CMap<int, int>> hostIndexMap;
    int inputChannelCount = 1;
    int outputChannelCount = 1;
    int sidechainChannelCount = 0;
    CSyncObject channelLabelRegion;
    CStructArray<CString> hostChannelLabels;
};

} // namespace tul
