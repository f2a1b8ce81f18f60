#!/usr/bin/env bash
# Throwaway MariaDB and PostgreSQL servers for the tests and the demo, and our TDS test server
# for MS SQL Server's dialect (SQL Server's protocol, not SQL Server; a second instance of it
# never answers), together with a private ODBC configuration (drivers, user and system DSNs)
# and an env file pointing at it.
#
#   testservers.sh start DIR          start the servers with all data under DIR
#   testservers.sh stop DIR           stop them (by their PIDs only)
#   testservers.sh env DIR            print the path of the env file
#   testservers.sh run DIR CMD ARGS   run CMD with the env file exported
#
# Nothing outside DIR is touched, except /tmp/velmar-testservers-<hash> when a socket path
# under DIR would be too long or the postgres user cannot reach DIR.
set -euo pipefail

readonly PG_BIN=${VELMAR_PG_BIN:-/usr/lib/postgresql/15/bin}
readonly HOST=127.0.0.1
readonly TEST_USER=velmar
readonly TEST_PASSWORD=Velmar4test
readonly SPECIAL_USER=velmar_special
# Characters that break naive connection strings, format strings and SQL quoting.
readonly SPECIAL_PASSWORD="p;w}{=%s 'x"
# May log in and work with tables, but not create one.
readonly NOCREATE_USER=velmar_nocreate
readonly NOCREATE_PASSWORD=Velmar4nocreate
# Nothing listens there: a connection is refused at once.
readonly CLOSED_PORT=1
readonly MY_DATABASE=velmar
readonly PG_DATABASE=velmar_pg
readonly PG_DEFAULT_DATABASE=velmar_pgdef
# A database that takes encrypted sessions only.
readonly PG_TLS_DATABASE=velmar_pgtls
readonly TDS_DATABASE=velmar
readonly MY_ADMIN=root
readonly PG_ADMIN=postgres
readonly STOP_GRACE_SECONDS=8
# sun_path holds 107 characters; stay clearly below it.
readonly MAX_SOCKET_PATH=100
# The ODBC configuration's templates, beside this script.
TEMPLATES=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)/testservers
readonly TEMPLATES
TDS_SERVER=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)/tds-test-server.sh
readonly TDS_SERVER

die() {
    echo "testservers: $*" >&2
    exit 1
}

usage() {
    echo "usage: $0 start|stop|env DIR  or  $0 run DIR CMD [ARGS...]" >&2
    exit 2
}

is_root() { [ "$(id -u)" -eq 0 ]; }

# Runs a command as the OS user that owns the PostgreSQL cluster.
as_pg() {
    if is_root; then
        (cd / && runuser -u postgres -- "$@")
    else
        "$@"
    fi
}

shell_quote() { printf "'%s'" "${1//\'/\'\\\'\'}"; }
sql_quote() {
    local s=${1//\\/\\\\}
    printf "'%s'" "${s//\'/\'\'}"
}

# Paths of DIR's servers; the PostgreSQL root may have been moved to the side directory.
layout() {
    my_dir=$dir/mariadb
    my_data=$my_dir/data
    my_pidfile=$my_dir/mariadbd.pid
    my_log=$my_dir/mariadbd.log
    side=/tmp/velmar-testservers-$(printf '%s' "$dir" | md5sum | cut -c1-12)
    state=$dir/state
    envfile=$dir/env
    odbcsys=$dir/odbcsys
    odbcuser=$dir/odbcuser
    tds_dir=$dir/tds
    tls_dir=$dir/tls
}

use_pg_root() {
    pg_root=$1
    pg_data=$pg_root/data
    pg_log=$pg_root/postgres.log
}

load_state() {
    my_port="" pg_port="" my_sock="" pg_root="" tds_port="" tds_silent_port=""
    # shellcheck disable=SC1090
    [ -f "$state" ] && . "$state"
    if [ -n "$pg_root" ]; then
        use_pg_root "$pg_root"
    else
        use_pg_root "$dir/pg"
    fi
}

cmdline_has() { # PID ARG: is ARG one of the process's arguments?
    tr '\0' '\n' 2>/dev/null <"/proc/$1/cmdline" | grep -Fqx -- "$2"
}

# Prints the PID of DIR's mariadbd when it is alive, nothing otherwise.
my_pid() {
    local pid
    pid=$(head -n1 "$my_pidfile" 2>/dev/null) || return 0
    [[ $pid =~ ^[0-9]+$ ]] && cmdline_has "$pid" "--datadir=$my_data" && echo "$pid"
    return 0
}

pg_pid() {
    local pid
    pid=$(head -n1 "$pg_data/postmaster.pid" 2>/dev/null) || return 0
    [[ $pid =~ ^[0-9]+$ ]] && cmdline_has "$pid" "$pg_data" && echo "$pid"
    return 0
}

# Prints the PID of DIR's TDS test server $1 (main or silent) when it is alive.
tds_pid() {
    local pid
    pid=$(head -n1 "$tds_dir/$1.pid" 2>/dev/null) || return 0
    [[ $pid =~ ^[0-9]+$ ]] && cmdline_has "$pid" "$tds_dir/$1.control" && echo "$pid"
    return 0
}

# Starts TDS test server $1 (main or silent) on a port of its own choosing; the main one
# knows the three logins, the silent one never answers. The port is read from its first line.
start_tds_instance() {
    local name=$1 pid i port
    shift
    mkdir -p "$tds_dir"
    # The control file a test writes to switch faults on (see tests/servers/tds/README.md);
    # the instance's own path in it also tells its process from any other.
    : >"$tds_dir/$name.control"
    # Made here, not by the background job's redirection, so that the first read below
    # cannot come before the file exists (under set -e a failed read ends this job).
    : >"$tds_dir/$name.log"
    setsid "$TDS_SERVER" --port 0 --user "$TEST_USER" --password "$TEST_PASSWORD" \
        --add-user "$SPECIAL_USER" "$SPECIAL_PASSWORD" \
        --nocreate-user "$NOCREATE_USER" "$NOCREATE_PASSWORD" \
        --database "$TDS_DATABASE" --control "$tds_dir/$name.control" "$@" \
        </dev/null >>"$tds_dir/$name.log" 2>&1 9>&- &
    pid=$!
    echo "$pid" >"$tds_dir/$name.pid"
    for ((i = 0; i < 100; i++)); do
        port=$(sed -n 's/^listening on [0-9.]*:\([0-9]*\)$/\1/p' "$tds_dir/$name.log")
        if [ -n "$port" ]; then
            echo "$port" >"$tds_dir/$name.port"
            return 0
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    tail -n 20 "$tds_dir/$name.log" >&2
    die "the TDS test server ($name) did not start (see $tds_dir/$name.log)"
}

start_tds() {
    start_tds_instance main
    start_tds_instance silent --silent
}

# A random port that nothing on this machine has bound (TCP, v4 or v6), other than $1.
pick_port() {
    local used p _ local_addr
    used=" $(while read -r _ local_addr _; do
        p=${local_addr##*:}
        [[ $p =~ ^[0-9A-Fa-f]+$ ]] && printf '%d ' "$((16#$p))"
    done < <(cat /proc/net/tcp /proc/net/tcp6 2>/dev/null)) "
    while :; do
        p=$((20000 + RANDOM % 12000))
        [[ $used == *" $p "* || $p == "${1:-}" ]] || break
    done
    echo "$p"
}

odbc_driver_dir() {
    local arch d
    arch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch 2>/dev/null || true)
    d=/usr/lib/$arch/odbc
    if [ -z "$arch" ] || [ ! -e "$d/libmaodbc.so" ]; then
        d=$(dirname "$(compgen -G '/usr/lib/*/odbc/libmaodbc.so' | head -n1)")
    fi
    echo "$d"
}

# A CA of our own, a server certificate it signed for 127.0.0.1 and localhost, and a second
# CA that signed nothing (a data source trusting it must refuse the server). Made before any
# server starts: the background jobs only read them.
make_certificates() {
    local ext=$tls_dir/server.ext
    mkdir -p "$tls_dir"
    chmod 0755 "$tls_dir"
    printf '%s\n' "subjectAltName = IP:$HOST, DNS:localhost" "basicConstraints = CA:FALSE" \
        "keyUsage = digitalSignature, keyEncipherment" "extendedKeyUsage = serverAuth" >"$ext"
    {
        openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmar test CA" \
            -keyout "$tls_dir/ca.key" -out "$tls_dir/ca.pem" &&
            openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Velmar other CA" \
                -keyout "$tls_dir/other-ca.key" -out "$tls_dir/other-ca.pem" &&
            openssl req -newkey rsa:2048 -nodes -subj "/CN=$HOST" \
                -keyout "$tls_dir/server.key" -out "$tls_dir/server.csr" &&
            openssl x509 -req -in "$tls_dir/server.csr" -CA "$tls_dir/ca.pem" \
                -CAkey "$tls_dir/ca.key" -CAcreateserial -days 30 -extfile "$ext" \
                -out "$tls_dir/server.pem"
    } >"$tls_dir/openssl.log" 2>&1 || {
        cat "$tls_dir/openssl.log" >&2
        die "openssl could not make the test certificates"
    }
    chmod 0644 "$tls_dir"/*.pem
    chmod 0600 "$tls_dir"/*.key
}

mariadbd_options() {
    printf '%s\n' --no-defaults --datadir="$my_data" --skip-name-resolve --skip-log-bin \
        --innodb-buffer-pool-size=16M --innodb-log-file-size=4M \
        --innodb-flush-log-at-trx-commit=2 --innodb-doublewrite=0
    # mariadbd refuses to run as root unless told to.
    is_root && echo --user=root
    return 0
}

start_mariadb() {
    local opts pid i seen
    mapfile -t opts < <(mariadbd_options)
    mkdir -p "$my_dir" "$(dirname "$my_sock")"
    # Root logs in without a password through the socket: keep it to ourselves.
    chmod 0700 "$my_dir" "$(dirname "$my_sock")"
    mkdir -p "$my_dir/tmp"
    # mariadb-install-db given --user chowns the system's PAM plugin directory (and breaks
    # on a datadir with spaces); --loose-user only reaches the bootstrap server.
    mariadb-install-db "${opts[@]/#--user=/--loose-user=}" \
        --auth-root-authentication-method=normal --skip-test-db \
        >"$my_dir/install.log" 2>&1 9>&- || {
        tail -n 20 "$my_dir/install.log" >&2
        die "mariadb-install-db failed (see $my_dir/install.log)"
    }
    for _ in 1 2 3 4 5; do
        seen=$(wc -l 2>/dev/null <"$my_log" || echo 0)
        setsid mariadbd "${opts[@]}" --character-set-server=utf8mb4 --performance-schema=OFF \
            --port="$my_port" --bind-address="$HOST" --socket="$my_sock" \
            --pid-file="$my_pidfile" --log-error="$my_log" --tmpdir="$my_dir/tmp" \
            --ssl-ca="$tls_dir/ca.pem" --ssl-cert="$tls_dir/server.pem" \
            --ssl-key="$tls_dir/server.key" \
            </dev/null >>"$my_log" 2>&1 9>&- &
        pid=$!
        for ((i = 0; i < 600; i++)); do
            kill -0 "$pid" 2>/dev/null || break
            if mariadb-admin --no-defaults -S "$my_sock" -u"$MY_ADMIN" ping >/dev/null 2>&1; then
                setup_mariadb
                # The caller runs us as a background job: hand the final port back.
                echo "$my_port" >"$my_dir/port"
                return 0
            fi
            sleep 0.1
        done
        if kill -0 "$pid" 2>/dev/null; then
            kill -KILL "$pid"
            break
        fi
        tail -n +"$((seen + 1))" "$my_log" | grep -q 'Address already in use' || break
        my_port=$(pick_port "$pg_port")
    done
    tail -n 20 "$my_log" >&2
    die "mariadbd did not start (see $my_log)"
}

setup_mariadb() {
    local pw spw npw
    pw=$(sql_quote "$TEST_PASSWORD")
    spw=$(sql_quote "$SPECIAL_PASSWORD")
    npw=$(sql_quote "$NOCREATE_PASSWORD")
    mariadb --no-defaults -S "$my_sock" -u"$MY_ADMIN" <<EOF
-- Root stays reachable through the private socket only.
DELETE FROM mysql.global_priv WHERE User = 'root' AND Host <> 'localhost';
FLUSH PRIVILEGES;
CREATE DATABASE $MY_DATABASE DEFAULT CHARACTER SET utf8mb4;
CREATE USER '$TEST_USER'@'%' IDENTIFIED BY $pw;
GRANT ALL PRIVILEGES ON $MY_DATABASE.* TO '$TEST_USER'@'%';
CREATE USER '$SPECIAL_USER'@'%' IDENTIFIED BY $spw;
GRANT ALL PRIVILEGES ON $MY_DATABASE.* TO '$SPECIAL_USER'@'%';
CREATE USER '$NOCREATE_USER'@'%' IDENTIFIED BY $npw;
GRANT SELECT, INSERT, UPDATE, DELETE, DROP, ALTER ON $MY_DATABASE.* TO '$NOCREATE_USER'@'%';
EOF
}

# The cluster runs as postgres when we are root, so it must live where postgres can reach.
choose_pg_root() {
    local root=$dir/pg socket=/data/.s.PGSQL.65535
    if ((${#root} + ${#socket} > MAX_SOCKET_PATH)) ||
        { is_root && ! runuser -u postgres -- test -x "$dir" 2>/dev/null; }; then
        make_side
        root=$side/pg
    fi
    use_pg_root "$root"
}

# Short, world-traversable home for what cannot live under DIR.
make_side() {
    mkdir -p "$side"
    if [ -L "$side" ] || [ ! -O "$side" ]; then die "$side belongs to someone else"; fi
    chmod 0755 "$side"
}

start_pg() {
    local q_data seen
    mkdir -p "$pg_root"
    chmod 0700 "$pg_root"
    is_root && chown postgres: "$pg_root"
    as_pg "$PG_BIN/initdb" -D "$pg_data" -E UTF8 --locale=C -U "$PG_ADMIN" \
        --auth-local=trust --auth-host=scram-sha-256 --no-sync \
        >"$pg_root/initdb.log" 2>&1 9>&- || {
        tail -n 20 "$pg_root/initdb.log" >&2
        die "initdb failed (see $pg_root/initdb.log)"
    }
    q_data=${pg_data//\'/\'\'}
    # TLS offered, plain still accepted; the key must be the server user's own.
    cp "$tls_dir/server.pem" "$pg_data/server.crt"
    cp "$tls_dir/server.key" "$pg_data/server.key"
    chmod 0600 "$pg_data/server.key"
    { echo "hostnossl $PG_TLS_DATABASE all all reject"; cat "$pg_data/pg_hba.conf"; } \
        >"$pg_data/pg_hba.conf.new"
    mv -f "$pg_data/pg_hba.conf.new" "$pg_data/pg_hba.conf"
    is_root && chown postgres: "$pg_data/server.crt" "$pg_data/server.key" "$pg_data/pg_hba.conf"
    # Durability is worthless for throwaway data; start-up and the tests get faster.
    cat >>"$pg_data/postgresql.conf" <<EOF

listen_addresses = '$HOST'
unix_socket_directories = '$q_data'
unix_socket_permissions = 0700
fsync = off
synchronous_commit = off
full_page_writes = off
shared_buffers = 16MB
ssl = on
EOF
    for _ in 1 2 3 4 5; do
        echo "port = $pg_port" >>"$pg_data/postgresql.conf"
        seen=$(wc -l 2>/dev/null <"$pg_log" || echo 0)
        if as_pg "$PG_BIN/pg_ctl" -D "$pg_data" -l "$pg_log" -w -t 60 start \
            >"$pg_root/pg_ctl.log" 2>&1 9>&-; then
            setup_pg
            echo "$pg_port" >"$pg_root/port"
            return 0
        fi
        tail -n +"$((seen + 1))" "$pg_log" | grep -q 'could not bind' || break
        pg_port=$(pick_port "$my_port")
    done
    cat "$pg_root/pg_ctl.log" >&2
    tail -n 20 "$pg_log" >&2
    die "PostgreSQL did not start (see $pg_log)"
}

setup_pg() {
    psql -X -q -v ON_ERROR_STOP=1 -h "$pg_data" -p "$pg_port" -U "$PG_ADMIN" -d postgres \
        -v pw="$TEST_PASSWORD" -v spw="$SPECIAL_PASSWORD" -v npw="$NOCREATE_PASSWORD" \
        >/dev/null <<EOF
CREATE ROLE $TEST_USER LOGIN PASSWORD :'pw';
CREATE ROLE $SPECIAL_USER LOGIN PASSWORD :'spw';
-- Without CREATE on the schema public, which PostgreSQL 15 gives only the owner.
CREATE ROLE $NOCREATE_USER LOGIN PASSWORD :'npw';
-- The special user may do whatever the normal one may, on the same tables.
GRANT $TEST_USER TO $SPECIAL_USER;
-- Owning the database gives CREATE on its schema public (PostgreSQL 15).
CREATE DATABASE $PG_DATABASE OWNER $TEST_USER ENCODING 'UTF8';
ALTER DATABASE $PG_DATABASE SET standard_conforming_strings = off;
CREATE DATABASE $PG_DEFAULT_DATABASE OWNER $TEST_USER ENCODING 'UTF8';
CREATE DATABASE $PG_TLS_DATABASE OWNER $TEST_USER ENCODING 'UTF8';
ALTER DATABASE $PG_TLS_DATABASE SET standard_conforming_strings = off;
EOF
}

# Writes the template scripts/testservers/$1 to $2 with each @NAME@ put in.
fill_template() {
    local text
    text=$(<"$TEMPLATES/$1")
    text=${text//@DRIVERS@/$drivers}
    text=${text//@HOST@/$HOST}
    text=${text//@MY_PORT@/$my_port}
    text=${text//@PG_PORT@/$pg_port}
    text=${text//@TDS_PORT@/$tds_port}
    text=${text//@TDS_SILENT_PORT@/$tds_silent_port}
    text=${text//@TDS_DATABASE@/$TDS_DATABASE}
    text=${text//@CLOSED_PORT@/$CLOSED_PORT}
    text=${text//@MY_DATABASE@/$MY_DATABASE}
    text=${text//@PG_DEFAULT_DATABASE@/$PG_DEFAULT_DATABASE}
    text=${text//@PG_DATABASE@/$PG_DATABASE}
    text=${text//@PG_TLS_DATABASE@/$PG_TLS_DATABASE}
    text=${text//@MACHINE_NAME@/$machine_name}
    text=${text//@TLS_CA@/$tls_dir/ca.pem}
    text=${text//@TLS_OTHER_CA@/$tls_dir/other-ca.pem}
    [[ $text != *@[A-Z_]*@* ]] || die "template $1 names a value this script does not know"
    printf '%s\n' "$text" >"$2"
}

# This machine's own name when it leads to $HOST: a data source that names the server by it
# looks like one on another machine, and still reaches ours. Nothing when it leads elsewhere.
remote_style_name() {
    local name
    name=$(hostname 2>/dev/null || true)
    [ -n "$name" ] && [ "$name" != localhost ] || return 0
    if getent ahostsv4 "$name" 2>/dev/null | awk '{print $1}' | grep -qx "$HOST"; then
        echo "$name"
    fi
    return 0
}

# The drivers (Debug/CommLog off: psqlODBC would otherwise write logs of its own), a system
# DSN and the user DSNs. psqlODBC url-decodes ConnSettings read from odbc.ini ('+' and %XX);
# ours has neither. LFConversion=0 is the Linux default; spelled out so text comes back byte
# for byte.
write_odbc_config() {
    local drivers
    drivers=$(odbc_driver_dir)
    machine_name=$(remote_style_name)
    [ -e "$drivers/libmaodbc.so" ] || die "MariaDB ODBC driver not found (install odbc-mariadb)"
    mkdir -p "$odbcsys" "$odbcuser"
    fill_template odbcinst.ini "$odbcsys/odbcinst.ini"
    fill_template odbc-system.ini "$odbcsys/odbc.ini"
    fill_template odbc-user.ini "$odbcuser/odbc.ini"
}

write_state() {
    {
        echo "my_port=$my_port"
        echo "pg_port=$pg_port"
        echo "my_sock=$(shell_quote "$my_sock")"
        echo "pg_root=$(shell_quote "$pg_root")"
        echo "tds_port=$tds_port"
        echo "tds_silent_port=$tds_silent_port"
    } >"$state.tmp"
    mv -f "$state.tmp" "$state"
}

write_env() {
    machine_name=$(remote_style_name)
    kv() { printf '%s=%s\n' "$1" "$(shell_quote "$2")"; }
    {
        echo "# Written by scripts/testservers.sh; sourced by 'testservers.sh run'."
        kv ODBCSYSINI "$odbcsys"
        kv ODBCINI "$odbcuser/odbc.ini"
        kv VELMAR_TEST_DIR "$dir"
        kv VELMAR_TEST_HOST "$HOST"
        kv VELMAR_TEST_USER "$TEST_USER"
        kv VELMAR_TEST_PASSWORD "$TEST_PASSWORD"
        kv VELMAR_TEST_SPECIAL_USER "$SPECIAL_USER"
        kv VELMAR_TEST_SPECIAL_PASSWORD "$SPECIAL_PASSWORD"
        kv VELMAR_TEST_NOCREATE_USER "$NOCREATE_USER"
        kv VELMAR_TEST_NOCREATE_PASSWORD "$NOCREATE_PASSWORD"
        kv VELMAR_TEST_MARIADB_PORT "$my_port"
        kv VELMAR_TEST_MARIADB_SOCKET "$my_sock"
        kv VELMAR_TEST_MARIADB_ADMIN "$MY_ADMIN"
        kv VELMAR_TEST_MARIADB_DATABASE "$MY_DATABASE"
        kv VELMAR_TEST_PG_PORT "$pg_port"
        kv VELMAR_TEST_PG_SOCKETDIR "$pg_data"
        kv VELMAR_TEST_PG_ADMIN "$PG_ADMIN"
        kv VELMAR_TEST_PG_DATABASE "$PG_DATABASE"
        kv VELMAR_TEST_PG_DEFAULT_DATABASE "$PG_DEFAULT_DATABASE"
        kv VELMAR_TEST_DSN_MARIADB velmar_mariadb
        kv VELMAR_TEST_DSN_MARIADB_NOBS velmar_mariadb_nobs
        kv VELMAR_TEST_DSN_MARIADB_SYS velmar_mariadb_sys
        kv VELMAR_TEST_DSN_MARIADB_GBK velmar_mariadb_gbk
        kv VELMAR_TEST_DSN_MARIADB_BIG5 velmar_mariadb_big5
        kv VELMAR_TEST_DSN_PG velmar_pg
        kv VELMAR_TEST_DSN_PG_DEFAULT velmar_pg_default
        kv VELMAR_TEST_DSN_PG_NOENC velmar_pg_noenc
        kv VELMAR_TEST_DSN_MARIADB_NODB velmar_mariadb_nodb
        kv VELMAR_TEST_DSN_PG_NODB velmar_pg_nodb
        kv VELMAR_TEST_DSN_MARIADB_CLOSED velmar_mariadb_closed
        kv VELMAR_TEST_DSN_PG_CLOSED velmar_pg_closed
        kv VELMAR_TEST_DSN_NODRIVER velmar_nodriver
        kv VELMAR_TEST_TLS_CA "$tls_dir/ca.pem"
        kv VELMAR_TEST_TLS_OTHER_CA "$tls_dir/other-ca.pem"
        kv VELMAR_TEST_DSN_MARIADB_TLS velmar_mariadb_tls
        kv VELMAR_TEST_DSN_MARIADB_TLS_WRONG_CA velmar_mariadb_tls_wrongca
        kv VELMAR_TEST_DSN_PG_TLS velmar_pg_tls
        kv VELMAR_TEST_DSN_PG_TLS_WRONG_CA velmar_pg_tls_wrongca
        kv VELMAR_TEST_DSN_PG_TLS_WRONG_NAME velmar_pg_tls_wrongname
        kv VELMAR_TEST_DSN_PG_PLAIN_REFUSED velmar_pg_plain_refused
        kv VELMAR_TEST_DSN_MSSQL_TLS velmar_mssql_tls
        # Empty when this machine's name does not lead to the servers.
        kv VELMAR_TEST_REMOTE_STYLE_HOST "$machine_name"
        kv VELMAR_TEST_DSN_MARIADB_BYNAME velmar_mariadb_byname
        kv VELMAR_TEST_DSN_MARIADB_TLS_WRONG_NAME velmar_mariadb_tls_wrongname
        kv VELMAR_TEST_DSN_PG_BYNAME_TLS velmar_pg_byname_tls
        kv VELMAR_TEST_TDS_PORT "$tds_port"
        kv VELMAR_TEST_TDS_SILENT_PORT "$tds_silent_port"
        kv VELMAR_TEST_TDS_DATABASE "$TDS_DATABASE"
        kv VELMAR_TEST_TDS_CONTROL "$tds_dir/main.control"
        kv VELMAR_TEST_TDS_LOG "$tds_dir/main.log"
        kv VELMAR_TEST_DSN_MSSQL velmar_mssql
        kv VELMAR_TEST_DSN_MSSQL_SILENT velmar_mssql_silent
        kv VELMAR_TEST_DSN_MSSQL_SILENT_AUTO velmar_mssql_silent_auto
        kv VELMAR_TEST_DSN_MSSQL_NODB velmar_mssql_nodb
        kv VELMAR_TEST_DSN_MSSQL_CLOSED velmar_mssql_closed
    } >"$envfile.tmp"
    mv -f "$envfile.tmp" "$envfile"
}

# Stops whatever of DIR's servers is alive: graceful first, killed after the grace time.
# A process counts as alive while its command line still names our data directory: that
# ignores a reused PID and a zombie that a slow init has not reaped yet.
stop_servers() {
    local roots=() root my pg i
    load_state
    if [ -f "$state" ]; then roots=("$pg_root"); else roots=("$dir/pg" "$side/pg"); fi
    for root in "${roots[@]}"; do
        use_pg_root "$root"
        my=$(my_pid)
        pg=$(pg_pid)
        [ -n "$my" ] && kill -TERM "$my" 2>/dev/null
        # SIGINT is PostgreSQL's fast shutdown: it does not wait for clients.
        [ -n "$pg" ] && kill -INT "$pg" 2>/dev/null
        for ((i = 0; i < STOP_GRACE_SECONDS * 10; i++)); do
            { [ -n "$my" ] && cmdline_has "$my" "--datadir=$my_data"; } ||
                { [ -n "$pg" ] && cmdline_has "$pg" "$pg_data"; } || break
            sleep 0.1
        done
        if [ -n "$pg" ] && cmdline_has "$pg" "$pg_data"; then
            kill -QUIT "$pg" 2>/dev/null # immediate shutdown
            sleep 1
        fi
        if [ -n "$my" ] && cmdline_has "$my" "--datadir=$my_data"; then
            echo "testservers: killing mariadbd $my" >&2
            kill -KILL "$my" 2>/dev/null || true
        fi
        if [ -n "$pg" ] && cmdline_has "$pg" "$pg_data"; then
            echo "testservers: killing postgres $pg" >&2
            kill -KILL "$pg" 2>/dev/null || true
        fi
    done
    stop_tds
    return 0
}

stop_tds() {
    local name pid pids=() i
    for name in main silent; do
        pid=$(tds_pid "$name")
        [ -n "$pid" ] && pids+=("$pid:$name") && kill -TERM "$pid" 2>/dev/null
    done
    for ((i = 0; i < STOP_GRACE_SECONDS * 10; i++)); do
        local alive=0
        for pid in "${pids[@]}"; do
            cmdline_has "${pid%%:*}" "$tds_dir/${pid#*:}.control" && alive=1
        done
        ((alive)) || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do
        if cmdline_has "${pid%%:*}" "$tds_dir/${pid#*:}.control"; then
            echo "testservers: killing the TDS test server ${pid%%:*}" >&2
            kill -KILL "${pid%%:*}" 2>/dev/null || true
        fi
    done
}

clean() {
    rm -rf -- "$my_dir" "$dir/pg" "$tds_dir" "$tls_dir" "$odbcsys" "$odbcuser" "$envfile" "$state" \
        "$side"
}

cmd_start() {
    local my_job pg_job tds_job rc=0
    load_state
    if [ -n "$my_port" ] && [ -n "$(my_pid)" ] && [ -n "$(pg_pid)" ] &&
        [ -n "$(tds_pid main)" ] && [ -n "$(tds_pid silent)" ]; then
        write_env
        report
        return 0
    fi
    stop_servers
    clean
    my_sock=$my_dir/mariadbd.sock
    if ((${#my_sock} > MAX_SOCKET_PATH)); then
        make_side
        my_sock=$side/mariadb/mariadbd.sock
    fi
    choose_pg_root
    my_port=$(pick_port)
    pg_port=$(pick_port "$my_port")
    # Written before anything starts so that stop finds a half-started cluster too.
    write_state
    make_certificates
    # Both servers come up in parallel, each as a job of its own so that a failure in one
    # still lets us stop the other; each retries with a new port if its port was taken.
    start_mariadb &
    my_job=$!
    start_pg &
    pg_job=$!
    start_tds &
    tds_job=$!
    wait "$my_job" || rc=$?
    wait "$pg_job" || rc=$?
    wait "$tds_job" || rc=$?
    if ((rc != 0)); then
        stop_servers
        die "start failed"
    fi
    my_port=$(cat "$my_dir/port")
    pg_port=$(cat "$pg_root/port")
    tds_port=$(cat "$tds_dir/main.port")
    tds_silent_port=$(cat "$tds_dir/silent.port")
    write_state
    write_odbc_config
    write_env
    report
}

report() {
    echo "MariaDB on $HOST:$my_port, PostgreSQL on $HOST:$pg_port, TDS test server on" \
        "$HOST:$tds_port (silent one on $tds_silent_port); environment in $envfile"
}

cmd_stop() { stop_servers; }

main() {
    (($# >= 2)) || usage
    local cmd=$1
    dir=$2
    shift 2
    case $cmd in
    start)
        (($# == 0)) || usage
        mkdir -p -- "$dir"
        ;;
    stop | env)
        (($# == 0)) || usage
        [ -d "$dir" ] || { [ "$cmd" = env ] && echo "$dir/env"; exit 0; }
        ;;
    run)
        (($# >= 1)) || usage
        [ -f "$dir/env" ] || die "no $dir/env: run '$0 start $dir' first"
        set -a
        # shellcheck disable=SC1091
        . "$dir/env"
        set +a
        exec "$@"
        ;;
    *) usage ;;
    esac
    dir=$(cd -- "$dir" && pwd -P)
    layout
    case $cmd in
    env) echo "$envfile" ;;
    start | stop)
        # One start or stop at a time per DIR; the servers must not inherit the lock.
        exec 9>"$dir/lock"
        flock 9
        "cmd_$cmd"
        ;;
    esac
}

main "$@"
