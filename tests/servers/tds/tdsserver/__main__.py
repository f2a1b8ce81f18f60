"""Command line: python3 -m tdsserver --port N --user U --password P ..."""

import argparse
import signal
import sys

from .faults import FaultSet, Faults
from .server import Account, Server


def parse_args(argv):
    a = argparse.ArgumentParser(
        prog="tds-test-server",
        description="A TDS 7.4 test server speaking SQL Server's protocol (it is not SQL "
                    "Server), on 127.0.0.1 until stopped.")
    a.add_argument("--port", type=int, required=True, help="0 picks a free port")
    a.add_argument("--host", default="127.0.0.1")
    a.add_argument("--user", required=True)
    a.add_argument("--password", required=True)
    a.add_argument("--add-user", nargs=2, action="append", default=[],
                   metavar=("NAME", "PASSWORD"), help="another login with the same rights")
    a.add_argument("--nocreate-user", nargs=2, action="append", default=[],
                   metavar=("NAME", "PASSWORD"), help="a login without CREATE TABLE")
    a.add_argument("--database", action="append", required=True,
                   help="a database (repeatable); the first is the default")
    a.add_argument("--edition", default="Developer Edition (64-bit)",
                   help="what SERVERPROPERTY('Edition') answers")
    a.add_argument("--control", help="control file of faults (see faults.py)")
    a.add_argument("--silent", action="store_true", help="accept and never answer")
    a.add_argument("--stall-at", metavar="TEXT")
    a.add_argument("--stall-attention", choices=("ack", "ignore"), default="ack")
    a.add_argument("--drop-at", metavar="TEXT")
    a.add_argument("--drop-after-login", action="store_true")
    a.add_argument("--gate", nargs=2, action="append", default=[], metavar=("TEXT", "FILE"),
                   help="a statement containing TEXT waits until FILE exists")
    a.add_argument("--fault-user", metavar="NAME", help="faults touch this login only")
    return a.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    accounts = {args.user: Account(args.password)}
    for name, password in args.add_user:
        accounts[name] = Account(password)
    for name, password in args.nocreate_user:
        accounts[name] = Account(password, can_create=False)
    base = FaultSet({
        "silent": "1" if args.silent else "", "stall_at": args.stall_at,
        "stall_attention": args.stall_attention, "drop_at": args.drop_at,
        "drop_after_login": "1" if args.drop_after_login else "", "user": args.fault_user,
    }, gates=[tuple(g) for g in args.gate])
    server = Server(args.host, args.port, accounts, args.database,
                    Faults(base, args.control), edition=args.edition)
    port = server.bind()
    for signum in (signal.SIGTERM, signal.SIGINT):
        signal.signal(signum, lambda *_: server.stop())
    print("listening on %s:%d" % (args.host, port), flush=True)
    server.serve()
    print("stopped", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
