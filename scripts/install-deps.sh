#!/usr/bin/env bash
# Installs the build dependencies that are missing (Debian). With --bench it
# also installs the reference libraries that the benchmarks compare against
# (FFTW, zita-convolver, jemalloc, mimalloc, cairo, pixman); the tests never
# need them.
set -euo pipefail

# clang and its runtime libraries (libFuzzer, the sanitizers) build the fuzz
# targets of Tests/Fuzz.
packages=(cmake ninja-build g++ clang libclang-rt-14-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev
          libpng-dev libexpat1-dev)
if [[ ${1:-} == --bench ]]; then
    packages+=(pkg-config libfftw3-dev libzita-convolver-dev libjemalloc-dev libmimalloc-dev libcairo2-dev
              libpixman-1-dev)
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
