#!/usr/bin/env bash
# The command-line host rendering 10 minutes of stereo 48 kHz audio through
# the plug-in at --block 64, 512 and 4096 into a new file, reading and
# writing the files included, over an existing file (which the host syncs
# to the disk before it takes the old file's place), into a pipe
# (`- | cat`), and from the same audio as FLAC into a new WAV, whole, with
# 4 KiB of zeros in its middle (a lost disk block: a damaged frame or two,
# silence in their place), stating no total (as a writer into a pipe
# leaves it) and as ffmpeg writes it into a pipe (its own frames, no
# total), against sox copying the same file the same way (the least any
# tool that reads and writes it must spend; sox writes over an existing
# file in place, without a sync; the damaged FLAC against sox's copy of the
# whole one, which sox does not decode past the damage). Prints the host's
# own end line, the median times of 3 runs, the ratio of the host to sox at
# each block size, over an existing file, into the pipe and from FLAC, how
# many times faster than real time the host is, --block 64 against 512, how
# many times a FLAC render reads its input's bytes (the system's count of
# what the process read, /proc/PID/io), and 200,000 frames of 16 samples of
# silence written back to front against the same frames in order: the
# time, and the memory each frame adds (peak resident, /usr/bin/time).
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
# there, else by the host's own test signal (rendered raw); and as FLAC,
# encoded by sox, else by flac, else by the host.
if command -v sox >/dev/null; then
    sox -n -r 48000 -c 2 -b 24 "$work/in.wav" synth "$seconds" whitenoise vol 0.5
    sox "$work/in.wav" "$work/in.flac"
else
    noise() {
        "$host" render --quiet --no-compensate --signal noise --seconds "$seconds" --rate 48000 --channels 2 \
            --format 24 "$1"
    }
    noise "$work/in.wav"
    if command -v flac >/dev/null; then
        flac -s -o "$work/in.flac" "$work/in.wav"
    else
        noise "$work/in.flac"
    fi
fi

# The FLAC with 4 KiB of zeros halfway through it.
cp "$work/in.flac" "$work/damaged.flac"
dd if=/dev/zero of="$work/damaged.flac" bs=4096 count=1 conv=notrunc status=none \
    seek=$(($(stat -c %s "$work/in.flac") / 8192))
# The FLAC stating no total: the low 36 bits of the 8 bytes from byte 18
# ("fLaC", the block's head, then 10 bytes of STREAMINFO) set to 0.
cp "$work/in.flac" "$work/unstated.flac"
high=$(od -An -tu1 -j21 -N1 "$work/in.flac")
printf "\\$(printf %03o $((high & 0xF0)))\\0\\0\\0\\0" |
    dd of="$work/unstated.flac" bs=1 seek=21 conv=notrunc status=none

# ffmpeg's own encoding of the audio into a pipe, which states no total.
if command -v ffmpeg >/dev/null; then
    ffmpeg -loglevel error -i "$work/in.wav" -c:a flac -f flac - >"$work/ffmpeg.flac"
fi

# 200,000 frames of 16 samples of stereo 16-bit silence numbered by index,
# in order and back to front: each frame a header (sync, block size code 6
# with its size less 1 in a byte, rate code 9 for 44100 Hz, 2 channels of
# 16 bits, its index coded as UTF-8 codes a character, CRC-8), a constant
# subframe of 0 for each channel and the CRC-16; "fLaC" and a STREAMINFO
# before them.
python3 - "$work" <<'PYTHON'
import struct, sys
def crc(data, poly, bits):
    top, mask, value = 1 << (bits - 1), (1 << bits) - 1, 0
    for byte in data:
        value ^= byte << (bits - 8)
        for _ in range(8):
            value = ((value << 1) ^ poly if value & top else value << 1) & mask
    return value
def utf8(number):
    if number < 0x80:
        return bytes([number])
    count = 2
    while number >= 1 << (5 * count + 1):
        count += 1
    tail = [0x80 | (number >> (6 * k) & 0x3F) for k in range(count - 1)]
    return bytes([(0xFF00 >> count & 0xFF) | number >> (6 * (count - 1))] + tail[::-1])
frames, block = 200000, 16
def frame(index):
    header = bytes([0xFF, 0xF8, 0x69, 0x18]) + utf8(index) + bytes([block - 1])
    body = header + bytes([crc(header, 0x07, 8)]) + bytes([0, 0, 0, 0, 0, 0])
    return body + struct.pack('>H', crc(body, 0x8005, 16))
all = [frame(index) for index in range(frames)]
info = struct.pack('>HH', block, block) + bytes(6) + (44100 << 44 | 1 << 41 | 15 << 36 | frames * block).to_bytes(8, 'big') + bytes(16)
head = b'fLaC' + bytes([0x80, 0, 0, 34]) + info
open(sys.argv[1] + '/ordered.flac', 'wb').write(head + b''.join(all))
open(sys.argv[1] + '/backwards.flac', 'wb').write(head + b''.join(reversed(all)))
PYTHON

source bench/host_timing.sh

# The command's standard output through a pipe to a reader.
into_cat() { "$@" | cat >/dev/null; }

blocks=(64 512 4096)
declare -A host_time
for block in "${blocks[@]}"; do
    host_time[$block]=$(median_time_new "$work/out.wav" "$host" render --quiet --block "$block" "$work/in.wav" \
        "$work/out.wav")
done
host_existing_time=$(median_time "$host" render --quiet "$work/in.wav" "$work/out.wav")
host_pipe_time=$(median_time into_cat "$host" render --quiet "$work/in.wav" -)
host_flac_time=$(median_time_new "$work/out.wav" "$host" render --quiet "$work/in.flac" "$work/out.wav")
host_damaged_time=$(median_time_new "$work/out.wav" "$host" render --quiet "$work/damaged.flac" "$work/out.wav")
host_unstated_time=$(median_time_new "$work/out.wav" "$host" render --quiet "$work/unstated.flac" "$work/out.wav")
[[ -f $work/ffmpeg.flac ]] &&
    host_ffmpeg_time=$(median_time_new "$work/out.wav" "$host" render --quiet "$work/ffmpeg.flac" "$work/out.wav")
host_ordered_time=$(median_time_new "$work/out.wav" "$host" render --quiet "$work/ordered.flac" "$work/out.wav")
host_backwards_time=$(median_time_new "$work/out.wav" "$host" render --quiet "$work/backwards.flac" "$work/out.wav")

# The bytes the host reads of a FLAC, as the system counts what it and the
# processes it waited for read, against the file's: the count of the shell
# that runs the host (this function's subshell), not of the script's.
read_times() {
    local shell=$BASHPID before after
    before=$(awk '/^rchar/ { print $2 }' "/proc/$shell/io")
    "$host" render --quiet "$1" "$work/out.wav" >/dev/null
    after=$(awk '/^rchar/ { print $2 }' "/proc/$shell/io")
    awk -v a="$before" -v b="$after" -v s="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", (b - a) / s }'
}
flac_reads=$(read_times "$work/in.flac")
[[ -f $work/ffmpeg.flac ]] && ffmpeg_reads=$(read_times "$work/ffmpeg.flac")

# The peak memory of a render, in KiB, where /usr/bin/time is there.
peak_kib() {
    [[ -x /usr/bin/time ]] || return 0
    /usr/bin/time -f %M "$host" render --quiet "$1" "$work/out.wav" 2>&1 >/dev/null | tail -1
}
ordered_kib=$(peak_kib "$work/ordered.flac")
backwards_kib=$(peak_kib "$work/backwards.flac")
echo "host: $("$host" render "$work/in.wav" "$work/out.wav" | head -1)"

if command -v sox >/dev/null; then
    sox_time=$(median_time_new "$work/copy.wav" sox "$work/in.wav" "$work/copy.wav")
    sox_existing_time=$(median_time sox "$work/in.wav" "$work/copy.wav")
    sox_pipe_time=$(median_time into_cat sox "$work/in.wav" -t wav -)
    sox_flac_time=$(median_time_new "$work/copy.wav" sox "$work/in.flac" "$work/copy.wav")
    sox_unstated_time=$(median_time_new "$work/copy.wav" sox "$work/unstated.flac" "$work/copy.wav")
    [[ -f $work/ffmpeg.flac ]] &&
        sox_ffmpeg_time=$(median_time_new "$work/copy.wav" sox "$work/ffmpeg.flac" "$work/copy.wav")
else
    sox_time=""
    echo "sox is not installed: no reference (scripts/install-deps.sh --bench installs it)"
fi

printf '\n%-44s %10s %12s %10s\n' "10 min stereo 48 kHz, median of $runs" "seconds" "x real time" "host/sox"
# A row: its name, its time, and the reference time when there is one.
row() {
    local against=-
    [[ -n ${3:-} ]] && against=$(ratio "$2" "$3")
    printf '%-44s %10.3f %12.1f %10s\n' "$1" "$2" "$(awk -v t="$2" -v s="$seconds" 'BEGIN { print s / t }')" "$against"
}
for block in "${blocks[@]}"; do
    row "quellan-host render --block $block (new file)" "${host_time[$block]}" "$sox_time"
done
row "quellan-host render over an existing file" "$host_existing_time" "${sox_existing_time:-}"
row "quellan-host render - | cat" "$host_pipe_time" "${sox_pipe_time:-}"
row "quellan-host render in.flac out.wav" "$host_flac_time" "${sox_flac_time:-}"
row "quellan-host render damaged.flac out.wav" "$host_damaged_time" "${sox_flac_time:-}"
row "quellan-host render unstated.flac out.wav" "$host_unstated_time" "${sox_unstated_time:-}"
[[ -n ${host_ffmpeg_time:-} ]] &&
    row "quellan-host render ffmpeg.flac out.wav" "$host_ffmpeg_time" "${sox_ffmpeg_time:-}"
if [[ -n $sox_time ]]; then
    row "sox copy (read, write a new file)" "$sox_time"
    row "sox copy over an existing file" "$sox_existing_time"
    row "sox copy -t wav - | cat" "$sox_pipe_time"
    row "sox in.flac out.wav" "$sox_flac_time"
    row "sox unstated.flac out.wav" "$sox_unstated_time"
    [[ -n ${sox_ffmpeg_time:-} ]] && row "sox ffmpeg.flac out.wav" "$sox_ffmpeg_time"
fi
printf '%-44s %10.2f\n' "--block 64 / --block 512" "$(ratio "${host_time[64]}" "${host_time[512]}")"
printf '%-44s %10s\n' "in.flac: input read (times its bytes)" "$flac_reads"
[[ -n ${ffmpeg_reads:-} ]] && printf '%-44s %10s\n' "ffmpeg.flac: input read (times its bytes)" "$ffmpeg_reads"
printf '%-44s %10.2f\n' "200,000 frames back to front / in order" "$(ratio "$host_backwards_time" "$host_ordered_time")"
[[ -n $backwards_kib ]] &&
    printf '%-44s %10.0f\n' "  bytes each frame back to front adds" \
        "$(awk -v b="$backwards_kib" -v o="$ordered_kib" 'BEGIN { print (b - o) * 1024 / 200000 }')"
echo "(goals: host/sox at most 1.2 into a new file at --block 512, 1.1 into the pipe, 0.8 from flac's"
echo " FLAC and 1.1 from ffmpeg's, whole, and 1.0 damaged or stating no total; --block 64 at most"
echo " 1.5 x --block 512; a FLAC's input read at most 1.3 times; frames back to front near the"
echo " time of frames in order, a few tens of bytes each)"
