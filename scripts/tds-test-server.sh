#!/usr/bin/env bash
# A TDS 7.4 test server speaking SQL Server's protocol (it is not SQL Server), in the
# foreground on 127.0.0.1 until Ctrl-C or SIGTERM. Needs only Debian's python3.
#
#   tds-test-server.sh --port N|0 --user U --password P --database D [options]
#
# --port 0 picks a free port; the first line printed is "listening on 127.0.0.1:PORT".
# More logins: --add-user NAME PASSWORD, --nocreate-user NAME PASSWORD (no CREATE TABLE).
# Faults: --silent, --stall-at TEXT [--stall-attention ack|ignore], --drop-at TEXT,
# --drop-after-login, --gate TEXT FILE, --fault-user NAME, --control FILE.
# See tests/servers/tds/README.md.
set -euo pipefail
here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
export PYTHONPATH=$here/../tests/servers/tds
# -B: no bytecode files in the source tree.
exec /usr/bin/python3 -B -m tdsserver "$@"
