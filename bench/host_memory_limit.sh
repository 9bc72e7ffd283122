#!/usr/bin/env bash
# The command-line host's batch under a limit of memory, as a batch system
# sets it (ulimit -v, before the host starts), against the same batch
# without one, in the same run: 8 FLACs of 20 s of stereo 44.1 kHz, each
# with 200 Vorbis comment fields, a picture of 120 KiB and a cue sheet,
# rendered into FLAC with --jobs 8 (where each job's thread asked the C
# library for a heap arena of its own, which the limit refused at each of
# its allocations); the same audio as WAV into WAV; and the time from a
# SIGTERM, half a second into a batch of 48 such FLACs, to the host's end.
# Every run has two CPUs: the limit leaves room for two or three jobs' stacks
# and heaps where eight run without it, and on more CPUs the ratio would
# count the jobs that the limit leaves no room for, not what it costs them.
# Prints the median times of 5 runs and the ratios limited / unlimited,
# having checked that the limited batches wrote every output, the same
# bytes as without the limit.
#
#   bench/host_memory_limit.sh [HOST]     (default build/release/Tools/quellan-host)
#   QUELLAN_BENCH_LIMIT_KIB=N             the limit in ulimit -v's KiB (default 50000)
set -euo pipefail
cd "$(dirname "$0")/.."
host=${1:-build/release/Tools/quellan-host}
limit=${QUELLAN_BENCH_LIMIT_KIB:-50000}
runs=5
[[ -x $host ]] || { echo "no host at $host: build it with cmake --build --preset release" >&2; exit 1; }
for tool in sox metaflac; do
    command -v $tool >/dev/null || { echo "$tool is not installed (scripts/install-deps.sh --bench)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source bench/host_timing.sh

# The inputs: a sine of its own pitch in each file, as WAV and as FLAC with
# the metadata that a ripped and tagged album carries.
head -c $((120 * 1024)) /dev/urandom >"$work/picture.bin"
printf 'FILE "take.wav" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n' \
    >"$work/take.cue"
seq 1 200 | sed 's/.*/FIELD&=the value of field & of the take/' >"$work/fields.txt"
mkdir "$work/wav" "$work/flac" "$work/many"
for ((file = 0; file < 8; ++file)); do
    sox -n -r 44100 -c 2 -b 16 "$work/wav/in$file.wav" synth 20 sine $((300 + 50 * file)) vol 0.5
    sox "$work/wav/in$file.wav" "$work/flac/in$file.flac"
    metaflac --import-tags-from="$work/fields.txt" --import-cuesheet-from="$work/take.cue" \
        --import-picture-from="3|image/png||300x300x24|$work/picture.bin" "$work/flac/in$file.flac"
done
for ((file = 0; file < 48; ++file)); do
    ln -s "$work/flac/in$((file % 8)).flac" "$work/many/in$file.flac"
done

# Runs the program after it on two CPUs (the first two the script may run
# on), and under the limit, in the process it starts as (whose signals
# reach the program).
cpus=$(python3 -c 'import os; print(",".join(str(cpu) for cpu in sorted(os.sched_getaffinity(0))[:2]))')
unlimited=(taskset -c "$cpus")
limited=(taskset -c "$cpus" sh -c 'ulimit -v "$0" && exec "$@"' "$limit")

# The batches, each followed by the folder to render into.
flac_batch=("$host" render --quiet --jobs 8 --out-format flac "$work/flac"/* --out-dir)
wav_batch=("$host" render --quiet --jobs 8 --out-format wav "$work/wav"/* --out-dir)

# The seconds from a SIGTERM half a second into the batch of many FLACs to
# the host's end, the host run by the command given (`unlimited` or
# `limited`); the median of `runs`.
stop_time() {
    local times=() pid start
    for ((run = 0; run < runs; ++run)); do
        rm -rf "$work/stopped"
        "$@" "$host" render --quiet --jobs 8 --out-format flac "$work/many"/* --out-dir "$work/stopped" 2>/dev/null &
        pid=$!
        sleep 0.5
        start=$(now)
        kill -TERM "$pid"
        wait "$pid" || true
        times+=("$(awk -v a="$start" -v b="$(now)" 'BEGIN { print b - a }')")
    done
    printf '%s\n' "${times[@]}" | median
}

# Checks that the limited batch wrote what the unlimited one did.
same_outputs() {
    local output
    for output in "$1"/*; do
        cmp -s "$output" "$2/${output##*/}" || { echo "the limited batch's ${output##*/} differs or is missing" >&2; exit 1; }
    done
}

"${unlimited[@]}" "${flac_batch[@]}" "$work/flac-out"
"${limited[@]}" "${flac_batch[@]}" "$work/flac-limited" ||
    { echo "the FLAC batch fails under ulimit -v $limit: set QUELLAN_BENCH_LIMIT_KIB higher" >&2; exit 1; }
same_outputs "$work/flac-out" "$work/flac-limited"
"${unlimited[@]}" "${wav_batch[@]}" "$work/wav-out"
"${limited[@]}" "${wav_batch[@]}" "$work/wav-limited" ||
    { echo "the WAV batch fails under ulimit -v $limit: set QUELLAN_BENCH_LIMIT_KIB higher" >&2; exit 1; }
same_outputs "$work/wav-out" "$work/wav-limited"

flac_time=$(median_time_new "$work/flac-out" "${unlimited[@]}" "${flac_batch[@]}" "$work/flac-out")
flac_limited_time=$(median_time_new "$work/flac-limited" "${limited[@]}" "${flac_batch[@]}" "$work/flac-limited")
wav_time=$(median_time_new "$work/wav-out" "${unlimited[@]}" "${wav_batch[@]}" "$work/wav-out")
wav_limited_time=$(median_time_new "$work/wav-limited" "${limited[@]}" "${wav_batch[@]}" "$work/wav-limited")
stop=$(stop_time "${unlimited[@]}")
stop_limited=$(stop_time "${limited[@]}")

printf '\n%-52s %10s %10s %10s\n' "median of $runs on 2 CPUs, ulimit -v $limit" "unlimited" "limited" "ratio"
row() { printf '%-52s %10.3f %10.3f %10s\n' "$1" "$2" "$3" "$(ratio "$3" "$2")"; }
row "8 FLACs (200 fields, picture, cue sheet) into FLAC" "$flac_time" "$flac_limited_time"
row "8 WAVs into WAV" "$wav_time" "$wav_limited_time"
row "SIGTERM to end, 48 FLACs into FLAC" "$stop" "$stop_limited"
echo "(goals: a limited batch at most 2 x its unlimited time; a stop under the limit as prompt as without)"
