#!/usr/bin/env bash
# Builds the runner's, the window's and the ODBC configuration's tests with AddressSanitizer +
# UndefinedBehaviorSanitizer (build-asan/) and with ThreadSanitizer (build-tsan/), and runs
# them, the throwaway servers included. Only the targets these tests need are built.
#
#   scripts/test-sanitizers.sh [asan|tsan]...     (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(($(nproc) < 2 ? $(nproc) : 2))

# ASan+UBSan: the runner's and the window's tests, the connection's (SQL text, setup, and the
# deadlines of calls abandoned inside the real drivers) and the ODBC configuration's (odbc.ini
# read and rewritten, the data source dialogs). TSan: the tests whose threads are all ours (the
# runner, its wake-ups, the statement cancel, the connection's worker and its deadlines, the
# headless runner); Qt is not built with TSan, so its own locking around queued calls is
# invisible and reports what is not a race. The ODBC configuration's tests start no thread.
asan_targets=(autotest_test connection_test odbcconfig_test runner_real_test tst_dsndialogs
    tst_wizard_form tst_wizard_walk reliability_unit_test reliability_gui_test
    reliability_deadline_test reliability_server_test reliability_concurrent_test)
asan_tests=(autotest_test connection_test odbcconfig_test runner_real_test
    wizard_dsn.tst_dsndialogs wizard.tst_wizard_form wizard.tst_wizard_walk
    reliability_unit_test reliability.gui reliability.deadlines reliability.servers
    reliability.concurrent)
tsan_targets=(autotest_test connection_test runner_real_test cli_test reliability_unit_test
    reliability_deadline_test reliability_concurrent_test)
tsan_tests=(autotest_test connection_test runner_real_test cli_test reliability_unit_test
    reliability.deadlines reliability.concurrent)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitizers/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# No second of sleep at each exit: the deadline tests time how soon the headless runner ends.
export TSAN_OPTIONS="suppressions=$root/tests/sanitizers/tsan.supp:halt_on_error=1:second_deadlock_stack=1:atexit_sleep_ms=0"

kinds=("$@")
((${#kinds[@]})) || kinds=(asan tsan)
for kind in "${kinds[@]}"; do
    case $kind in
    asan) option=VELMAR_ASAN targets=("${asan_targets[@]}") tests=("${asan_tests[@]}") ;;
    tsan) option=VELMAR_TSAN targets=("${tsan_targets[@]}") tests=("${tsan_tests[@]}") ;;
    *) echo "usage: $0 [asan|tsan]..." >&2; exit 2 ;;
    esac
    dir=build-$kind
    echo "== $kind: building in $dir"
    # -O1 keeps the stacks readable and the build short.
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -D$option=ON \
        -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
    cmake --build "$dir" -j"$jobs" --target "${targets[@]}"
    # ctest passes when a pattern matches nothing: a renamed test would go untested.
    names=("${tests[@]//./\\.}")
    pattern="^($(IFS='|' && echo "${names[*]}"))\$"
    listed=$(ctest --test-dir "$dir" -N -R "$pattern" | awk '$1 == "Test" && $2 ~ /^#/ {print $3}')
    for t in "${tests[@]}"; do
        grep -qxF -- "$t" <<<"$listed" || { echo "== $kind: no test named $t" >&2; exit 1; }
    done
    echo "== $kind: running"
    ctest --test-dir "$dir" -R "$pattern" --output-on-failure
done
