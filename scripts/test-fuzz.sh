#!/usr/bin/env bash
# Links the libFuzzer targets of Tests/Fuzz in the test tree (clang, under
# AddressSanitizer and UndefinedBehaviorSanitizer, the libraries they read
# with coverage feedback; scripts/test.sh builds and runs the rest of it) with
# the tools that make their seeds, writes the targets' seeds to
# build/test/seeds/<target> and runs each target once over its seeds: a check
# that no target fails on its own seeds, not a fuzzing session. A session
# then starts from those seeds, e.g.
#   build/test/Tests/Fuzz/data_set_reader_fuzz -max_total_time=180 build/test/seeds/data_set_reader_fuzz
# Then it runs the host suite's FLAC frame orders over more cases than the
# suite does.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset test >/dev/null

build=build/test
tools=$build/Tools
seeds=$build/seeds
# The fuzz targets: the programs that Tests/Fuzz/CMakeLists.txt declares, each
# listed with its sources. Every *Fuzz.cpp of Tests/Fuzz must be the source of
# one, so that none is left out, and an empty list passes nothing.
declared=$build/Tests/Fuzz/fuzz-targets.txt
targets=$(cut -d' ' -f1 $declared | sort -u)
if [[ -z $targets ]]; then
    echo "test-fuzz: Tests/Fuzz/CMakeLists.txt declares no fuzz programs" >&2
    exit 1
fi
undeclared=0
for source in Tests/Fuzz/*Fuzz.cpp; do
    if ! cut -d' ' -f2 $declared | grep -qxF "$(basename $source)"; then
        echo "test-fuzz: $source is the source of no program that Tests/Fuzz/CMakeLists.txt declares" >&2
        undeclared=1
    fi
done
((undeclared == 0)) || exit 1
cmake --build --preset test --target $targets quellan-xml-compiler quellan-bank-generator quellan-gfx-compiler \
    quellan-host Quellan

rm -rf $seeds
for target in $targets; do
    mkdir -p $seeds/$target
done

# Compiled descriptions: the loader's fixture and the product's own.
for source in Tests/Core/fixtures/Loader.xml Data/SharedData.xml Data/UserInterface.xml; do
    $tools/quellan-xml-compiler $source $seeds/description_loader_fuzz/$(basename $source .xml).bin
done

# The factory bank, and its record unpacked: after the chunk's 12 header
# bytes comes a zlib stream.
$tools/quellan-bank-generator Data/FactoryROM.xml $seeds/preset_records_fuzz/FactoryROM.cbf
python3 -c 'import sys, zlib; d = open(sys.argv[1], "rb").read(); open(sys.argv[2], "wb").write(zlib.decompress(d[12:]))' \
    $seeds/preset_records_fuzz/FactoryROM.cbf $seeds/preset_records_fuzz/FactoryROM.record

# Compiled graphics sets behind the byte that picks their reader: 1 image
# sets, 2 fonts, 3 brush sets (palettes, 0, need no seeds). The output's
# name picks the face of a font source.
mkdir -p $seeds/gfx
gfx_seed() {
    local selector=$1 source=$2 name=$3
    $tools/quellan-gfx-compiler $source $seeds/gfx/$name >/dev/null
    (printf "\\$selector"; cat $seeds/gfx/$name) > $seeds/data_set_reader_fuzz/$name
}
gfx_seed 001 Gfx/Imagesets/close.xml close.is
gfx_seed 001 Gfx/Imagesets/checkbox.xml checkbox.is
gfx_seed 002 Gfx/Fonts/fonts.xml small.fnt
gfx_seed 003 Gfx/Brushes/brushes.xml brushes.bs

# The host's example scripts.
cp Tools/quellan-host/examples/*.qs $seeds/script_parse_fuzz/
# Scripts whose words the lines show escaped and cut: a byte order mark
# inside the text (as `cat a.qs b.qs` puts it), a zero-width space, a
# no-break space, a right-to-left override, a tag character, a control
# character, bytes that are no UTF-8, a word longer than a line shows.
printf 'wait 0.1\n\xef\xbb\xbfmove 1 2\nmo\xe2\x80\x8bve 1 2\nset\xc2\xa0a 1\n\xe2\x80\xaeset a 1\n' \
    > $seeds/script_parse_fuzz/unseen-characters.qs
printf 'snapshot o\xf3\xa0\x80\x81.png\nkey \x1b[31m\nassert a \xff\xfe\n' > $seeds/script_parse_fuzz/escaped-bytes.qs
python3 -c 'print("preset " + "x" * 1000); print("render " + "y" * 1000 + ".wav 1")' \
    > $seeds/script_parse_fuzz/long-words.qs

# A short sine in each format whose header the host reads, and in 16-bit
# FLAC, rendered by the host through the plug-in.
for format in wav aif rf64 w64; do
    $tools/quellan-host render --quiet --signal sine --seconds 0.01 --channels 1 $seeds/audio_header_fuzz/sine.$format
done
$tools/quellan-host render --quiet --signal sine --seconds 0.01 --channels 1 --format 16 \
    $seeds/audio_header_fuzz/sine.flac
# What follows a WAV's samples: an INFO list whose odd title has no pad
# byte after it (as taggers write it) past the form's stated size and
# inside it, two files one after the other, and an ID3v1 tag of a short
# title.
audio=$seeds/audio_header_fuzz
unpadded_list='LIST\x21\x00\x00\x00INFOINAM\x05\x00\x00\x00TitleICMT\x08\x00\x00\x00comment\x00\x00'
(cat $audio/sine.wav; printf "$unpadded_list") > $audio/unpadded-list-past-the-form.wav
# The same with its RIFF size counting the list.
python3 -c 'import sys, struct; d = open(sys.argv[1], "rb").read()
open(sys.argv[2], "wb").write(d[:4] + struct.pack("<I", len(d) - 8) + d[8:])' \
    $audio/unpadded-list-past-the-form.wav $audio/unpadded-list-inside-the-form.wav
cat $audio/sine.wav $audio/sine.wav > $audio/two-files.wav
cat $audio/sine.aif $audio/sine.aif > $audio/two-files.aif
(cat $audio/sine.wav; printf 'TAGHi'; head -c 123 /dev/zero) > $audio/id3v1-tag.wav
# Lists that libsndfile, shown them, would go round for ever in or take for
# the samples (a wavl list whose first entry's ID reads as the size
# 0xFFFFFFF8, before the samples and after them; a wavl list holding a data
# entry; a list of type data), what a tagger appends and counts in the
# form's size (an ID3v1 tag, a second RF64), an RF64's cue point and label,
# and a WAV of no frames whose INFO list, its last entry passing its end,
# follows a stale RIFF size of 36. Each RIFF size, an RF64's in its ds64
# chunk, counts what is put in.
python3 - $audio <<'EOF'
import struct, sys
folder = sys.argv[1]
def read(name): return open(f'{folder}/{name}', 'rb').read()
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def chunk(tag, body): return tag + struct.pack('<I', len(body)) + body + b'\0' * (len(body) % 2)
def counted(form):
    if form[:4] == b'RF64':
        return form[:20] + struct.pack('<Q', len(form) - 8) + form[28:]
    return form[:4] + struct.pack('<I', len(form) - 8) + form[8:]
def around_samples(form, before=b'', after=b''):
    at = form.index(b'data')
    return counted(form[:at] + before + form[at:] + after)
wav, rf64 = read('sine.wav'), read('sine.rf64')
wavl = chunk(b'LIST', b'wavl' + struct.pack('<I', 0xFFFFFFF8) + b'12345678')
write('wavl-list-before-the-samples.wav', around_samples(wav, before=wavl))
write('wavl-list-after-the-samples.wav', around_samples(wav, after=wavl))
write('wavl-list-holding-data.wav',
      around_samples(wav, before=chunk(b'LIST', b'wavl' + chunk(b'slnt', bytes(4)) + chunk(b'data', bytes(8)))))
write('list-of-type-data.wav', around_samples(wav, before=chunk(b'LIST', b'data' + chunk(b'INAM', b'take'))))
write('id3v1-tag-counted.wav', counted(wav + b'TAGHi'.ljust(128, b'\0')))
write('two-files-counted.rf64', counted(rf64 + rf64))
cue = chunk(b'cue ', struct.pack('<II', 1, 1) + struct.pack('<I', 10) + b'data' + struct.pack('<III', 0, 0, 10))
label = chunk(b'LIST', b'adtl' + chunk(b'labl', struct.pack('<I', 1) + b'Slate\0'))
write('cue-point.rf64', around_samples(rf64, after=cue + label))
mono = struct.pack('<HHIIHH', 1, 1, 44100, 88200, 2, 16)
info = chunk(b'LIST', b'INFO' + chunk(b'INAM', b'take') + b'ISRC' + struct.pack('<I', 9) + b'abcdefgh')
write('no-frames-stale-size.wav', b'RIFF' + struct.pack('<I', 36) + b'WAVE' + chunk(b'fmt ', mono) +
      chunk(b'data', b'') + info)
# A PEAK chunk of another size than its channels' peaks, before the samples
# and after them.
peak = chunk(b'PEAK', struct.pack('<II', 1, 0) + bytes(16))
write('peak-of-another-size-before-the-samples.wav', around_samples(wav, before=peak))
write('peak-of-another-size-after-the-samples.wav', around_samples(wav, after=peak))
# An RF64 of 1001 bytes of 8-bit samples and a bext chunk after them, past
# the pad byte.
rest = (chunk(b'fmt ', struct.pack('<HHIIHH', 1, 1, 44100, 44100, 1, 8)) + chunk(b'data', b'\x91' * 1001) +
        chunk(b'bext', b'Scene 1'.ljust(602, b'\0')))
write('odd-samples-then-bext.rf64', b'RF64' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' +
      chunk(b'ds64', struct.pack('<QQQI', 12 + 36 + len(rest) - 8, 1001, 0, 0)) + rest)
# AIFF chunks that libsndfile reads by fields of its own, before the
# samples and after them: an ANNO of 9000 bytes (past libsndfile's 8 KiB)
# and a title after it, a COMT comment of 9000 bytes, a MARK whose marker's
# name passes its end; and a CHAN chunk after COMM of a bitmap of no
# channel.
def aiff_chunk(tag, body): return tag + struct.pack('>I', len(body)) + body + b'\0' * (len(body) % 2)
def around_sound(form, before=b'', after=b''):
    at = form.index(b'SSND')
    form = form[:at] + before + form[at:] + after
    return form[:4] + struct.pack('>I', len(form) - 8) + form[8:]
aif = read('sine.aif')
long_anno = aiff_chunk(b'ANNO', b'a' * 9000) + aiff_chunk(b'NAME', b'Title')
long_comment = aiff_chunk(b'COMT', struct.pack('>HIHH', 1, 0, 0, 9000) + b'c' * 9000)
passing_marker = aiff_chunk(b'MARK', struct.pack('>HHI', 1, 1, 10) + b'\x14Slate')
for name, chunks in (('long-anno', long_anno), ('long-comment', long_comment), ('marker-past-its-end', passing_marker)):
    write(f'{name}-before-the-samples.aif', around_sound(aif, before=chunks))
    write(f'{name}-after-the-samples.aif', around_sound(aif, after=chunks))
no_channel = aiff_chunk(b'CHAN', struct.pack('>III', 0x10000, 0, 0))
write('chan-of-no-channel-after-comm.aif', around_sound(aif, before=no_channel))
EOF
# Coded samples as sox, ffmpeg and libsndfile write them, FLAC as the flac
# tool and ffmpeg write it, ffmpeg's AIFF of its CHAN chunk before COMM, and
# arecord's stream of an open length.
cp Tests/Tools/Host/fixtures/coded/*.wav Tests/Tools/Host/fixtures/coded/*.w64 Tests/Tools/Host/fixtures/flac/*.flac \
    Tests/Tools/Host/fixtures/aiff/*.aiff Tests/Tools/Host/fixtures/arecord/*.wav $seeds/audio_header_fuzz/
# The AIFF, AIFF-C, Wave64 and WAV streams that sox and ffmpeg write into a
# pipe (among them odd counts of sample bytes ending in a pad byte),
# and writers' sizes and counts got wrong: WAV data sizes of
# 0x7FFFFFFF and 0x80000000 under a RIFF size of 0, an ID3v1 tag right
# after an unpadded odd LIST (counted in the RIFF size), a cue chunk of
# 0xFFFFFFFF points holding one, an empty cue chunk, an odd bext chunk
# and a fmt chunk of 17 bytes without their pad byte before the samples,
# and arecord's header alone, of no frame.
cp Tests/Tools/Host/fixtures/streams/*.aif? Tests/Tools/Host/fixtures/streams/*.w64 \
    Tests/Tools/Host/fixtures/streams/*.wav $seeds/audio_header_fuzz/
python3 - $audio <<'EOF'
import struct, sys
folder = sys.argv[1]
def read(name): return open(f'{folder}/{name}', 'rb').read()
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def chunk(tag, body): return tag + struct.pack('<I', len(body)) + body + b'\0' * (len(body) % 2)
def counted(form): return form[:4] + struct.pack('<I', len(form) - 8) + form[8:]
wav = read('sine.wav')
data = wav.index(b'data')
def sized(size, riff): return b'RIFF' + struct.pack('<I', riff) + wav[8:data + 4] + struct.pack('<I', size) + wav[data + 8:]
write('data-size-0x7fffffff.wav', sized(0x7FFFFFFF, len(wav) - 8))
write('data-size-0x80000000-riff-size-0.wav', sized(0x80000000, 0))
unpadded_list = b'LIST' + struct.pack('<I', 17) + b'INFOINAM' + struct.pack('<I', 5) + b'take\0'
write('id3v1-tag-after-an-unpadded-list.wav', counted(wav + unpadded_list + b'TAGHi'.ljust(128, b'\0')))
point = struct.pack('<II', 1, 10) + b'data' + struct.pack('<III', 0, 0, 10)
write('cue-chunk-of-0xffffffff-points.wav',
      counted(wav[:data] + chunk(b'cue ', struct.pack('<I', 0xFFFFFFFF) + point) + wav[data:]))
write('empty-cue-chunk.wav', counted(wav[:data] + chunk(b'cue ', struct.pack('<I', 0)) + wav[data:]))
bext = b'bext' + struct.pack('<I', 603) + bytes(602) + b'A'
write('unpadded-bext.wav', counted(wav[:data] + bext + wav[data:]))
format_bytes = struct.unpack('<I', wav[16:20])[0]
write('unpadded-fmt-of-17-bytes.wav',
      counted(wav[:16] + struct.pack('<I', 17) + wav[20:20 + 16] + b'\0' + wav[20 + format_bytes:]))
write('placeholder-alone.wav', b'RIFF' + struct.pack('<I', data + 0x80000000) + wav[8:data + 4] +
      struct.pack('<I', 0x80000000))
EOF
# AIFF and AIFF-C whose COMM chunk states frames that an SSND chunk of its
# offset and block size alone does not hold (before an odd chunk, as the
# first of two SSND chunks, before COMM), and of fewer frames than stated; a
# COMM chunk of 8300 bytes; an APPL chunk of 1 or 3 bytes after the samples
# before a MARK chunk; ffmpeg's CHAN chunk after COMM and SSND, inside the
# FORM size and past it; sox's AIFF count and a WAV data size of 0x80000000
# under a form size that counts a chunk after the samples, and the latter
# under a RIFF size that ends with them, each cut short.
python3 - $audio <<'EOF'
import struct, sys
folder = sys.argv[1]
def read(name): return open(f'{folder}/{name}', 'rb').read()
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def aiff_chunk(tag, body): return tag + struct.pack('>I', len(body)) + body + b'\0' * (len(body) % 2)
def aiff(chunks, form_type=b'AIFF', size=None):
    body = form_type + b''.join(chunks)
    return b'FORM' + struct.pack('>I', len(body) if size is None else size) + body
rate = bytes.fromhex('400eac44000000000000')  # 44100 Hz as an 80-bit float
def comm(channels, frames, bits, aifc=False):
    return aiff_chunk(b'COMM', struct.pack('>hIh', channels, frames, bits) + rate + (b'NONE\0\0' if aifc else b''))
def ssnd(samples): return aiff_chunk(b'SSND', bytes(8) + samples)
version = aiff_chunk(b'FVER', struct.pack('>I', 0xA2805140))
write('empty-ssnd-under-a-frame-count.aif', aiff([comm(2, 1000, 16), ssnd(b'')]))
write('empty-ssnd-under-a-frame-count.aifc', aiff([version, comm(1, 1000, 24, True), ssnd(b'')], b'AIFC'))
write('two-empty-ssnd-chunks.aif', aiff([comm(2, 1000, 16), ssnd(b''), ssnd(b'')]))
write('frame-count-0xffffffff-before-an-odd-chunk.aif',
      aiff([comm(1, 0xFFFFFFFF, 8), ssnd(b''), aiff_chunk(b'FLLR', b'abc')]))
write('empty-ssnd-before-comm.aifc', aiff([version, ssnd(b''), comm(1, 1000, 8, True)], b'AIFC'))
write('fewer-frames-than-stated.aif', aiff([comm(1, 1000, 8), ssnd(bytes(range(1, 11)))]))
samples = bytes(range(1, 201))
long_comm = aiff_chunk(b'COMM', struct.pack('>hIh', 1, 100, 16) + rate + b'NONE' + bytes([254]) + b'n' * 254 +
                       bytes(8300 - 18 - 4 - 255))
write('long-comm.aifc', aiff([version, long_comm, ssnd(samples)], b'AIFC'))
marker = aiff_chunk(b'MARK', struct.pack('>HHI', 1, 1, 10) + b'\x05Slate')
for count in (1, 3):
    write(f'appl-of-{count}-bytes-after-the-samples.aif',
          aiff([comm(1, 100, 16), ssnd(samples), aiff_chunk(b'APPL', b'a' * count), marker]))
# An odd APPL chunk whose pad byte its writer left out: before COMM,
# between SSND and a MARK chunk and COMM, and after COMM before a NAME chunk
# of 1 byte, padded from its own start.
unpadded_appl = b'APPL' + struct.pack('>I', 3) + b'abc'
write('unpadded-appl-before-comm.aif', aiff([unpadded_appl, comm(1, 100, 16), ssnd(samples)]))
write('unpadded-appl-between-ssnd-and-comm.aif', aiff([ssnd(samples), unpadded_appl, marker, comm(1, 100, 16)]))
write('name-of-1-byte-after-an-unpadded-appl.aif',
      aiff([comm(1, 100, 16), unpadded_appl, aiff_chunk(b'NAME', b'x'), ssnd(samples)]))
ffmpeg = read('ffmpeg-6ch-s16.aiff')
layout = 8 + struct.unpack('>I', ffmpeg[16:20])[0]
moved = ffmpeg[12 + layout:] + ffmpeg[12:12 + layout]
write('chan-after-comm-and-ssnd.aif', ffmpeg[:12] + moved)
write('chan-past-the-form-size.aif', b'FORM' + struct.pack('>I', len(ffmpeg) - 8 - layout) + ffmpeg[8:12] + moved)
sox_bytes = 0x7F000000
sox_head = comm(2, sox_bytes // 4, 16) + b'SSND' + struct.pack('>I', sox_bytes + 8) + bytes(8)
name = aiff_chunk(b'NAME', b'Title')
write('sox-count-and-a-name-after-the-samples.aif',
      aiff([sox_head, samples], size=4 + len(sox_head) + sox_bytes + len(name)))
wav = read('sine.wav')
data = wav.index(b'data')
head = wav[12:data] + b'data' + struct.pack('<I', 0x80000000)
title = b'LIST' + struct.pack('<I', 16) + b'INFOINAM' + struct.pack('<I', 4) + b'take'
write('data-size-0x80000000-riff-size-ending-with-the-samples.wav',
      b'RIFF' + struct.pack('<I', 4 + len(head) + 0x80000000) + b'WAVE' + head + samples)
write('data-size-0x80000000-riff-size-counting-a-list.wav',
      b'RIFF' + struct.pack('<I', 4 + len(head) + 0x80000000 + len(title)) + b'WAVE' + head + samples)
EOF
# A fact chunk after coded samples past the form's stated size, which a
# file is read as far as and a stream is not, so it counts no frames: sox's
# WAV, its RIFF size ending with the samples, and libsndfile's Wave64, its
# fact chunk moved after the samples and its size left ending with them.
python3 - $audio Tests/Tools/Host/fixtures/coded <<'EOF'
import struct, sys
folder, coded = sys.argv[1], sys.argv[2]
wav = open(f'{coded}/ima-sox-stereo-3000-fact-after.wav', 'rb').read()
data = wav.index(b'data')
samples_end = data + 8 + struct.unpack('<I', wav[data + 4:data + 8])[0]
open(f'{folder}/fact-after-the-samples-past-the-form.wav', 'wb').write(
    wav[:4] + struct.pack('<I', samples_end - 8) + wav[8:])
w64 = open(f'{coded}/gsm-libsndfile-505.w64', 'rb').read()
at, chunks = 40, []
while at + 24 <= len(w64):
    size = struct.unpack('<Q', w64[at + 16:at + 24])[0]
    chunks.append(w64[at:at + size + (-size % 8)])
    at += size + (-size % 8)
form = w64[:40] + b''.join(c for c in chunks if c[:4] != b'fact')
open(f'{folder}/fact-after-the-samples-past-the-form.w64', 'wb').write(
    form[:16] + struct.pack('<Q', len(form)) + form[24:] + b''.join(c for c in chunks if c[:4] == b'fact'))
EOF
# Files cut short in their samples: a WAV of a download's sizes (its RIFF
# size 0xFFFFFFBF, its data size 0xFFFFFF9B), an RF64 of no ds64 chunk and
# a data size of -1, an AIFF whose COMM chunk was to follow its samples, and
# sox's IMA ADPCM cut inside its fourth block, its fact chunk after the
# samples lost.
python3 - $audio Tests/Tools/Host/fixtures/coded <<'EOF'
import struct, sys
folder, coded = sys.argv[1], sys.argv[2]
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def chunk(tag, body, order='<'): return tag + struct.pack(order + 'I', len(body)) + body + b'\0' * (len(body) % 2)
mono = chunk(b'fmt ', struct.pack('<HHIIHH', 1, 1, 44100, 88200, 2, 16))
samples = bytes(range(1, 201)) * 4
write('download-cut-short.wav', b'RIFF' + struct.pack('<I', 0xFFFFFFBF) + b'WAVE' + mono + b'data' +
      struct.pack('<I', 0xFFFFFF9B) + samples)
write('no-ds64-cut-short.rf64', b'RF64' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' + mono + b'data' +
      struct.pack('<I', 0xFFFFFFFF) + samples)
comm = chunk(b'COMM', struct.pack('>hIh', 1, 400, 16) + bytes.fromhex('400eac44000000000000'), '>')
form = b'AIFF' + chunk(b'SSND', bytes(8) + samples, '>') + comm
write('comm-after-the-samples-cut-short.aif', (b'FORM' + struct.pack('>I', len(form)) + form)[:400])
ima = open(f'{coded}/ima-sox-stereo-3000-fact-after.wav', 'rb').read()
write('ima-adpcm-cut-short.wav', ima[:ima.index(b'data') + 8 + 3 * 512 + 100])
EOF
# Open lengths of the placeholders that writers into a pipe put, which
# libsndfile is shown as the bytes held: sox's 24-bit stereo WAV (its
# extensible fmt chunk and its fact placeholder), a RIFX of sox's size, and
# ffmpeg's WAV of -1 with a cue chunk and an odd bext chunk before its
# samples; ffmpeg's extensible MS ADPCM (its frames a block after the
# sub-format) of -1, and with those frames wrong.
python3 - $audio Tests/Tools/Host/fixtures/coded <<'EOF'
import struct, sys
folder, coded = sys.argv[1], sys.argv[2]
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def chunk(tag, body, order='<'): return tag + struct.pack(order + 'I', len(body)) + body + b'\0' * (len(body) % 2)
samples = bytes(range(1, 241)) * 5
guid = struct.pack('<I', 1) + bytes.fromhex('000010008000' + '00aa00389b71')
wide = struct.pack('<HHIIHHHHI', 0xFFFE, 2, 48000, 288000, 6, 24, 22, 24, 3) + guid
size = 0x7FFFF000 - 0x7FFFF000 % 6
head = chunk(b'fmt ', wide) + chunk(b'fact', struct.pack('<I', size // 6)) + b'data' + struct.pack('<I', size)
write('sox-24-bit-open-length.wav', b'RIFF' + struct.pack('<I', 4 + len(head) + size) + b'WAVE' + head + samples)
plain = struct.pack('>HHIIHH', 1, 2, 48000, 192000, 4, 16)
write('sox-size-open-length.rifx', b'RIFX' + struct.pack('>I', 0xFFFFFFFF) + b'WAVE' + chunk(b'fmt ', plain, '>') +
      b'data' + struct.pack('>I', 0x7FFFF000) + samples)
cue = chunk(b'cue ', struct.pack('<II', 1, 1) + b'data' + struct.pack('<III', 0, 0, 10))
bext = chunk(b'bext', b'Scene 1'.ljust(602, b'\0') + b'A')
write('open-length-after-cue-and-odd-bext.wav', b'RIFF' + struct.pack('<I', 0xFFFFFFFF) + b'WAVE' +
      chunk(b'fmt ', struct.pack('<HHIIHH', 1, 2, 48000, 192000, 4, 16)) + cue + bext + b'data' +
      struct.pack('<I', 0xFFFFFFFF) + samples)
ms = open(f'{coded}/ms-ffmpeg-96000-stereo-700.wav', 'rb').read()
data = ms.index(b'data')
write('ffmpeg-extensible-ms-adpcm-open-length.wav',
      b'RIFF' + struct.pack('<I', 0xFFFFFFFF) + ms[8:data + 4] + struct.pack('<I', 0xFFFFFFFF) + ms[data + 8:])
fmt = ms.index(b'fmt ')
write('ffmpeg-extensible-ms-adpcm-wrong-frames.wav', ms[:fmt + 48] + struct.pack('<H', 499) + ms[fmt + 50:])
EOF
# FLAC whose decoding fails after its frames: zeros after them, and a cut
# inside its last frame.
(cat $audio/ffmpeg-pipe.flac; head -c 4096 /dev/zero) > $audio/zeros-after-the-frames.flac
head -c -2 $audio/ffmpeg-16bit-stereo-noise-block16.flac > $audio/cut-inside-the-last-frame.flac
# A copy of a frame's header and zeros after the frames; a cut inside the
# first frame; the last frame forged whole after a cut inside frame 31 (its
# header, constant subframes of 0, the CRC-16), and after a cut before it;
# 4 KiB of forged headers after the frames, each of a frame past them of a
# block of 65536 samples (its CRC-8 right). Frames damaged in the middle,
# which render with silence in their place: 40 zeros at frame 31's start,
# zeros over the headers of frames 31 and 32, a bit flipped inside frame
# 31, a hole of frames 31 and 32, and zeros at the first frame's start.
python3 - $audio <<'EOF'
import random, struct, sys
folder = sys.argv[1]
def read(name): return open(f'{folder}/{name}', 'rb').read()
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def crc(data, bits, polynomial):
    value, top = 0, 1 << (bits - 1)
    for byte in data:
        value ^= byte << (bits - 8)
        for _ in range(8):
            value = ((value << 1) ^ polynomial if value & top else value << 1) & ((1 << bits) - 1)
    return value
def frame(stream, number):
    first = stream.index(b'\xff\xf8')
    at = first
    while stream[at + 2] != stream[first + 2] or stream[at + 4] != number:
        at = stream.index(b'\xff\xf8', at + 1)
    return at
stream, blocks = read('ffmpeg-pipe.flac'), read('ffmpeg-16bit-stereo-noise-block16.flac')
header = stream[frame(stream, 0):frame(stream, 0) + 8]
write('header-and-zeros-after-the-frames.flac', stream + header + bytes(100))
write('cut-inside-the-first-frame.flac', blocks[:frame(blocks, 0) + 20])
last = blocks[frame(blocks, 62):frame(blocks, 62) + 7] + bytes(7)
write('last-frame-forged-after-a-cut.flac',
      blocks[:frame(blocks, 31) + 20] + last + crc(last, 16, 0x8005).to_bytes(2, 'big'))
write('last-frame-forged-after-a-cut-between-frames.flac',
      blocks[:frame(blocks, 31)] + last + crc(last, 16, 0x8005).to_bytes(2, 'big'))
forged = b'\xff\xf8\x79\x88\x01\xff\xff'
write('forged-headers-after-the-frames.flac', stream + (forged + bytes([crc(forged, 8, 0x07)])) * 512)
def zeroed(start, end): return blocks[:start] + bytes(end - start) + blocks[end:]
write('zeros-at-a-frames-start.flac', zeroed(frame(blocks, 31), frame(blocks, 31) + 40))
write('zeros-over-two-headers.flac', zeroed(frame(blocks, 30) + 20, frame(blocks, 32) + 20))
flipped = bytearray(blocks)
flipped[frame(blocks, 31) + 30] ^= 0x04
write('a-bit-flipped-in-a-frame.flac', bytes(flipped))
write('a-hole-of-two-frames.flac', blocks[:frame(blocks, 31)] + blocks[frame(blocks, 33):])
write('zeros-at-the-first-frames-start.flac', zeroed(frame(blocks, 0), frame(blocks, 0) + 40))
# FLAC of the shapes whose frames its reading places: STREAMINFO block
# sizes that are not its frames' (a least of 4 and a most of 8 over frames
# of 16 samples); frames made verbatim (each sample as it is) of a stream of
# 2 channels of 16 bits at 48000 Hz that change partway to 24000 Hz, to 1
# channel or to 8 bits, or are numbered from 0 again, and one of 24000 Hz
# in place of a frame; 20-bit frames, their depth stated and left to the
# STREAMINFO; the same frames without the stream's head; and a metadata
# block of a reserved type (12, as one bit flipped in a comment block's
# type makes it); and the orders of frames that decode one after another
# that its reading places: a frame written twice, two frames swapped, the
# frames from the fifth on (a file cut at its start by a stream copy), a
# frame gone near the end, blocks of varying size numbered by sample under
# the flag of fixed blocks and numbered by index, and four frames numbered
# far on under a total of 2^36 - 1; a run of four frames written again, a
# run moved six frames late, two takes joined, bytes of no frame between
# frames, a total under the frames held, and a block of Vorbis comments
# whose vendor string or count passes its end.
blocks = read('ffmpeg-16bit-stereo-noise-block16.flac')
write('streaminfo-block-sizes-not-its-frames.flac', blocks[:8] + struct.pack('>HH', 4, 8) + blocks[12:])
def head(bits, total=0):
    fields = 48000 << 44 | 1 << 41 | (bits - 1) << 36 | total
    return b'fLaC\x80\0\0\x22' + struct.pack('>HH', 16, 16) + bytes(6) + fields.to_bytes(8, 'big') + bytes(16)
random.seed(1)
def made_frame(number, channels=2, bits=16, rate_code=10, size_code=4, samples=16, varying=False):
    # The number as UTF-8 codes a character, below 128 here; the block
    # size less 1 in 2 bytes (code 7); the flag of blocks of varying size.
    header = bytes([0xFF, 0xF9 if varying else 0xF8, 0x70 | rate_code, (channels - 1) << 4 | size_code << 1, number])
    header += struct.pack('>H', samples - 1)
    header += bytes([crc(header, 8, 0x07)])
    value, count = 0, 0
    for _ in range(channels):
        value, count = value << 8 | 2, count + 8
        for _ in range(samples):
            value, count = value << bits | random.getrandbits(bits), count + bits
    value, count = value << (-count % 8), count + (-count % 8)
    body = header + value.to_bytes(count // 8, 'big')
    return body + crc(body, 16, 0x8005).to_bytes(2, 'big')
def frames(first, count, **format): return b''.join(made_frame(first + i, **format) for i in range(count))
write('frames-change-rate.flac', head(16) + frames(0, 8) + frames(8, 4, rate_code=7))
write('frames-change-channels.flac', head(16) + frames(0, 8) + frames(8, 4, channels=1))
write('frames-change-depth.flac', head(16) + frames(0, 8) + frames(8, 4, bits=8, size_code=1))
write('frames-numbered-again.flac', head(16) + frames(0, 8) + frames(0, 4))
write('a-frame-of-another-rate.flac', head(16, 12 * 16) + frames(0, 5) + made_frame(5, rate_code=7) + frames(6, 6))
write('20-bit-frames.flac', head(20, 8 * 16) + frames(0, 8, bits=20, size_code=5))
write('20-bit-frames-of-the-streaminfos-depth.flac', head(20, 8 * 16) + frames(0, 8, bits=20, size_code=0))
write('frames-without-a-head.flac', frames(0, 8))
write('a-frame-written-twice.flac', head(16, 12 * 16) + frames(0, 6) + frames(5, 7))
write('two-frames-swapped.flac', head(16, 12 * 16) + frames(0, 5) + made_frame(6) + made_frame(5) + frames(7, 5))
write('frames-from-the-fifth-on.flac', head(16, 12 * 16) + frames(4, 8))
write('a-frame-gone-near-the-end.flac', head(16) + frames(0, 10) + frames(11, 1))
sizes = [16, 32, 16, 48, 16]
write('varying-blocks-numbered-by-sample.flac', head(16, sum(sizes)) +
      b''.join(made_frame(sum(sizes[:i]), samples=size) for i, size in enumerate(sizes)))
write('varying-blocks-numbered-by-index.flac', head(16, sum(sizes)) +
      b''.join(made_frame(i, samples=size) for i, size in enumerate(sizes)))
write('frames-far-on-under-the-largest-total.flac', head(16, 2**36 - 1) + frames(120, 4))
run = frames(0, 12)
size = len(run) // 12
write('a-run-written-again.flac', head(16, 12 * 16) + run[:8 * size] + run[4 * size:])
write('a-run-moved-late.flac', head(16, 12 * 16) + frames(0, 3) + frames(9, 3) + frames(3, 6))
write('two-takes-joined.flac', head(16, 6 * 16) + frames(0, 6) + head(16, 6 * 16) + frames(0, 6))
write('junk-between-frames.flac', head(16, 8 * 16) + frames(0, 4) + random.randbytes(300) + frames(4, 4))
write('a-total-under-its-frames.flac', head(16, 1) + frames(0, 8))
# Frames that its reading decodes as it maps them, and where that reading
# stops: frames back to front; no two in order (each 7 on from the one
# before, of 40); a frame of a later take after the take and before it; a
# lone frame far on that ends at the total; one frame numbered wrongly
# among its neighbours; a first run stepped by 1 before frames stepped by
# their block size, which number the stream by sample; and a stream of
# blocks of varying size copied from partway, its first frame's CRC-8
# damaged.
write('frames-back-to-front.flac', head(16, 40 * 16) + b''.join(made_frame(39 - i) for i in range(40)))
write('frames-of-no-pair-in-order.flac', head(16, 40 * 16) + b''.join(made_frame(i * 7 % 40) for i in range(40)))
write('a-later-takes-frame-after-the-take.flac', head(16) + frames(0, 12) + made_frame(100))
write('a-later-takes-frame-before-the-take.flac', head(16, 12 * 16) + made_frame(100) + frames(0, 12))
write('a-lone-frame-far-on-at-the-total.flac', head(16, 121 * 16) + frames(0, 8) + made_frame(120))
write('a-frame-numbered-wrongly.flac', head(16, 12 * 16) + frames(0, 5) + made_frame(90) + frames(6, 6))
write('a-run-by-index-before-frames-by-sample.flac',
      head(16) + frames(0, 4) + b''.join(made_frame(48 + 16 * i) for i in range(5)))
trimmed = bytearray(b''.join(made_frame(32 + 16 * i, varying=True) for i in range(6)))
trimmed[7] ^= 1
write('a-varying-trim-its-first-header-damaged.flac', head(16) + bytes(trimmed))
def with_comments(body):
    return b'fLaC\0' + head(16, 8 * 16)[5:] + b'\x84' + len(body).to_bytes(3, 'big') + body + frames(0, 8)
write('comments-vendor-past-the-block.flac', with_comments(struct.pack('<I', 1000) + b'vendor'))
write('comments-count-past-the-block.flac', with_comments(struct.pack('<I', 6) + b'vendor' + struct.pack('<I', 2**32 - 1)))
sine = bytearray(read('sine.flac'))
sine[42] = (sine[42] & 0x80) | 12
write('reserved-block-type.flac', bytes(sine))
EOF
# Headers that read past their bytes, each ending in a byte that has the
# target read it as an endless stream too: a JUNK chunk of 1 MiB, and an
# empty ID3 tag.
printf 'RIFF\xff\xff\xff\xffWAVEJUNK\x00\x00\x10\x00' > $seeds/audio_header_fuzz/junk-past-the-end.wav
printf 'ID3\x03\x00\x00\x00\x00\x00\x00' > $seeds/audio_header_fuzz/empty-tag.mp3
# Long strings, each past what libsndfile reads of it: an AIFF's four text
# chunks of 9000 bytes at once, its ANNO of 51,196 bytes beside a title, a
# COMT chunk of 300 comments of 150 bytes, and a WAV's INFO title and
# comment of 9000 bytes, in characters of 2 bytes.
python3 - $audio <<'EOF'
import struct, sys
folder = sys.argv[1]
def read(name): return open(f'{folder}/{name}', 'rb').read()
def write(name, data): open(f'{folder}/{name}', 'wb').write(data)
def aiff_chunk(tag, body): return tag + struct.pack('>I', len(body)) + body + b'\0' * (len(body) % 2)
def chunk(tag, body): return tag + struct.pack('<I', len(body)) + body + b'\0' * (len(body) % 2)
def before(form, sound, chunks, size):
    at = form.index(sound)
    form = form[:at] + chunks + form[at:]
    return form[:4] + struct.pack(size, len(form) - 8) + form[8:]
aif, wav = read('sine.aif'), read('sine.wav')
wide = 'é'.encode() * 4500
write('four-long-texts.aif',
      before(aif, b'SSND', b''.join(aiff_chunk(tag, wide) for tag in (b'NAME', b'AUTH', b'(c) ', b'ANNO')), '>I'))
write('anno-of-51196-bytes-beside-a-title.aif',
      before(aif, b'SSND', aiff_chunk(b'ANNO', b'a' * 51196) + aiff_chunk(b'NAME', b'Title'), '>I'))
comments = b''.join(struct.pack('>IHH', 0, 0, 150) + b'c' * 150 for _ in range(300))
write('comt-of-300-comments.aif', before(aif, b'SSND', aiff_chunk(b'COMT', struct.pack('>H', 300) + comments), '>I'))
info = chunk(b'LIST', b'INFO' + chunk(b'INAM', wide + b'\0') + chunk(b'ICMT', wide + b'\0'))
write('long-info-strings.wav', before(wav, b'data', info, '<I'))
# Strings that are no UTF-8 (a lone 0x80, a 0xFF and a cut 0xC3 at the
# start, in the middle and at the end of each): a WAV's INFO entries, an
# AIFF's text chunks and a FLAC's Vorbis comments; and a FLAC of fields
# that libsndfile does not read (ffmpeg's DESCRIPTION and ENCODER,
# ALBUMARTIST, a second ARTIST, a comment of no value) and a PICTURE block
# of a front cover.
texts = (b'\x80 Caf\xe9 \xc3', b'\xff Jos\xc3 \x80', b'\xc3 Gr\xfc\xdf \xff')
flac = read('sine.flac')
entries = b''.join(chunk(tag, text + b'\0') for tag, text in zip((b'INAM', b'IART', b'ICMT'), texts))
info = chunk(b'LIST', b'INFO' + entries)
write('info-strings-no-utf8.wav', before(wav, b'data', info, '<I'))
aiff_texts = b''.join(aiff_chunk(tag, text)
                     for tag, text in zip((b'NAME', b'AUTH', b'(c) ', b'ANNO'), texts + texts[:1]))
write('texts-no-utf8.aif', before(aif, b'SSND', aiff_texts, '>I'))
def with_blocks(flac, blocks):
    # "fLaC" and its STREAMINFO (34 bytes after a head of 4), then the
    # blocks given in place of the file's others, the last flagged.
    at = 4
    while True:
        head = flac[at]
        at += 4 + int.from_bytes(flac[at + 1:at + 4], 'big')
        if head & 0x80:
            break
    blocks = [bytes([kind | (0x80 if i + 1 == len(blocks) else 0)]) + len(body).to_bytes(3, 'big') + body
              for i, (kind, body) in enumerate(blocks)]
    return flac[:4] + b'\0' + flac[5:42] + b''.join(blocks) + flac[at:]
def comments(*entries):
    vendor = b'test'
    return (struct.pack('<I', len(vendor)) + vendor + struct.pack('<I', len(entries)) +
            b''.join(struct.pack('<I', len(entry)) + entry for entry in entries))
picture = (struct.pack('>II', 3, 10) + b'image/jpeg' + struct.pack('>I', 0) +
           struct.pack('>IIIII', 600, 600, 24, 0, 1000) + b'\xff\xd8' + bytes(998))
named = (name + b'=' + text for name, text in zip((b'TITLE', b'ARTIST', b'COMMENT'), texts))
write('comments-no-utf8.flac', with_blocks(flac, [(4, comments(*named))]))
write('fields-and-picture.flac', with_blocks(flac, [
    (4, comments(b'title=Take 1', b'DESCRIPTION=a comment', b'encoder=Lavf59.27.100', b'ALBUMARTIST=Band',
                 b'ARTIST=A', b'artist=B', b'ISRC', b'REPLAYGAIN_TRACK_GAIN=-3.20 dB')), (6, picture)]))
# A FLAC of a channel mask field (the first whose text is a mask is the
# channel map: the centre), a field of no name and a comment without '='.
write('channel-mask-and-odd-comments.flac', with_blocks(flac, [
    (4, comments(b'WAVEFORMATEXTENSIBLE_CHANNEL_MASK=centre', b'WAVEFORMATEXTENSIBLE_CHANNEL_MASK=0x0004',
                 b'=no name', b'NOEQUALS'))]))
# A FLAC of a cue sheet (two tracks of an index point each, the lead-out),
# an application block and fields of no text; and pictures and a cue sheet
# whose lengths and counts pass their blocks (0xFFFFFFFF a MIME type's
# length, a track more than the block holds) or stop short of their ends,
# and an application block shorter than its ID.
def track(offset, number, index_points):
    return struct.pack('>QB', offset, number) + bytes(26) + bytes([len(index_points)]) + b''.join(
        struct.pack('>QB', point, 1) + bytes(3) for point in index_points)
cue_sheet = bytes(128) + struct.pack('>Q', 88200) + b'\x80' + bytes(258) + bytes([3]) + (
    track(0, 1, [0]) + track(4410, 2, [0]) + track(44100, 170, []))
write('cue-sheet-and-application.flac', with_blocks(flac, [
    (5, cue_sheet), (2, b'riffRIFF\x24\0\0\0WAVE'), (4, comments(b'ALBUMARTIST=', b'TITLE=', b'TITLE=Take'))]))
write('damaged-picture-and-cue-sheet.flac', with_blocks(flac, [
    (6, picture[:4] + b'\xff\xff\xff\xff' + picture[8:]), (5, cue_sheet[:395] + bytes([4]) + cue_sheet[396:]),
    (6, picture + b'xx'), (2, b'ri'), (4, comments(b'TITLE=Take'))]))
EOF

# The head of the product's library (its ELF header and program headers,
# its segments cut), and two whole files of one loadable segment made by
# hand: 64-bit little-endian and 32-bit big-endian.
head -c 4096 $build/Tools/Quellan.so > $seeds/library_extent_fuzz/product-head.so
python3 -c 'import sys, struct
size = 128
header = struct.pack("<16sHHIQQQIHHHHHH", b"\x7fELF\x02\x01\x01", 3, 62, 1, 0, 64, 0, 0, 64, 56, 1, 64, 0, 0)
load = struct.pack("<IIQQQQQQ", 1, 4, 0, 0, 0, size, size, 0x1000)
open(sys.argv[1], "wb").write((header + load).ljust(size, b"\0"))
size = 96
header = struct.pack(">16sHHIIIIIHHHHHH", b"\x7fELF\x01\x02\x01", 3, 8, 1, 0, 52, 0, 0, 52, 32, 1, 40, 0, 0)
load = struct.pack(">IIIIIIII", 1, 0, 0, 0, size, size, 4, 0x1000)
open(sys.argv[2], "wb").write((header + load).ljust(size, b"\0"))' \
    $seeds/library_extent_fuzz/one-segment-64.so $seeds/library_extent_fuzz/one-segment-32.so
# The 64-bit file as ELF files of the other types (e_type at byte 16): a
# relocatable object, an executable, a core file, a type of no meaning.
for type in 1 2 4 255; do
    python3 -c 'import sys, struct
data = bytearray(open(sys.argv[1], "rb").read())
data[16:18] = struct.pack("<H", int(sys.argv[3]))
open(sys.argv[2], "wb").write(data)' \
        $seeds/library_extent_fuzz/one-segment-64.so $seeds/library_extent_fuzz/elf-type-$type.so $type
done

# A seeded target runs over its seeds alone; one that starts from an empty
# corpus runs 500 inputs of its own, mutated from a fixed seed. An
# allocation sized from a stated count is reported, as in the README's
# sessions, and so is an input that takes more than 10 seconds, a hang: the
# slowest seed takes well under a second under the sanitizers (all the
# audio header target's together, some 50, take one). A target that fails
# shows its output and stops the script, with the input in build/test/
# (crash-*, leak-*, oom-*, timeout-*).
for target in $targets; do
    count=$(find $seeds/$target -type f | wc -l)
    runs=0
    ((count == 0)) && runs=500
    echo "test-fuzz: $target over $count seeds, then $runs inputs"
    if ! $build/Tests/Fuzz/$target -runs=$runs -seed=1 -malloc_limit_mb=64 -timeout=10 -artifact_prefix=$build/ \
            $seeds/$target > $build/$target.log 2>&1; then
        cat $build/$target.log
        exit 1
    fi
    grep -m 1 DONE $build/$target.log
done

# FLAC frame orders past the suite's (Tests/Tools/Host/FlacFrameOrderTest.cpp):
# QUELLAN_FLAC_ORDERS cases (1000, about a minute under the sanitizers; a
# longer session sets more) from the seed QUELLAN_FLAC_ORDER_SEED
# (1001, past those the suite runs). A failing case is named by its seed,
# which runs alone with QUELLAN_FLAC_ORDERS=1.
cmake --build --preset test --target host_tests
orders=${QUELLAN_FLAC_ORDERS:-1000}
first=${QUELLAN_FLAC_ORDER_SEED:-1001}
echo "test-fuzz: FLAC frame orders, $orders cases from seed $first"
QUELLAN_FLAC_ORDERS=$orders QUELLAN_FLAC_ORDER_SEED=$first \
    $build/Tests/host_tests --gtest_filter='AudioFileReader.AFlacsFramesInAnyOrderRenderByTheRuleWhereTheirFrameMapPlacesThem'
