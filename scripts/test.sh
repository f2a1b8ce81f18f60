#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything with warnings as errors,
# runs every test and checks the Debian package. Every stage that fails ends the script with
# a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
# Every tracked C and C++ file exactly as clang-format writes it (config at the root), and every
# script as shellcheck has nothing to say of it.
git ls-files -z '*.cpp' '*.h' '*.c' | xargs -0 clang-format --dry-run --Werror
git ls-files -z '*.sh' .ci/run | xargs -0 shellcheck
./scripts/check-platform.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
# The runner's and the window's tests under ASan+UBSan and TSan, then each fuzzer for 20 s.
# One command a line: under set -e a failure on the left of && would not end the script.
./scripts/test-sanitizers.sh
./scripts/fuzz.sh 20
# Windows: the core and the headless runner cross-built and tested under Wine.
./scripts/test-windows.sh build
# The Debian package: built, checked, installed, run and removed again.
./scripts/check-package.sh build
