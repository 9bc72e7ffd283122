#!/usr/bin/env bash
# The command-line host rendering 10 minutes of stereo 48 kHz audio through
# the plug-in at --block 64, 512 and 4096, reading and writing the files
# included, against sox copying the same file (the least any tool that reads
# and writes it must spend). Prints the host's own end line, the median
# times of 3 runs, the ratio of the host to sox at each block size, how many
# times faster than real time the host is, and --block 64 against 512.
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

# The median of `runs` timings of a command, in seconds.
median_time() {
    local times=() start
    for ((run = 0; run < runs; ++run)); do
        start=$(now)
        "$@" >/dev/null
        times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    done
    printf '%s\n' "${times[@]}" | median
}

blocks=(64 512 4096)
declare -A host_time
for block in "${blocks[@]}"; do
    host_time[$block]=$(median_time "$host" render --quiet --block "$block" "$work/in.wav" "$work/out.wav")
done
echo "host: $("$host" render "$work/in.wav" "$work/out.wav" | head -1)"

if command -v sox >/dev/null; then
    sox_time=$(median_time sox "$work/in.wav" "$work/copy.wav")
else
    sox_time=""
    echo "sox is not installed: no reference (scripts/install-deps.sh --bench installs it)"
fi

printf '\n%-44s %10s %12s %10s\n' "10 min stereo 48 kHz, median of $runs" "seconds" "x real time" "host/sox"
for block in "${blocks[@]}"; do
    ratio=-
    [[ -n $sox_time ]] && ratio=$(awk -v h="${host_time[$block]}" -v r="$sox_time" 'BEGIN { printf "%.2f", h / r }')
    printf '%-44s %10.3f %12.1f %10s\n' "quellan-host render --block $block" "${host_time[$block]}" \
        "$(awk -v t="${host_time[$block]}" -v s="$seconds" 'BEGIN { print s / t }')" "$ratio"
done
if [[ -n $sox_time ]]; then
    printf '%-44s %10.3f %12.1f\n' "sox copy (read, write)" "$sox_time" \
        "$(awk -v t="$sox_time" -v s="$seconds" 'BEGIN { print s / t }')"
fi
printf '%-44s %10.2f\n' "--block 64 / --block 512" \
    "$(awk -v a="${host_time[64]}" -v b="${host_time[512]}" 'BEGIN { print a / b }')"
echo "(goals: host/sox at most 1.5 at --block 512; --block 64 at most 1.5 x --block 512)"
