#pragma once

#include "Audio/CAudioExtParamHostBridge.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CString.h"
#include "Platform/Sync/CSyncObject.h"

namespace tul {

class CAudioEnv;
class CAudioExtParamList;
class CAudioInterfaceBase;
class CAudioParam;
class CAudioParamCollector;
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
