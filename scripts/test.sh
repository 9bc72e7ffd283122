#!/usr/bin/env bash
# Builds the test suites under AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset test >/dev/null
cmake --build --preset test
# The X11 back-end's tests drive a display of their own: they run apart,
# under Xvfb (a 24-bit screen), and skip where it is missing.
ctest --preset test -E 'X11'
x11_start=$(date +%s%N)
if command -v xvfb-run >/dev/null; then
    xvfb-run -a -s '-screen 0 1280x1024x24 -nolisten tcp -noreset' ctest --preset test -R 'X11'
else
    ctest --preset test -R 'X11'
fi
echo "X11 tests: $(( ($(date +%s%N) - x11_start) / 1000000 )) ms"
