#!/usr/bin/env bash
# The command-line host rendering 10 minutes of stereo 48 kHz audio through
# the plug-in, reading and writing the files included, against sox copying
# the same file (the least any tool that reads and writes it must spend).
# Prints the host's own end line, the median times of 3 runs, the ratio of
# the host to sox and how many times faster than real time the host is.
#
#   bench/host_render.sh [HOST]        (default build/release/Tools/quellan-host)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/release/Tools/quellan-host}
seconds=600
runs=3
[[ -x $host ]] || { echo "no host at $host: build it with cmake --build --preset release" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The input: white noise at half scale, 24-bit, made by sox when it is
# there, else by the host's own test signal (rendered raw).
if command -v sox >/dev/null; then
    sox -n -r 48000 -c 2 -b 24 "$work/in.wav" synth "$seconds" whitenoise vol 0.5
else
    "$host" render --quiet --no-compensate --signal noise --seconds "$seconds" --rate 48000 --channels 2 \
        --format 24 "$work/in.wav"
fi

now() { date +%s.%N; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

host_times=()
for ((run = 0; run < runs; ++run)); do
    start=$(now)
    line=$("$host" render "$work/in.wav" "$work/out.wav")
    host_times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
done
echo "host: $line"
host_time=$(printf '%s\n' "${host_times[@]}" | median)

if command -v sox >/dev/null; then
    sox_times=()
    for ((run = 0; run < runs; ++run)); do
        start=$(now)
        sox "$work/in.wav" "$work/copy.wav"
        sox_times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    done
    sox_time=$(printf '%s\n' "${sox_times[@]}" | median)
else
    sox_time=""
    echo "sox is not installed: no reference (scripts/install-deps.sh --bench installs it)"
fi

printf '\n%-44s %10s %12s\n' "10 min stereo 48 kHz, median of $runs" "seconds" "x real time"
printf '%-44s %10.3f %12.1f\n' "quellan-host render (plug-in, read, write)" "$host_time" \
    "$(awk -v t="$host_time" -v s="$seconds" 'BEGIN { print s / t }')"
if [[ -n $sox_time ]]; then
    printf '%-44s %10.3f %12.1f\n' "sox copy (read, write)" "$sox_time" \
        "$(awk -v t="$sox_time" -v s="$seconds" 'BEGIN { print s / t }')"
    printf '%-44s %10.2f\n' "ratio host / sox" "$(awk -v h="$host_time" -v r="$sox_time" 'BEGIN { print h / r }')"
fi
