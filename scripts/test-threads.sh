#!/usr/bin/env bash
# Builds the whole tree under ThreadSanitizer with g++ (the tsan preset: every
# product, tool, test and benchmark source, the DSP kernels once more at -O0,
# the command-line host's code at the release's -O2, warnings as errors; the
# fuzz targets are clang's alone) and runs there the suites of the
# command-line host (but for its signal at any moment of its start), of the
# component, of the product's road (but for its contact sheet) and of the
# build's tools, which run them as g++ builds them (the resource embedder's
# round trip compiles its output with g++), and the tests whose code is
# shared between threads (allocator, log, bridges, threads, event dispatch,
# application data, the event queue, the lock layer, the parameter changes
# handed from host threads to the render thread, the render guard of the unit
# stand-in (a render inside a render of the same unit, two units rebuilt from
# each other's render, listener or render, of one component library or two,
# two format sets whose listeners reset each other's unit, the notices a
# rebuild holds back), the unit's property listeners removed while other
# threads call them, the registries' programs and names, the visualization
# collector, the modules' seed counter and the published latency, the editor
# link's queue and its property transport, an instance driven by host,
# editor, main and render threads at once, host calls that reset,
# re-initialise or bypass an instance while it renders, the editor's event
# bridge and keyboard hook, the window system, editors of an instance that
# other threads render and automate, the command-line host's renders on
# several threads and its script against an editor while its render thread
# runs, and the editor's visualization exchange fed by a render thread, the
# preset manager's shared banks stored from another thread, and the default
# preset written from another thread).
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmarks' references, so that their comparisons compile too.
scripts/install-deps.sh --bench
cmake --preset tsan >/dev/null
cmake --build --preset tsan

# The thread tests: the beginnings of their CTest names, a suite or a suite's
# test, one a line. A new thread test whose suite is not here adds a line.
thread_tests=(
    CMemoryBlockPoolAllocator
    CConsole
    CBridge
    CThread
    CNotifyServer
    CObjectEvents
    CApplicationData
    CSharedAttribute
    CTimer
    CEventQueue
    CSpinLock
    CSyncObject
    CSyncKeeper
    CEventFlags
    AUSDK.ARenderDuringAResetGivesSilenceAtOnce
    AUSDK.ARenderInsideARenderOfTheSameUnitIsSilent
    AUSDK.TwoUnitsRebuiltFromEachOthersRender
    AUSDK.TwoFormatSetsWhoseListenersResetEachOthersUnit
    AUSDK.ARebuildFromInsideARenderIsRefused
    AUSDK.ARebuildsNoticesReachTheHost
    AUSDK.ARemovalOnAnotherThreadReturnsOnce
    AUSDK.ADisposeOnAnotherThreadReturnsOnce
    AUSDK.TwoListenersRemovingEachOther
    CAudioEventList
    CAudioParamThreads
    CAudioParamCollector
    CAudioExtParam
    CAudioParamRegistry
    CAudioVizThreads
    CModThreads
    CAudioInterfaceDrainTest
    CAudioInterfaceThreads
    CAudioInterfaceAUThreads
    CAudioWrapperAUThreads
    CAudioWrapperThreads
    CUIEventBridge
    CKeyboardHook
    CWindowSystem
    CWindowLifecycleTest.ABridgeOfAnotherThreadFailsInit
    CAudioWrapperAUViewTest.TwoEditorsOpenDragAndCloseWhileOtherThreads
    QuellanHostThreads
    CVizExchangeThreads
    CPresetManagerThreads
    CPluginControlThreads
    QuellanHostScriptThreads
)
# Left out, each run in the test tree instead:
# - the road suite's contact sheet, a picture looked at, not compared, for
#   which 70 editors are opened (fourteen windows in five schemes). Under
#   ThreadSanitizer it runs some 40 to 60 s alone, and on a clean clone on
#   two cores (pinned, of a shared machine) it adds some 25 s to the suite's
#   run, about half the some 55 s that the rest of the suite takes. The
#   suite's description tests open and draw the editor's windows in every
#   scheme at three scales.
# - the host's test of a signal that comes at any moment of its start. The
#   runtime holds a signal that comes outside a blocking call until the
#   thread's next intercepted call, and this toolchain's at times never runs
#   the handler of one that comes as the host enters its wait for input: the
#   kernel delivers it, the handler is not called and the host waits on (one
#   run in five on two cores). One that comes while the runtime starts leaves
#   the runtime's own file in TMPDIR. The signal tests that stop the host in a
#   wait or a render run here.
left_out=(ProductContactSheet QuellanHostThreads.OneSignalEndsAWaitForInputWheneverItComes)
# A line that selects no test (a renamed suite or test) stops the run, so
# that the selection never shrinks unseen; so does a left-out name that no
# test has, which would leave nothing out.
names=$(ctest --preset tsan -N | sed -n 's/^ *Test *#[0-9]*: //p')
unmatched=0
for start in "${thread_tests[@]}" "${left_out[@]}"; do
    if ! grep -q "^$start" <<<"$names"; then
        echo "test-threads: no test's name starts with $start" >&2
        unmatched=1
    fi
done
((unmatched == 0)) || exit 1

# The suites of the host, the component, the road and the tools, whole, the
# longest first, then the thread tests of the other binaries; as many tests
# at once as the machine has cores, as in scripts/test.sh.
whole='^(host_tests|component_tests|product_road_tests|tools_tests)$'
ctest --preset tsan -j "$(nproc)" -L "$whole" -E "^($(IFS='|'; echo "${left_out[*]}"))"
ctest --preset tsan -j "$(nproc)" -LE "$whole" -R "^($(IFS='|'; echo "${thread_tests[*]}"))"
