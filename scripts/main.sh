#!/usr/bin/env bash
# Builds everything in Release and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake --preset release >/dev/null
cmake --build --preset release
# Without arguments: the built-in test signal through the plug-in with a
# factory preset.
if (($# == 0)); then
    set -- render --signal sine --seconds 2 --rate 48000 --channels 2 --preset "10 ms" build/release/quellan-sine.wav
fi
exec build/release/Tools/quellan-host "$@"
