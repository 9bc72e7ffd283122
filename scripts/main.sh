#!/usr/bin/env bash
# Builds the command-line host and the component in Release and runs the
# main job. Arguments go to the host, with relative paths read from the
# caller's folder; the build's output goes to standard error, so that the
# host's standard output is the job's alone (scripts/main.sh info --json |
# python3 -m json.tool).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
(
    cd "$root"
    scripts/install-deps.sh --bench
    cmake --preset release >/dev/null
    cmake --build --preset release --target quellan-host Quellan
) >&2
# Without arguments: the built-in test signal through the plug-in with a
# factory preset.
if (($# == 0)); then
    set -- render --signal sine --seconds 2 --rate 48000 --channels 2 --preset "10 ms" "$root/build/release/quellan-sine.wav"
fi
exec "$root/build/release/Tools/quellan-host" "$@"
