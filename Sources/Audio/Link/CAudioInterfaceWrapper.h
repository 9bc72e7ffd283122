#pragma once

namespace tul {

class CAudioParam;

// What the editor link asks of the plug-in instance it serves, implemented
// by the plug-in wrapper: the channel layout and sample rate that editors
// are told, the host gestures of their edits and the import of the host's
// channel names. The interface base holds it from setWrapper on and never
// owns it.
//
// Threads: the counts and the rate may be read on any thread (the readers
// take the instance's own lock); the gesture and import operations run on
// the thread of the editor's request, inside the interface base's lock.
class CAudioInterfaceWrapper {
public:
    // The internal channel count of the project (1 to 32), fixed at start-up.
    virtual int getIntChannelCount() const = 0;
    // The channel-group count of the project (1 to 8), fixed at start-up.
    virtual int getGroupCount() const = 0;
    // The host's input channels (main and sidechain together).
    virtual int readInputChannelCount() const = 0;
    // The host's output channels.
    virtual int readOutputChannelCount() const = 0;
    // The sidechain channels among the input channels.
    virtual int readSidechainChannelCount() const = 0;
    // The sample rate in Hz.
    virtual double readSampleRate() const = 0;
    // Tells the host that a gesture on that element begins; nothing for an
    // element that is no host parameter.
    virtual void beginParamEdit(CAudioParam* param, int group, int element) = 0;
    // Tells the host that the gesture on that element ends.
    virtual void endParamEdit(CAudioParam* param, int group, int element) = 0;
    // Imports the host's input channel names into the instance.
    virtual void importChannelLabels() = 0;

protected:
    ~CAudioInterfaceWrapper() = default;
};

} // namespace tul
