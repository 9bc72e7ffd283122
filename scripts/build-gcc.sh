#!/usr/bin/env bash
# Compiles every source with g++ in the gcc preset (build/gcc): the
# libraries, the tools, the component and the test suites, without a
# sanitizer, the libraries at -O1 as in the test tree and the DSP kernels
# once more at -O0. scripts/test.sh builds the same sources with clang and
# runs them under the sanitizers; here g++ only builds them, so that both
# compilers take every source without a warning. The fuzz targets are
# clang's alone (libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset gcc >/dev/null
cmake --build --preset gcc
