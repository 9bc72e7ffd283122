#!/usr/bin/env bash
# Installs the build dependencies that are missing (Debian). With --bench it
# also installs the reference libraries that the benchmarks compare against
# (FFTW, zita-convolver, jemalloc, mimalloc, pixman), which CI's tsan tree
# compiles the benchmarks with; the tests never need them.
set -euo pipefail

# clang and its runtime libraries (the sanitizers, libFuzzer) build the test
# tree with the fuzz targets of Tests/Fuzz, g++ (with its ThreadSanitizer
# runtime) the tsan and gcc trees and the release build; python3 unpacks the
# factory bank's record for the fuzz seeds. lld links the binaries of the
# test, tsan and gcc presets. FreeType
# with the DejaVu fonts and cairo (found through pkg-config) serve the tool
# that compiles the graphics resources.
# libsndfile reads and writes the command-line host's audio files, and
# libFLAC decodes its FLAC inputs past damaged frames; the
# host's tests parse its JSON with nlohmann-json. sox is the reference that
# the host's benchmark measures against, and flac's metaflac tags the FLACs
# of the benchmark of a batch under a memory limit. libX11 and XFixes build the X11
# back-end of the window system, whose tests drive Xvfb through XTest.
# dosfstools, fusefat and ntfs-3g make and mount the FAT32 and NTFS images
# on which the host's tests write as users write to memory cards and
# external disks (mounted where the system lets the tests, which skip
# elsewhere). locales holds the character maps with which the host's tests
# compile a locale of their own (a comma for a decimal point) with localedef.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev lld python3 zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libexpat1-dev pkg-config libfreetype-dev fonts-dejavu-core libcairo2-dev
          libsndfile1-dev libflac-dev nlohmann-json3-dev libx11-dev libxfixes-dev libxtst-dev xvfb xauth
          dosfstools fusefat ntfs-3g locales)
if [[ ${1:-} == --bench ]]; then
    packages+=(libfftw3-dev libzita-convolver-dev libjemalloc-dev libmimalloc-dev libpixman-1-dev sox flac)
fi
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' || missing+=("$package")
done
if ((${#missing[@]})); then
    sudo=""
    [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
