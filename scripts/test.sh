#!/usr/bin/env bash
# Builds the test tree with clang (the test preset: the suites, and the fuzz
# targets that scripts/test-fuzz.sh runs) under AddressSanitizer and
# UndefinedBehaviorSanitizer
# and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# The kernels are compiled once more at -O0 (QUELLAN_KERNELS_O0), as a plain or
# Debug build compiles them.
cmake --preset test -DQUELLAN_KERNELS_O0=ON >/dev/null
cmake --build --preset test
# As many tests at once as the machine has cores: beside more others a test
# only takes longer, and on a loaded two-core machine the longest suite ran
# into its timeout.
jobs=$(nproc)
# The X11 back-end's tests drive a display of their own: they run apart,
# under Xvfb (a 24-bit screen), and skip where it is missing.
ctest --preset test -j "$jobs" -E '^CX11'
x11_start=$(date +%s%N)
if command -v xvfb-run >/dev/null; then
    # The screen's pixels in a file, where a test looks for the cursor.
    x11_screen=$(mktemp -d)
    QUELLAN_XVFB_SCREEN=$x11_screen/Xvfb_screen0 \
        xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset -fbdir $x11_screen" ctest --preset test -j "$jobs" -R '^CX11'
    rm -rf "$x11_screen"
else
    ctest --preset test -j "$jobs" -R '^CX11'
fi
echo "X11 tests: $(( ($(date +%s%N) - x11_start) / 1000000 )) ms"
