"""Application locks (sp_getapplock / sp_releaseapplock), shared by all
sessions of the server process. A lock belongs to a session or to its
transaction and goes when that ends."""

import threading
import time
import zlib

MODES = {"shared": "S", "update": "U", "intentshared": "IS", "intentexclusive": "IX",
         "exclusive": "X"}
# Which held modes each requested mode can live with.
COMPATIBLE = {
    "S": {"S", "U", "IS"}, "U": {"S", "IS"}, "IS": {"S", "U", "IS", "IX"},
    "IX": {"IS", "IX"}, "X": set(),
}
# sp_getapplock's return codes.
GRANTED, GRANTED_AFTER_WAIT, TIMED_OUT, CANCELLED, INVALID = 0, 1, -1, -2, -999


class Grant:
    def __init__(self, database, database_id, resource, spid, owner, mode_code):
        self.database, self.database_id, self.resource = database, database_id, resource
        self.spid, self.owner, self.mode_code = spid, owner, mode_code
        self.count = 1

    @property
    def description(self):
        # As SQL Server shows it: principal, the name cut to 32 characters,
        # and a hash of the whole name.
        digest = zlib.crc32(self.resource.encode("utf-16-le")) & 0xFFFFFFFF
        return "0:[%s]:(%08x)" % (self.resource[:32], digest)


class AppLocks:
    def __init__(self):
        self._cond = threading.Condition()
        self._grants = []

    def _blocked(self, database, resource, spid, code):
        return any(g.database == database and g.resource == resource and g.spid != spid
                   and g.mode_code not in COMPATIBLE[code] for g in self._grants)

    def acquire(self, database, database_id, resource, mode, owner, spid, timeout_ms,
                cancelled):
        code = MODES.get(mode.lower())
        if code is None or owner not in ("session", "transaction"):
            return INVALID
        deadline = None if timeout_ms < 0 else time.monotonic() + timeout_ms / 1000
        waited = False
        with self._cond:
            while self._blocked(database, resource, spid, code):
                if cancelled():
                    return CANCELLED
                left = None if deadline is None else deadline - time.monotonic()
                if left is not None and left <= 0:
                    return TIMED_OUT
                waited = True
                self._cond.wait(0.05 if left is None else min(0.05, left))
            for g in self._grants:
                if (g.database, g.resource, g.spid, g.owner, g.mode_code) == (
                        database, resource, spid, owner, code):
                    g.count += 1
                    break
            else:
                self._grants.append(Grant(database, database_id, resource, spid, owner, code))
        return GRANTED_AFTER_WAIT if waited else GRANTED

    def release(self, database, resource, owner, spid):
        """True when the session held the lock (one hold of it is let go)."""
        with self._cond:
            for g in self._grants:
                if (g.database, g.resource, g.spid, g.owner) == (database, resource, spid, owner):
                    g.count -= 1
                    if not g.count:
                        self._grants.remove(g)
                    self._cond.notify_all()
                    return True
        return False

    def release_all(self, spid, owner=None):
        with self._cond:
            self._grants = [g for g in self._grants
                            if g.spid != spid or (owner is not None and g.owner != owner)]
            self._cond.notify_all()

    def held(self):
        with self._cond:
            return list(self._grants)
