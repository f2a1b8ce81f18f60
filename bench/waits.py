#!/usr/bin/env python3
"""Where a whole run waits: the context switches of the headless runner and of the
minimal client by thread and by phase, who woke whom, and how long each hand-off
between our own threads took, from the kernel's scheduler trace (perf, system-wide,
so needs root or kernel.perf_event_paranoid <= -1). Run inside the test servers'
environment, like run.py:

    scripts/testservers.sh run DIR python3 bench/waits.py --bin build-bench/bin [--runs 8]

The phases are cut at the client's socket sends, which both programs make alike:
start (to the login packet), connect (the driver's own login statements), login
(ours: lock waits, character set), test (the 18 steps), finish (the last DROP TABLE's
answer, the end of the run, the disconnect) and exit (after the last packet). Where
the connect ends and the test begins is counted for MariaDB Connector/ODBC 3.1 and
psqlODBC 13; the script refuses other send counts."""

import argparse
import os
import re
import statistics
import subprocess
import sys
from collections import Counter

EVENTS = ",".join([
    # sched_waking is traced in the waker's context; sched_wakeup may come on the
    # wakee's CPU, in whatever ran there.
    "sched:sched_switch", "sched:sched_waking", "sched:sched_wakeup_new",
    "sched:sched_process_fork", "sched:sched_process_exit",
    "syscalls:sys_enter_sendto", "syscalls:sys_enter_exit_group"])
LINE = re.compile(r"^\s*(.*?)\s+(-?\d+)/(-?\d+)\s+\[(\d+)\]\s+([\d.]+):\s+(\S+):\s*(.*)$")
SERVERS = ("mariadbd", "mysqld", "postgres")
PHASES = ["start", "connect", "login", "test", "finish", "exit"]
# Sends that end each phase but the last, and the sends of a whole run.
CUTS = {"mysql": ([0, 5, 11, -2, -1], 92), "pgsql": ([0, 6, 8, -2, -1], 69)}


def record(argv, env, path):
    with open(path, "w") as out:
        subprocess.run(["perf", "record", "-q", "-a", "-e", EVENTS, "-o", path + ".data", "--"]
                       + argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       check=True)
        subprocess.run(["perf", "script", "-i", path + ".data", "-F",
                        "comm,pid,tid,cpu,time,event,trace"], stdout=out,
                       stderr=subprocess.DEVNULL, check=True)
    os.unlink(path + ".data")


def analyze(path, program, cuts):
    events = []
    with open(path, errors="replace") as f:
        for line in f:
            m = LINE.match(line)
            if m:
                comm, pid, tid, cpu, t, ev, rest = m.groups()
                events.append((float(t), comm, int(pid), int(tid), ev, rest))
    pid = next(p for t, comm, p, *_ in events if comm.startswith(program[:15]) and p > 0)
    labels = {pid: "main"}
    for t, comm, p, tid, ev, rest in events:
        if ev == "sched:sched_process_fork" and p == pid:
            child = int(re.search(r"child_pid=(\d+)", rest).group(1))
            maker = labels.get(tid)
            # The first thread main makes is the job's, the one a job makes the watchdog.
            labels[child] = ("job" if maker == "main" and "job" not in labels.values() else
                             "watchdog" if maker == "job" and "watchdog" not in labels.values()
                             else f"thread{len(labels)}")
    sends = [t for t, comm, p, tid, ev, rest in events
             if p == pid and ev == "syscalls:sys_enter_sendto"]
    marks, expected = cuts
    if len(sends) != expected:
        sys.exit(f"{path}: {len(sends)} sends, not {expected}: the phases would be cut wrong")
    start = next(t for t, comm, p, *_ in events if p == pid)
    bounds = [start] + [sends[i] for i in marks] + [float("inf")]

    def phase(t):
        return next(PHASES[i] for i in range(len(PHASES)) if t < bounds[i + 1])

    r = {k: Counter() for k in ("switches", "phases", "woken", "handoffs", "latency", "offcpu")}
    woken_at, off_at = {}, {}
    for t, comm, p, tid, ev, rest in events:
        if ev == "sched:sched_switch":
            prev = int(re.search(r"prev_pid=(\d+)", rest).group(1))
            state = re.search(r"prev_state=(\S+)", rest).group(1)
            nxt = int(re.search(r"next_pid=(\d+)", rest).group(1))
            if prev in labels and state not in ("X", "Z"):  # dying is not a switch
                kind = "preempted" if state.startswith("R") else "waits"
                r["switches"][f"{labels[prev]} {kind}"] += 1
                r["phases"][f"{phase(t)} {labels[prev]}"] += 1
                if kind == "waits":
                    off_at[prev] = t
            if nxt in off_at:
                r["offcpu"][labels[nxt]] += (t - off_at.pop(nxt)) * 1000
            if nxt in woken_at:
                t0, key = woken_at.pop(nxt)
                r["latency"][key] += (t - t0) * 1e6
        elif ev in ("sched:sched_waking", "sched:sched_wakeup_new"):
            target = int(re.search(r"(?:^| )pid=(\d+)", rest).group(1))
            if target not in labels:
                continue
            if p == pid:
                who = labels.get(tid, "?")
                key = f"{phase(t)} {who}->{labels[target]}"
                r["handoffs"][key] += 1
                woken_at[target] = (t, key)
            else:
                # The server's answer comes through the loopback's interrupt work as
                # often as from the server's own thread; a timer from the same place.
                who = ("server" if comm.startswith(SERVERS + ("swapper", "ksoftirq")) else
                       "other")
            r["woken"][f"{labels[target]} by {who}"] += 1
    r["ms"] = Counter({PHASES[i]: (min(bounds[i + 1], max(e[0] for e in events if e[2] == pid))
                                   - bounds[i]) * 1000 for i in range(len(PHASES))})
    return r


def mean_of(runs, key):
    keys = sorted(set().union(*(r[key] for r in runs)))
    return {k: sum(r[key][k] for r in runs) / len(runs) for k in keys}


def show(label, runs):
    totals = [sum(r["switches"].values()) for r in runs]
    print(f"  {label}: {statistics.mean(totals):.1f} switches a run "
          f"(median {statistics.median(totals)}, n={len(runs)})")
    for key, title in (("switches", "by thread"), ("phases", "by phase"),
                       ("woken", "woken (server: its thread, the network or a timer)"), ("handoffs", "our hand-offs"),
                       ("offcpu", "off-CPU ms"), ("ms", "phase ms")):
        means = mean_of(runs, key)
        if key == "handoffs":
            lat = mean_of(runs, "latency")
            text = ", ".join(f"{k} {v:.1f} ({lat.get(k, 0) / v:.0f} us)" for k, v in means.items())
        else:
            text = ", ".join(f"{k} {v:.1f}" for k, v in means.items())
        print(f"    {title}: {text or '-'}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bin", required=True)
    p.add_argument("--work", default="/tmp")
    p.add_argument("--runs", type=int, default=8)
    p.add_argument("--runner", help="another build of the headless runner to look at")
    a = p.parse_args()
    if subprocess.run(["perf", "stat", "-e", "sched:sched_switch", "true"],
                      capture_output=True).returncode != 0:
        sys.exit("perf cannot read the scheduler's tracepoints here (root, linux-perf)")
    env = dict(os.environ, VELMAR_DB_PASSWORD=os.environ["VELMAR_TEST_PASSWORD"])
    user = os.environ["VELMAR_TEST_USER"]
    runner = a.runner or f"{a.bin}/velmar4-dbtest-cli"
    with open("/proc/loadavg") as f:
        print(f"load average {' '.join(f.read().split()[:3])}")
    for name, dsn, kind in (("MariaDB", os.environ["VELMAR_TEST_DSN_MARIADB"], "mysql"),
                            ("PostgreSQL", os.environ["VELMAR_TEST_DSN_PG"], "pgsql")):
        contenders = {
            "headless runner": [runner, "--dsn", dsn, "--user", user, "--server", kind],
            "minimal client": [f"{a.bin}/bench_minimal", dsn, user, kind]}
        runs = {label: [] for label in contenders}
        for i in range(a.runs):
            for label, argv in contenders.items():
                path = f"{a.work}/waits-{kind}-{i}-{label.split()[0]}.txt"
                record(argv, env, path)
                runs[label].append(analyze(path, os.path.basename(argv[0]), CUTS[kind]))
                os.unlink(path)
        print(f"{name} (under perf: the times are longer than in run.py):")
        for label in contenders:
            show(label, runs[label])


if __name__ == "__main__":
    main()
