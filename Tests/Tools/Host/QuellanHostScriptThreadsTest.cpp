// A script against the editor while the host's render thread renders noise
// through the same instance and the script sets a parameter from the host:
// drags, wheel steps and waits. Run under ThreadSanitizer too.

#include "HostTestSupport.h"

using namespace hosttest;

TEST(QuellanHostScriptThreads, EditorInputWaitsAndHostCallsWhileTheRenderThreadRuns)
{
    TemporaryFolder folder;
    std::ofstream(folder / "threads.qs") << "drag @time-panel.digit3.knob-base 0 -30 6\n"
                                            "wheel @samples-panel.digit1.knob-base 3\n"
                                            "wait 0.3\n"
                                            "set SDelay2 5\n"
                                            "drag @samples-panel.digit3.knob-base 0 30 6\n"
                                            "wheel @time-panel.digit0.knob-base -2\n"
                                            "wait 0.3\n"
                                            "assert SDelay2 5\n"
                                            "assert SDelay1 3\n"
                                            "assert ADelay3 1\n";
    const HostRun run = runHost({"script", "--signal", "noise", "--block", "256", (folder / "threads.qs").string()},
                                folder);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
}
