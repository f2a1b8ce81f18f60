#!/usr/bin/env bash
# The benchmarks: builds in release mode in build-bench/, starts throwaway MariaDB and
# PostgreSQL servers in build-bench/servers, runs every benchmark, prints each figure as
# a ratio measured in this run with the raw medians beside it, and stops the servers.
#
#   scripts/bench.sh [--quick] [--runs N] [--only run,cli,trips,cp1250,dsn,wizard,stop]
#                    [--baseline-cli PATH]
#
# --quick leaves out the driver manager's own listing of 10,000 sources, which takes
# minutes. --baseline-cli races another build of the headless runner (the one before a
# change) against ours in the whole runs and the start. Run it on an otherwise quiet machine; the load average is printed with the
# figures. Needs the packages of scripts/install-deps.sh, and installs unixODBC's isql
# (package unixodbc) if it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

build="build-bench"
servers=$build/servers
# One benchmark at a time: two would share the build and the servers, and skew each other.
mkdir -p "$build"
exec 9>"$build/.lock"
flock 9

if ! command -v isql >/dev/null || ! command -v odbcinst >/dev/null; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq unixodbc odbcinst >/dev/null
fi

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVELMAR_BUILD_BENCH=ON >/dev/null
targets=(velmar4-dbtest-cli bench_floor bench_minimal bench_trace bench_stop bench_cp1250
    bench_dsnlist bench_qtdialog bench_firstpaint)
# The wizard is measured once it exists.
if grep -qxF "... velmar4-dbtest" <<<"$(cmake --build "$build" --target help)"; then
    targets+=(velmar4-dbtest)
fi
jobs=$(nproc)
((jobs <= 2)) || jobs=2
cmake --build "$build" -j"$jobs" --target "${targets[@]}" >/dev/null

stop() { scripts/testservers.sh stop "$servers"; }
trap stop EXIT
scripts/testservers.sh start "$servers" >/dev/null
scripts/testservers.sh run "$servers" python3 bench/run.py --bin "$build/bin" --work "$build/work" "$@" |
    tee "$build/bench-results.txt"
