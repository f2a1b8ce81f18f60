"""The listening server: accounts, databases, the sessions that are logged
in, and what the whole process shares (application locks, faults)."""

import datetime
import socket
import sys
import threading

from .applocks import AppLocks
from .session import Session
from .storage import Database

FIRST_SPID = 51  # SQL Server's user sessions start above the system ones
FIRST_DATABASE_ID = 5  # after master, tempdb, model and msdb


class Account:
    def __init__(self, password, can_create=True):
        self.password = password
        self.can_create = can_create


class Server:
    def __init__(self, host, port, accounts, databases, faults, version=(14, 0, 1000),
                 revision=169, edition="Developer Edition (64-bit)", log_stream=None):
        self.host, self.port = host, port
        self.accounts = {name.casefold(): account for name, account in accounts.items()}
        self.databases = [Database(name) for name in databases]
        self.default_database = databases[0]
        self.faults = faults
        self.version = version
        self.revision = revision
        self.edition = edition
        self.name = socket.gethostname().split(".")[0].upper()
        self.applocks = AppLocks()
        self.stopping = threading.Event()
        self._log_stream = log_stream or sys.stderr
        self._log_lock = threading.Lock()
        self._sessions = {}
        self._lock = threading.Lock()
        self._listener = None

    # -- facts
    def product_version(self):
        major, minor, build = self.version
        return "%d.%d.%d.%d" % (major, minor, build, self.revision)

    def version_text(self):
        return ("Microsoft SQL Server 2017 (RTM) - %s (X64) \n\tVelmar TDS test server: speaks "
                "SQL Server's protocol, it is not SQL Server\n\t%s on Linux\n"
                % (self.product_version(), self.edition))

    def property(self, name):
        props = {
            "productversion": self.product_version(),
            "productmajorversion": str(self.version[0]),
            "productlevel": "RTM",
            "edition": self.edition,
            "engineedition": 3,
            "machinename": self.name,
            "servername": self.name,
            "instancename": None,
            "collation": "Czech_CI_AS",
            "isintegratedsecurityonly": 0,
        }
        return props.get(str(name or "").lower())

    def account(self, user):
        return self.accounts.get((user or "").casefold())

    def database(self, name):
        for db in self.databases:
            if db.name.casefold() == (name or "").casefold():
                return db
        return None

    def database_id(self, name):
        for i, db in enumerate(self.databases):
            if db.name == name:
                return FIRST_DATABASE_ID + i
        return 1

    # -- sessions
    def register(self, session):
        with self._lock:
            spid = FIRST_SPID
            while spid in self._sessions:
                spid += 1
            self._sessions[spid] = session
            return spid

    def unregister(self, session):
        with self._lock:
            if self._sessions.get(session.spid) is session:
                del self._sessions[session.spid]

    def sessions(self):
        with self._lock:
            return [s for _, s in sorted(self._sessions.items()) if s.login_time]

    def log(self, text):
        stamp = datetime.datetime.now().strftime("%H:%M:%S.%f")[:-3]
        with self._log_lock:
            try:
                self._log_stream.write("%s %s\n" % (stamp, text))
                self._log_stream.flush()
            except (OSError, ValueError):
                pass

    # -- running
    def bind(self):
        self._listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self._listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._listener.bind((self.host, self.port))
        self._listener.listen(64)
        self._listener.settimeout(0.2)
        self.port = self._listener.getsockname()[1]
        return self.port

    def serve(self):
        threads = []
        while not self.stopping.is_set():
            try:
                sock, peer = self._listener.accept()
            except socket.timeout:
                continue
            except OSError:
                break
            sock.settimeout(None)
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            session = Session(self, sock, peer)
            thread = threading.Thread(target=session.run, daemon=True)
            thread.start()
            threads.append((thread, session))
            threads = [(t, s) for t, s in threads if t.is_alive()]
        self._listener.close()
        for _thread, session in threads:
            session.writer.close()
        for thread, _session in threads:
            thread.join(2)

    def stop(self):
        self.stopping.set()
