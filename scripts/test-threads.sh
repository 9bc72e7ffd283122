#!/usr/bin/env bash
# Builds the suites under ThreadSanitizer, with clang (the tsan preset), and
# runs the tests whose code is shared between threads (allocator, log, bridges,
# threads, event dispatch, application data, the event queue, the lock layer,
# the parameter changes handed from host threads to the render thread, the
# render guard of the unit stand-in (a render inside a render of the same unit,
# two units rebuilt from each other's render, listener or render, of one
# component library or two, two format sets whose listeners reset each other's
# unit, the notices a rebuild holds back), the registries' programs and
# names, the visualization collector, the modules' seed counter and the
# published latency, the editor link's queue and its property transport, an
# instance driven by host, editor, main and render threads at once, host calls
# that reset, re-initialise or bypass an instance while it renders, the
# editor's event bridge and keyboard hook, the window system, editors of an
# instance that other threads render and automate, the command-line host's
# renders on several threads and its script against an editor while its render
# thread runs, and the editor's visualization exchange fed by a render thread,
# the preset manager's shared banks stored from another thread, and the default
# preset written from another thread).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The files that hold those tests; the others are not compiled here.
files='CMemoryBlockPoolAllocatorTest|CErrorCodeInfoTest|CConsoleWindowTest|CBridgeTest|CThreadTest|CNotifyServerTest|CObjectEventsTest|CApplicationDataTest|CSharedAttributeTest|CTimerTest|CEventQueueTest|CSyncTest|AUSDKTest|CWindowSystemTest|CAudioEventListTest|CAudioParamThreadsTest|CAudioParamCollectorTest|CAudioExtParamTest|CAudioParamRegistryTest|CAudioVizThreadsTest|CModThreadsTest|CAudioInterfaceTest|CAudioInterfaceBaseTest|CAudioInterfaceAUThreadsTest|CAudioWrapperAUThreadsTest|CAudioWrapperThreadsTest|CUIEventBridgeTest|CKeyboardHookTest|CWindowTest|CAudioWrapperAUViewThreadsTest|QuellanHostThreadsTest|CVizExchangeThreadsTest|CPresetManagerThreadsTest|CPluginControlThreadsTest|QuellanHostScriptThreadsTest'
cmake --preset tsan -DQUELLAN_TEST_FILES="$files" >/dev/null
cmake --build --preset tsan --target core_tests platform_tests audio_tests ui_tests host_tests au_view_tests
# As many tests at once as the machine has cores, as in scripts/test.sh.
ctest --preset tsan -j "$(nproc)" -R '^(CMemoryBlockPoolAllocator|CConsole|CBridge|CThread|CNotifyServer|CObjectEvents|CApplicationData|CSharedAttribute|CTimer|CEventQueue|CSpinLock|CSyncObject|CSyncKeeper|CEventFlags|AUSDK.ARenderDuringAResetGivesSilenceAtOnce|AUSDK.ARenderInsideARenderOfTheSameUnitIsSilent|AUSDK.TwoUnitsRebuiltFromEachOthersRender|AUSDK.TwoFormatSetsWhoseListenersResetEachOthersUnit|AUSDK.ARebuildFromInsideARenderIsRefused|AUSDK.ARebuildsNoticesReachTheHost|CAudioEventList|CAudioParamThreads|CAudioParamCollector|CAudioExtParam|CAudioParamRegistry|CAudioVizThreads|CModThreads|CAudioInterfaceDrainTest|CAudioInterfaceThreads|CAudioInterfaceAUThreads|CAudioWrapperAUThreads|CAudioWrapperThreads|CUIEventBridge|CKeyboardHook|CWindowSystem|CWindowLifecycleTest.ABridgeOfAnotherThreadFailsInit|CAudioWrapperAUViewTest.TwoEditorsOpenDragAndCloseWhileOtherThreads|QuellanHostThreads|CVizExchangeThreads|CPresetManagerThreads|CPluginControlThreads|QuellanHostScriptThreads)'
