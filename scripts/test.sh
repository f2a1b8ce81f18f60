#!/usr/bin/env bash
# Installs what is missing, builds everything, runs every test and checks the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure "$@"
# The runner's and the window's tests under ASan+UBSan and TSan, then each fuzzer for 20 s.
./scripts/test-sanitizers.sh && ./scripts/fuzz.sh 20
# The Debian package: built, checked, installed, run and removed again.
./scripts/check-package.sh build
