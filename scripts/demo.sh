#!/usr/bin/env bash
# Installs what is missing, builds, starts the throwaway demo databases and runs
# the database test on them: the wizard when a display is there, else the
# headless runner on every demo data source. The servers keep running for
# further tries; `scripts/testservers.sh stop .demo` stops them.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
demo="$PWD/.demo"
./scripts/testservers.sh start "$demo" >/dev/null
set -a
# shellcheck disable=SC1091
. "$demo/env"
set +a

if [ -x build/bin/velmar4-dbtest ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "Demo data sources: $VELMAR_TEST_DSN_MARIADB (MySQL) and $VELMAR_TEST_DSN_PG (PostgreSQL)"
    echo "User: $VELMAR_TEST_USER  Password: $VELMAR_TEST_PASSWORD"
    exec build/bin/velmar4-dbtest
fi

export VELMAR_DB_PASSWORD="$VELMAR_TEST_PASSWORD"

runs=("$VELMAR_TEST_DSN_MARIADB" mysql "$VELMAR_TEST_DSN_PG" pgsql "$VELMAR_TEST_DSN_PG_DEFAULT" pgsql)
for ((i = 0; i < ${#runs[@]}; i += 2)); do
    dsn=${runs[i]} server=${runs[i + 1]}
    echo "=== $dsn ($server) ==="
    build/bin/velmar4-dbtest-cli --dsn "$dsn" --user "$VELMAR_TEST_USER" --server "$server" || true
    echo
done
echo "The last data source is a PostgreSQL left at its defaults: its test fails on purpose."
exit 0
