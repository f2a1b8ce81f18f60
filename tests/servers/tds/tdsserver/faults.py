"""Faults on demand. Each comes from the command line (the whole server) or
from the control file, whose `key=value` lines are read again whenever it
changes; a key it names replaces the command line's (`silent=0` ends a silent
start), and a key it leaves out keeps the command line's, so an empty file
leaves the command line's faults:

    silent=1                 accept connections and never answer, not even PRELOGIN
    stall_at=TEXT            stop answering a request whose statement contains TEXT...
    stall_attention=ack      ...and acknowledge the client's ATTENTION (default),
    stall_attention=ignore   ...or never acknowledge it
    drop_at=TEXT             close the connection on a request containing TEXT
    drop_after_login=1       close the connection right after a successful login
    gate_at=TEXT             a request containing TEXT waits...
    gate_file=PATH           ...until PATH exists (the test releases it)
    user=NAME                only sessions of this login suffer the faults above

A request's statement is a batch's text, sp_executesql's statement, another
procedure's name, or TM_BEGIN_XACT / TM_COMMIT_XACT / TM_ROLLBACK_XACT."""

import os
import threading

KEYS = ("silent", "stall_at", "stall_attention", "drop_at", "drop_after_login", "gate_at",
        "gate_file", "user")


def _flag(value):
    return str(value or "").strip().lower() in ("1", "yes", "true", "on")


class FaultSet:
    def __init__(self, settings=None, gates=None):
        s = settings or {}
        self.settings = dict(s)
        self.extra_gates = list(gates or [])
        self.silent = _flag(s.get("silent"))
        self.stall_at = s.get("stall_at") or None
        self.stall_ignores_attention = (s.get("stall_attention") or "ack") == "ignore"
        self.drop_at = s.get("drop_at") or None
        self.drop_after_login = _flag(s.get("drop_after_login"))
        self.gates = list(gates or [])
        if s.get("gate_at") and s.get("gate_file"):
            self.gates.append((s["gate_at"], s["gate_file"]))
        self.user = s.get("user") or None

    def applies_to(self, user):
        return self.user is None or (user or "").casefold() == self.user.casefold()

    def stalls(self, statement):
        return self.stall_at is not None and self.stall_at in statement

    def drops(self, statement):
        return self.drop_at is not None and self.drop_at in statement

    def gate_for(self, statement):
        for text, path in self.gates:
            if text in statement:
                return path
        return None


NONE = FaultSet()


def parse_control(text):
    settings = {}
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith("#") or "=" not in line:
            continue
        key, value = line.split("=", 1)
        key = key.strip()
        if key in KEYS:
            settings[key] = value.strip()
    return settings


class Faults:
    """The faults in force: the command line's, with the control file's keys
    over them once it exists."""

    def __init__(self, base, control_path=None):
        self._base = base
        self._path = control_path
        self._lock = threading.Lock()
        self._stamp = None
        self._current = base

    def current(self):
        if not self._path:
            return self._base
        with self._lock:
            try:
                st = os.stat(self._path)
                stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
            except OSError:
                stamp = None
            if stamp != self._stamp:
                self._stamp = stamp
                if stamp is None:
                    self._current = self._base
                else:
                    try:
                        with open(self._path, encoding="utf-8") as f:
                            settings = dict(self._base.settings)
                            settings.update(parse_control(f.read()))
                        self._current = FaultSet(settings, self._base.extra_gates)
                    except OSError:
                        self._current = self._base
            return self._current

    def for_user(self, user):
        faults = self.current()
        return faults if faults.applies_to(user) else NONE
