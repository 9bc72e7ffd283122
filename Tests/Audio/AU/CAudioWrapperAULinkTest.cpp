// The effect's editor link end to end: an editor-side tree with a client
// connector that reaches the effect only through the host calls, on the
// editor's timer (a virtual clock here).

#include "EffectHost.h"
#include "LinkComponentSupport.h"
#include "../ParamInstanceSupport.h"

#include "Audio/Params/CAudioParamCollector.h"

namespace tul::test {
namespace {

constexpr char SdelayName[] = "plugin.modMain.modQuellan.sdelay";


// Counts the gesture notifications of one host parameter.
struct CGestureListener {
    CGestureListener(AudioUnit unit, AudioUnitParameterID id)
    {
        EXPECT_EQ(AUEventListenerCreate(&CGestureListener::heard, this, &listener), noErr);
        for (AudioUnitEventType type : {kAudioUnitEvent_BeginParameterChangeGesture,
                                        kAudioUnitEvent_EndParameterChangeGesture}) {
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = {unit, id, kAudioUnitScope_Global, 0};
            EXPECT_EQ(AUEventListenerAddEventType(listener, nullptr, &event), noErr);
        }
    }
    ~CGestureListener() { (void)AUListenerDispose(listener); }
    static void heard(void* user, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue)
    {
        auto& self = *static_cast<CGestureListener*>(user);
        ++(event->mEventType == kAudioUnitEvent_BeginParameterChangeGesture ? self.begins : self.ends);
    }
    AUEventListenerRef listener = nullptr;
    int begins = 0;
    int ends = 0;
};

TEST(CAudioWrapperAULink, AnEditorSeesHostChangesAndItsGesturesReachTheHost)
{
    CVirtualTicks ticks;
    CEffectHost host;
    CLinkEditor editor(host.unit);
    ASSERT_EQ(errorMessage(editor.init()), "");
    CMirrorListener mirror;
    const int listenerId = editor.client->listenParam(CString(SdelayName), &mirror);
    ticks.tick();

    // SDelay0 (host parameter 5) is element 0 of the sample-delay digits.
    ASSERT_EQ(AudioUnitSetParameter(host.unit, 5, kAudioUnitScope_Global, 0, 5.0f / 9.0f, 0), noErr);
    ticks.tick();
    ASSERT_FALSE(mirror.elements.empty());
    EXPECT_EQ(mirror.elements[0], 5.0);

    // The editor changes SDelay1 (host parameter 6) inside an undo record:
    // the gesture begins with the change and ends with the record.
    CGestureListener gestures(host.unit, 6);
    const int undo = editor.client->createUndoData(CString("Edit"), false, -1);
    CAudioParam* sdelay = host.effect().getParamCollector()->getParam(CString(SdelayName));
    editor.client->changeParam(listenerId, CChange(sdelay, 0, 1, {3}).record, undo);
    ticks.tick();
    EXPECT_EQ(gestures.begins, 1);
    EXPECT_EQ(gestures.ends, 0);
    editor.client->submitUndoData(undo, CString());
    ticks.tick();
    EXPECT_EQ(gestures.ends, 1);
    AudioUnitParameterValue value = 0.0f;
    ASSERT_EQ(AudioUnitGetParameter(host.unit, 6, kAudioUnitScope_Global, 0, &value), noErr);
    EXPECT_FLOAT_EQ(value, 3.0f / 9.0f);
}

} // namespace
} // namespace tul::test
