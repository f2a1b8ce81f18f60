#!/usr/bin/env python3
"""Runs every benchmark and prints each figure as a ratio measured in this run,
with the raw medians beside it. Called by scripts/bench.sh, which builds the
programs and starts the throwaway servers; see bench/RESULTS.md."""

import argparse
import os
import platform
import queue
import re
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

DEVNULL = subprocess.DEVNULL


def note(text=""):
    print(text, flush=True)


def machine_load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def run_once(argv, env, stdin_path=None, timeout=None, stdout_path=None):
    """One run: wall seconds, peak resident memory in KiB (as the kernel's rusage
    has it, which includes the forked parent's image before the exec), exit status,
    context switches (voluntary and involuntary, of every thread)."""
    stdin = open(stdin_path, "rb") if stdin_path else DEVNULL
    stdout = open(stdout_path, "wb") if stdout_path else DEVNULL
    try:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, env=env, stdin=stdin, stdout=stdout, stderr=DEVNULL)
        deadline = None if timeout is None else start + timeout
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            if deadline and time.perf_counter() > deadline:
                proc.kill()
                os.wait4(proc.pid, 0)
                return None
            time.sleep(0.0005)
        wall = time.perf_counter() - start
        proc.returncode = os.waitstatus_to_exitcode(status)
        return wall, usage.ru_maxrss, proc.returncode, usage.ru_nvcsw + usage.ru_nivcsw
    finally:
        if stdin_path:
            stdin.close()
        if stdout_path:
            stdout.close()


class Contender:
    def __init__(self, label, argv, env, stdin_path=None, stdout_path=None):
        self.label, self.argv, self.env = label, argv, env
        self.stdin_path, self.stdout_path = stdin_path, stdout_path
        # A program that reports its own peak memory (the first-paint hook) writes it here.
        self.report_path = env.get("BENCH_FIRSTPAINT_REPORT")
        self.times, self.rss, self.switches = [], [], []

    def run(self, timeout=None):
        result = run_once(self.argv, self.env, self.stdin_path, timeout, self.stdout_path)
        if result is None:
            return False
        wall, rss, code, switches = result
        if code != 0:
            sys.exit(f"{self.label}: exit status {code}: {' '.join(self.argv)}")
        self.times.append(wall)
        self.switches.append(switches)
        if self.report_path:
            with open(self.report_path) as f:
                rss = int(f.read().split()[1])
        self.rss.append(rss)
        return True

    def rows(self):
        """Lines the last run printed, when its output was kept."""
        with open(self.stdout_path, "rb") as f:
            return f.read().count(b"\n")

    @property
    def ms(self):
        return statistics.median(self.times) * 1000

    @property
    def switches_per_run(self):
        return statistics.median(self.switches)

    @property
    def rss_mib(self):
        return statistics.median(self.rss) / 1024


def race(contenders, runs, warmup=1):
    """Runs the contenders in turn, `runs` times each after a warm-up, so that
    a change in the machine's load falls on all of them alike."""
    for _ in range(warmup):
        for c in contenders:
            c.run()
            c.times.clear()
            c.rss.clear()
            c.switches.clear()
    for r in range(runs):
        # Each round starts with another contender: none always follows the same one.
        for c in contenders[r % len(contenders):] + contenders[:r % len(contenders)]:
            c.run()


def verdict(ratio, limit, at_most=True):
    met = ratio <= limit if at_most else ratio >= limit
    sign = "<=" if at_most else ">="
    return f"target {sign} {limit:.2f}x: {'met' if met else 'MISSED'}"


def ratio_line(name, ours, other, limit=None, at_most=True):
    ratio = ours.ms / other.ms
    target = f"  [{verdict(ratio, limit, at_most)}]" if limit else ""
    note(f"  {name}: {ratio:.2f}x  (medians: {ours.label} {ours.ms:.1f} ms, "
         f"{other.label} {other.ms:.1f} ms; n={len(ours.times)}){target}")


# --- whole automatic run ---------------------------------------------------

def switch_line(name, ours, other, limit=None):
    ratio = ours.switches_per_run / other.switches_per_run
    target = f"  [{verdict(ratio, limit)}]" if limit else ""
    note(f"  {name}: {ratio:.2f}x  (medians: {ours.label} {ours.switches_per_run:.0f}, "
         f"{other.label} {other.switches_per_run:.0f} a run; n={len(ours.switches)}){target}")


def bench_whole_run(a, env, server, dsn, kind):
    work = a.work
    trace, script = f"{work}/{server}.trace", f"{work}/{server}.isql"
    run_env = dict(env, VELMAR_DB_PASSWORD=env["VELMAR_TEST_PASSWORD"])
    user = env["VELMAR_TEST_USER"]
    recorded = subprocess.run(
        [f"{a.bin}/bench_trace", dsn, user, kind, trace, script],
        env=run_env, capture_output=True, text=True)
    if recorded.returncode != 0:
        sys.exit(f"bench_trace failed: {recorded.stderr}")
    ours = Contender("headless runner", [f"{a.bin}/velmar4-dbtest-cli", "--dsn", dsn,
                                         "--user", user, "--server", kind], run_env)
    # The same statements as the runner, as a lean C program sends them.
    minimal = Contender("minimal client", [f"{a.bin}/bench_minimal", dsn, user, kind], run_env)
    floor = Contender("floor", [f"{a.bin}/bench_floor", dsn, user, trace], run_env)
    isql = Contender("isql -b", ["isql", "-b", dsn, user, env["VELMAR_TEST_PASSWORD"]],
                     run_env, stdin_path=script)
    contenders = [ours, minimal, floor, isql]
    if a.baseline_cli:
        baseline = Contender("baseline runner", [a.baseline_cli] + ours.argv[1:], run_env)
        contenders.append(baseline)
    load_before = machine_load()
    race(contenders, a.runs)
    note(f"Whole automatic run on {server} ({recorded.stdout.strip()}; "
         f"load average {load_before} before, {machine_load()} after):")
    ratio_line("time     runner / minimal", ours, minimal, 1.05)
    switch_line("switches runner / minimal", ours, minimal, 1.10)
    ratio_line("time     runner / floor", ours, floor, 1.05)
    switch_line("switches runner / floor", ours, floor)
    ratio_line("time     minimal / floor", minimal, floor)
    ratio_line("time     runner / isql ", ours, isql)
    note(f"  context switches per run (median): runner {ours.switches_per_run:.0f}, "
         f"minimal {minimal.switches_per_run:.0f}, floor {floor.switches_per_run:.0f}, "
         f"isql {isql.switches_per_run:.0f}")
    if a.baseline_cli:
        ratio_line("time     runner / baseline", ours, baseline)
        switch_line("switches runner / baseline", ours, baseline)


# --- headless runner start -------------------------------------------------

def bench_cli_start(a, env):
    """The runner's start-up and exit alone: `--version` reads the command line,
    prints one line and ends, against a process that does nothing."""
    ours = Contender("--version", [f"{a.bin}/velmar4-dbtest-cli", "--version"], env)
    floor = Contender("true", ["/bin/true"], env)
    contenders = [ours, floor]
    if a.baseline_cli:
        baseline = Contender("baseline --version", [a.baseline_cli, "--version"], env)
        contenders.append(baseline)
    race(contenders, a.runs * 2)
    note("Headless runner start and exit (--version):")
    ratio_line("--version / true", ours, floor)
    if a.baseline_cli:
        ratio_line("--version / baseline", ours, baseline)


# --- round trips: statements per run, and a slow link ----------------------

class MariaDbCounter:
    """Statements in what a MariaDB client sends: packets that begin a command
    (sequence 0) with COM_QUERY or COM_STMT_EXECUTE."""

    def __init__(self):
        self.buf = b""

    def feed(self, data):
        self.buf += data
        count = 0
        while len(self.buf) >= 4:
            length = self.buf[0] | self.buf[1] << 8 | self.buf[2] << 16
            if len(self.buf) < 4 + length:
                break
            if self.buf[3] == 0 and length and self.buf[4] in (0x03, 0x17):
                count += 1
            self.buf = self.buf[4 + length:]
        return count


class PostgresCounter:
    """Statements in what a PostgreSQL client sends: simple queries ('Q') and
    executions of the extended protocol ('E'), after the untyped start-up
    messages (an SSL or GSS request, the start-up itself)."""

    def __init__(self):
        self.buf = b""
        self.started = False

    def feed(self, data):
        self.buf += data
        count = 0
        while True:
            if not self.started:
                if len(self.buf) < 8:
                    break
                length, code = struct.unpack("!ii", self.buf[:8])
                if len(self.buf) < length:
                    break
                self.buf = self.buf[length:]
                self.started = code not in (80877103, 80877104)
                continue
            if len(self.buf) < 5:
                break
            kind, length = self.buf[:1], struct.unpack("!i", self.buf[1:5])[0]
            if len(self.buf) < 1 + length:
                break
            if kind in (b"Q", b"E"):
                count += 1
            self.buf = self.buf[1 + length:]
        return count


class Relay:
    """A loopback relay in front of a server. It holds back what it passes by
    `delay` seconds each way (a slow link) and counts, per connection, the
    statements the client sends and the round trips: the turns at which the
    client speaks after the server has."""

    def __init__(self, target_port, counter, delay=0.0):
        self.target, self.counter, self.delay = target_port, counter, delay
        self.lock = threading.Lock()
        self.statements = self.round_trips = 0
        self.listener = socket.socket()
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(16)
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._accept, daemon=True).start()

    def take_counts(self):
        with self.lock:
            counts = (self.statements, self.round_trips)
            self.statements = self.round_trips = 0
        return counts

    def _accept(self):
        while True:
            client, _ = self.listener.accept()
            server = socket.create_connection(("127.0.0.1", self.target))
            for s in (client, server):
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            turn = {"server_spoke": True, "counter": self.counter()}
            threading.Thread(target=self._pump, args=(client, server, True, turn),
                             daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, False, turn),
                             daemon=True).start()

    def _pump(self, src, dst, from_client, turn):
        pending = queue.Queue()

        def deliver():
            while True:
                due, data = pending.get()
                if data is None:
                    break
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                try:
                    dst.sendall(data)
                except OSError:
                    break
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

        writer = threading.Thread(target=deliver, daemon=True)
        writer.start()
        while True:
            try:
                data = src.recv(65536)
            except OSError:
                data = b""
            if not data:
                pending.put((0, None))
                break
            with self.lock:
                if from_client:
                    if turn["server_spoke"]:
                        self.round_trips += 1
                        turn["server_spoke"] = False
                    self.statements += turn["counter"].feed(data)
                else:
                    turn["server_spoke"] = True
            pending.put((time.monotonic() + self.delay, data))
        writer.join()


def odbc_ini_through(work, name, dsn, port):
    """A copy of the user data sources with `name`: `dsn` with its port
    pointed at `port`."""
    with open(os.environ["ODBCINI"]) as f:
        text = f.read()
    section = re.search(r"^\[" + re.escape(dsn) + r"\]\n(.*?)(?=^\[|\Z)", text, re.M | re.S).group(1)
    section = re.sub(r"^(PORT|Port)=.*$", lambda m: f"{m.group(1)}={port}", section, flags=re.M)
    path = f"{work}/odbc-{name}.ini"
    with open(path, "w") as f:
        f.write(text + f"\n[{name}]\n{section}")
    return path


def bench_round_trips(a, env, server, dsn, kind, port_variable, counter):
    work = a.work
    trace = f"{work}/{server}-rt.trace"
    user, password = env["VELMAR_TEST_USER"], env["VELMAR_TEST_PASSWORD"]
    run_env = dict(env, VELMAR_DB_PASSWORD=password)
    # A whole run first leaves the database as every run leaves it (no scratch
    # table), as the trace expects.
    subprocess.run([f"{a.bin}/velmar4-dbtest-cli", "--dsn", dsn, "--user", user, "--server", kind],
                   env=run_env, stdout=DEVNULL, check=True)
    recorded = subprocess.run([f"{a.bin}/bench_trace", dsn, user, kind, trace, os.devnull],
                              env=run_env, capture_output=True, text=True)
    if recorded.returncode != 0:
        sys.exit(f"bench_trace failed: {recorded.stderr}")
    target = int(env[port_variable])

    counting = Relay(target, counter)
    count_env = dict(run_env, ODBCINI=odbc_ini_through(work, "counted", dsn, counting.port))
    ours = Contender("headless runner", [f"{a.bin}/velmar4-dbtest-cli", "--dsn", "counted",
                                         "--user", user, "--server", kind], count_env)
    floor = Contender("floor", [f"{a.bin}/bench_floor", "counted", user, trace], count_env)
    minimal = Contender("minimal client", [f"{a.bin}/bench_minimal", "counted", user, kind],
                        count_env)
    ours.run()
    ours_counts = counting.take_counts()
    floor.run()
    floor_counts = counting.take_counts()
    minimal.run()
    minimal_counts = counting.take_counts()
    note(f"Statements per run on {server} (counted on the wire, login included):")
    note(f"  runner / floor: {ours_counts[0] / floor_counts[0]:.2f}x  (runner {ours_counts[0]}, "
         f"floor {floor_counts[0]} statements; round trips {ours_counts[1]} / {floor_counts[1]})")
    note(f"  runner / minimal: {ours_counts[0] / minimal_counts[0]:.2f}x  (minimal "
         f"{minimal_counts[0]} statements, {minimal_counts[1]} round trips)")

    slow = Relay(target, counter, delay=0.020)
    slow_env = dict(run_env, ODBCINI=odbc_ini_through(work, "slow", dsn, slow.port))
    ours = Contender("headless runner", [f"{a.bin}/velmar4-dbtest-cli", "--dsn", "slow",
                                         "--user", user, "--server", kind], slow_env)
    floor = Contender("floor", [f"{a.bin}/bench_floor", "slow", user, trace], slow_env)
    race([ours, floor], a.slow_runs)
    note(f"Whole run on {server} through a link that adds 20 ms each way:")
    ratio_line("runner / floor", ours, floor, 1.10)


# --- code page conversion --------------------------------------------------

def bench_cp1250(a):
    note("Code page conversion, 64 MiB of mixed Czech text (throughput ratio ours/iconv):")
    warm = "glibc.malloc.mmap_max=0:glibc.malloc.trim_threshold=4294967295"
    for label, tunables in (("reused memory", warm), ("fresh memory", None)):
        env = dict(os.environ)
        if tunables:
            env["GLIBC_TUNABLES"] = tunables
        else:
            env.pop("GLIBC_TUNABLES", None)
        out = subprocess.run([f"{a.bin}/bench_cp1250", "64", str(a.cp_runs)], env=env,
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r"(\S+): ours ([\d.]+) MiB/s \(median ([\d.]+) ms\), iconv ([\d.]+) "
                         r"MiB/s \(median ([\d.]+) ms\), throughput ratio ([\d.]+)x", line)
            if not m:
                if label == "reused memory":
                    note(f"  {line}")
                continue
            direction, o, om, i, im, r = m.groups()
            note(f"  {direction} [{label}]: {float(r):.2f}x  (medians: ours {om} ms = {o} MiB/s, "
                 f"iconv {im} ms = {i} MiB/s; n={a.cp_runs})  "
                 f"[{verdict(float(r), 2.0, at_most=False)}]")


# --- data source listing ---------------------------------------------------

def write_odbc_config(directory, count, odd=False):
    """A private configuration with `count` user data sources and no system ones.
    `odd` adds what the driver manager's reader must cope with."""
    os.makedirs(directory, exist_ok=True)
    with open(f"{directory}/odbcinst.ini", "w") as f:
        f.write("[MariaDB Unicode]\nDriver=libmaodbc.so\n\n[PostgreSQL ANSI]\nDriver=psqlodbca.so\n")
    with open(f"{directory}/odbc.ini", "w") as f:
        if odd:
            f.write("[velmar_system]\nDriver = PostgreSQL ANSI\nDatabase=x\n")
    with open(f"{directory}/user.ini", "w") as f:
        if odd:
            f.write("; written by hand\n[ODBC]\nTrace=No\n\n[ODBC Data Sources]\n"
                    "odd_spaces=MariaDB Unicode\n\n"
                    "  [odd_indented]\n\tDriver\t=  PostgreSQL ANSI  \n# Driver=commented\n"
                    "[odd_no_driver]\nDescription=only a description\n\n"
                    "[Odd_Case]\nDRIVER=MariaDB Unicode\n[odd_case]\nDriver=PostgreSQL ANSI\n"
                    "[odd space name]\nServer=x\nDriver=MariaDB Unicode\n")
        drivers = ("MariaDB Unicode", "PostgreSQL ANSI")
        for i in range(count):
            f.write(f"[dsn_{i:05d}]\nDescription=Benchmark source {i}\n"
                    f"Driver={drivers[i % 2]}\nSERVER=127.0.0.1\nPORT=3306\n"
                    f"DATABASE=db{i}\n\n")
    env = dict(os.environ, ODBCSYSINI=directory, ODBCINI=f"{directory}/user.ini")
    return env


def listing(argv, env):
    return subprocess.run(argv, env=env, capture_output=True, check=True).stdout


def without_odbc_section(out):
    """The driver manager of Debian 12 lists its own [ODBC] settings as a source; we do not."""
    return b"".join(l for l in out.splitlines(keepends=True) if not l.startswith(b"ODBC\t"))


def bench_dsn_listing(a):
    note("Listing data sources (user odbc.ini with N sources):")
    root = f"{a.work}/dsn"
    cli = [f"{a.bin}/velmar4-dbtest-cli", "--list-dsn"]
    dm = [f"{a.bin}/bench_dsnlist", "dm"]

    # Our reading of the files must agree with the driver manager's, odd lines included.
    env = write_odbc_config(f"{root}/odd", 300, odd=True)
    ours = listing(cli, env)
    by_dm = without_odbc_section(listing(dm, env))
    by_profile = without_odbc_section(listing([f"{a.bin}/bench_dsnlist", "profile"], env))
    same = ours == by_dm == by_profile
    rows = ours.count(b"\n")
    note(f"  odd configuration, 300 sources: --list-dsn, SQLDataSources and profile calls "
         f"{'agree' if same else 'DISAGREE'} ({rows} rows)")
    if not same:
        for name, out in (("ours", ours), ("dm", by_dm), ("profile", by_profile)):
            with open(f"{root}/odd/{name}.out", "wb") as f:
                f.write(out)
        note(f"  see {root}/odd/*.out")

    note("  growth (median ms; rows listed):")
    note(f"  {'N':>6} {'--list-dsn':>12} {'rows':>6} {'odbcinst -q -s':>15} {'rows':>6} "
         f"{'SQLDataSources':>17} {'rows':>6}")
    sizes = [100, 200, 400, 800, 1600, 10000]
    results = {}
    for n in sizes:
        env = write_odbc_config(f"{root}/n{n}", n)
        out = f"{root}/n{n}"
        contenders = [Contender("--list-dsn", cli, env, stdout_path=f"{out}/cli.out"),
                      Contender("odbcinst -q -s", ["odbcinst", "-q", "-s"], env,
                                stdout_path=f"{out}/odbcinst.out")]
        # The driver manager's way costs minutes at the larger sizes: one run there.
        slow = Contender("SQLDataSources", dm, env, stdout_path=f"{out}/dm.out")
        race(contenders, a.runs if n <= 1600 else max(3, a.runs // 4))
        if n > 200:
            if (a.quick and n > 1600) or not slow.run(timeout=a.slow_timeout):
                slow.times.append(float("nan"))
        else:
            race([slow], a.runs)
        contenders.append(slow)
        rows = [c.rows() if c.times[-1] == c.times[-1] else -1 for c in contenders]
        results[n] = (contenders, rows)
        cells = "".join(f" {c.ms:>{w}.1f} {r:>6}" for c, r, w in zip(contenders, rows, (12, 15, 17)))
        note(f"  {n:>6}{cells}")
    n = max(results)
    (ours, peer, slow), rows = results[n]
    note(f"  at {n} sources ({rows[0]} / {rows[1]} / {rows[2]} rows listed of {n}):")
    ratio_line("--list-dsn / odbcinst -q -s", ours, peer, 1.5)
    return results


# --- wizard start ----------------------------------------------------------

def bench_wizard_start(a, env):
    wizard = f"{a.bin}/velmar4-dbtest"
    if not os.path.exists(wizard):
        note("Wizard start: skipped, no velmar4-dbtest was built.")
        return
    hook = f"{a.bin}/libbench_firstpaint.so"
    runtime = f"{a.work}/xdg-runtime"
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    gui_env = dict(env, QT_QPA_PLATFORM="offscreen", LD_PRELOAD=hook, XDG_RUNTIME_DIR=runtime)
    # The dialog gets the wizard's size: both paint as many pixels.
    report = f"{a.work}/firstpaint-wizard"
    run_once([wizard], dict(gui_env, BENCH_FIRSTPAINT_REPORT=report), timeout=60)
    with open(report) as f:
        size = f.read().split()[0]
    ours = Contender("wizard", [wizard], dict(gui_env, BENCH_FIRSTPAINT_REPORT=report))
    floor = Contender("one dialog", [f"{a.bin}/bench_qtdialog", size],
                      dict(gui_env, BENCH_FIRSTPAINT_REPORT=f"{a.work}/firstpaint-dialog"))
    race([ours, floor], a.runs)
    note(f"Wizard start to first painted window (offscreen, {size} pixels, "
         f"private ODBC configuration with a few sources):")
    ratio_line("time   wizard / one dialog", ours, floor, 1.3)
    mem = ours.rss_mib / floor.rss_mib
    note(f"  peak memory wizard / one dialog: {mem:.2f}x  (medians: wizard {ours.rss_mib:.1f} MiB, "
         f"one dialog {floor.rss_mib:.1f} MiB)  [{verdict(mem, 1.2)}]")
    # The list filled at start with 10,000 sources.
    big = dict(gui_env, **{k: v for k, v in write_odbc_config(f"{a.work}/dsn/n10000", 10000).items()
                           if k in ("ODBCSYSINI", "ODBCINI")}, BENCH_FIRSTPAINT_REPORT=report)
    refill = Contender("wizard, 10,000 sources", [wizard], big)
    race([refill], max(3, a.runs // 4))
    note(f"  with 10,000 sources: {refill.ms:.0f} ms to the first paint, "
         f"{refill.rss_mib:.1f} MiB")


# --- stop latency ----------------------------------------------------------

def bench_stop(a, env, server, dsn, kind):
    run_env = dict(env, VELMAR_DB_PASSWORD=env["VELMAR_TEST_PASSWORD"])
    out = subprocess.run([f"{a.bin}/bench_stop", dsn, env["VELMAR_TEST_USER"], kind],
                         env=run_env, capture_output=True, text=True)
    if out.returncode != 0:
        sys.exit(f"bench_stop failed: {out.stderr}")
    note(f"Stop latency on {server} (statements sent after the request; target at most 1):")
    for line in out.stdout.splitlines():
        m = re.search(r"max_after=(\d+)", line)
        suffix = f"  [target <= 1: {'met' if int(m.group(1)) <= 1 else 'MISSED'}]" if m else ""
        note(f"  {line}{suffix}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--work", required=True)
    p.add_argument("--runs", type=int, default=15)
    p.add_argument("--cp-runs", type=int, default=9)
    p.add_argument("--slow-timeout", type=int, default=1800)
    p.add_argument("--quick", action="store_true", help="leave out the driver manager's listing of 10,000 sources (minutes)")
    p.add_argument("--slow-runs", type=int, default=5,
                   help="runs of each side through the 20 ms link")
    p.add_argument("--only", default="run,cli,trips,cp1250,dsn,wizard,stop")
    p.add_argument("--baseline-cli", help="another build of velmar4-dbtest-cli to race against "
                   "ours in the whole runs and the start (before and after a change)")
    a = p.parse_args()
    os.makedirs(a.work, exist_ok=True)
    only = set(a.only.split(","))
    env = dict(os.environ)

    with open("/proc/cpuinfo") as f:
        cpu = next((l.split(":", 1)[1].strip() for l in f if l.startswith("model name")), "?")
    note(f"{time.strftime('%Y-%m-%d %H:%M %Z')}  {platform.node()}  {cpu}, {os.cpu_count()} CPUs, "
         f"{platform.system()} {platform.release()}")
    note(f"load average at start: {machine_load()}")
    note()
    if "run" in only:
        bench_whole_run(a, env, "MariaDB", env["VELMAR_TEST_DSN_MARIADB"], "mysql")
        bench_whole_run(a, env, "PostgreSQL", env["VELMAR_TEST_DSN_PG"], "pgsql")
    if "trips" in only:
        bench_round_trips(a, env, "MariaDB", env["VELMAR_TEST_DSN_MARIADB"], "mysql",
                          "VELMAR_TEST_MARIADB_PORT", MariaDbCounter)
        bench_round_trips(a, env, "PostgreSQL", env["VELMAR_TEST_DSN_PG"], "pgsql",
                          "VELMAR_TEST_PG_PORT", PostgresCounter)
    if "cli" in only:
        bench_cli_start(a, env)
    if "cp1250" in only:
        bench_cp1250(a)
    if "dsn" in only:
        bench_dsn_listing(a)
    if "wizard" in only:
        bench_wizard_start(a, env)
    if "stop" in only:
        bench_stop(a, env, "MariaDB", env["VELMAR_TEST_DSN_MARIADB"], "mysql")
        bench_stop(a, env, "PostgreSQL", env["VELMAR_TEST_DSN_PG"], "pgsql")
    note()
    note(f"load average at end: {machine_load()}")


if __name__ == "__main__":
    main()
