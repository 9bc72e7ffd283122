#!/usr/bin/env bash
# Runs the README's commands as written in a fresh clone of this repository:
# those of "Quick start" (all but scripts/test.sh with --quick) and those of
# "The command-line host", checks that what the host's examples made is what
# the README says of them, that every page the README and the host's
# reference page link to is there, and then installs the build into a
# temporary prefix and renders with the installed host. It builds the
# release from scratch, so CI leaves it out; run it by hand after changing
# the README, the reference page or the host. What is cloned is the last
# commit.
set -euo pipefail
quick=false
[[ ${1:-} == --quick ]] && quick=true
root=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
# Open to other users: run as root, the host's tests run the clone's host
# as another user too.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/clone"
cd "$work/clone"

# The commands of the README section with this heading: its code blocks,
# runs of lines indented by four spaces after a blank line. An indented line
# that follows text goes on a list item's paragraph, as Markdown reads it.
section_commands() {
    awk -v heading="## $1" '
        $0 == heading { inside = 1; next }
        inside && /^## / { exit }
        inside && /^    / && (previous == "" || block) { block = 1; print substr($0, 5); previous = $0; next }
        { block = 0; previous = $0 }
    ' README.md
}

# Runs the commands as one script from the clone's root, as a reader would
# type them one after the other.
run_commands() {
    local title=$1 commands=$2
    if [[ -z $commands ]]; then
        echo "check-readme: no commands under \"## $title\"" >&2
        exit 1
    fi
    echo "check-readme: the commands of \"$title\":" >&2
    printf '%s\n' "$commands" | sed 's/^/    /' >&2
    (cd "$work/clone" && bash -euo pipefail -c "$commands") >/dev/null
}

quick_start=$(section_commands "Quick start (Debian 12)")
if $quick; then
    quick_start=$(printf '%s\n' "$quick_start" | grep -v '^bash scripts/test.sh$')
fi
run_commands "Quick start (Debian 12)" "$quick_start"
run_commands "The command-line host" "$(section_commands "The command-line host")"

# The relative links of both pages lead to files of the clone.
python3 - <<'PYTHON'
import os, re, sys
for page in ["README.md", "Tools/quellan-host/REFERENCE.md"]:
    for target in re.findall(r"\]\(([^)#]+)\)", open(page).read()):
        if "://" not in target and not os.path.exists(os.path.join(os.path.dirname(page), target)):
            sys.exit(f"check-readme: {page} links to {target}, which is not there")
PYTHON

# What the examples made, as the README describes it: each render's output
# is its input moved earlier by the amount the README states, sample for
# sample, with silence after it to the input's length (the uncompensated
# impulse is moved 10000 samples later instead, and is 10000 frames
# longer), the stream's statistics are its input's, the pictures have the
# editor's sizes at scales 1.0 and 1.25, and the script's impulse comes out
# 10000 samples late before its drag and 9559 after.
echo "check-readme: what the host's examples made" >&2
(cd "$work/clone/demo" && python3 - <<'PYTHON'
import array, json, struct, subprocess, sys

host = "../build/release/Tools/quellan-host"

def sox_info(path, flag):
    return subprocess.run(["sox", "--i", flag, path], check=True, capture_output=True, text=True).stdout.strip()

def expect(what, actual, wanted):
    if actual != wanted:
        sys.exit(f"check-readme: {what} is {actual}, the README says {wanted}")

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])

# The interleaved samples as 32-bit floats, which hold every 16 and 24-bit
# sample and every float exactly, so that samples of any of these formats
# compare exactly; -D keeps sox from dithering them.
def samples(path):
    values = array.array("f")
    values.frombytes(subprocess.run(["sox", "-D", path, "-t", "f32", "-"], check=True,
                                    capture_output=True).stdout)
    return values

def silence(frames, channels):
    return array.array("f", bytes(4 * frames * channels))

def moved_earlier(path, frames):
    channels = int(sox_info(path, "-c"))
    return samples(path)[frames * channels:] + silence(frames, channels)

# The host's test signal itself: Bypass=On passes its input unchanged.
def test_signal(kind, seconds, rate, channels):
    path = f"signal-{kind}.wav"
    subprocess.run([host, "render", "--quiet", "--signal", kind, "--seconds", seconds, "--rate", rate,
                    "--channels", channels, "--param", "Bypass=On", path], check=True)
    return samples(path)

def expect_samples(path, wanted, what):
    actual = samples(path)
    if len(actual) != len(wanted):
        sys.exit(f"check-readme: {path} holds {len(actual)} samples, not the {len(wanted)} of {what}")
    if actual != wanted:
        first = next(i for i in range(len(wanted)) if actual[i] != wanted[i])
        frame = first // int(sox_info(path, "-c"))
        sys.exit(f"check-readme: frame {frame} of {path} is not that of {what}: "
                 f"{actual[first]} where {wanted[first]} is wanted")

def first_peak(path):
    values = samples(path)
    # The frame of the largest sample, whatever the channels.
    return max(range(len(values)), key=lambda i: abs(values[i])) // int(sox_info(path, "-c"))

for output, source, amount in [
    ("early.wav", "take.wav", 8192),              # the factory preset "8192"
    ("early.flac", "take.wav", 500),              # SDelay2, the hundreds' digit, at 5; the others 0
    ("surround.aiff", "surround.wav", 2205),      # ADelay3, tens of milliseconds, at 5: 50 ms at 44.1 kHz
    ("rendered/take.wav", "take.wav", 0),         # the batches set nothing
    ("rendered/surround.wav", "surround.wav", 0),
    ("rendered/flac/take.flac", "take.wav", 0),
]:
    expect_samples(output, moved_earlier(source, amount), f"{source} moved {amount} frames earlier")
# The main job's sine with the preset "10 ms", at 48000 Hz.
sine = test_signal("sine", "2", "48000", "2")
expect_samples("../build/release/quellan-sine.wav", sine[480 * 2:] + silence(480, 2),
               "the sine moved 480 frames earlier")
impulse = test_signal("impulse", "1", "44100", "1")
expect_samples("impulse.wav", silence(10000, 1) + impulse, "the impulse moved 10000 frames later")
stream_statistics = subprocess.run(["sox", "take.wav", "-n", "stat"], check=True, capture_output=True,
                                   text=True).stderr
if open("stat.txt").read() != stream_statistics:
    sys.exit("check-readme: stat.txt, the statistics of the stream's render, are not those of take.wav")
expect("the channels of surround.aiff", sox_info("surround.aiff", "-c"), "6")
expect("the bits of surround.aiff", sox_info("surround.aiff", "-b"), "16")
expect("the size of editor.png", png_size("editor.png"), (440, 340))
expect("the size of editor-125.png", png_size("editor-125.png"), (550, 425))
expect("the keys of info.json", "parameters" in json.load(open("info.json")), True)
expect("the impulse of before.wav", first_peak("before.wav"), 10000)
expect("the impulse of after.wav", first_peak("after.wav"), 9559)
PYTHON
)

echo "check-readme: cmake --install into a temporary prefix, then a render with the installed host" >&2
cmake --install build/release --prefix "$work/prefix" >/dev/null
"$work/prefix/bin/quellan-host" --version
"$work/prefix/bin/quellan-host" render --signal sine --seconds 1 "$work/installed.wav"
echo "check-readme: every command succeeded" >&2
