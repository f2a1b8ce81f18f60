"""One client connection: PRELOGIN, LOGIN7, then requests until it closes.

A reader thread takes the client's messages off the socket, so that an
ATTENTION is seen while a request is still being worked on; the session's
own thread answers them in order."""

import datetime
import itertools
import os
import queue
import threading
import time

from . import login, packets, tokens
from .errors import SqlError
from .executor import Cancelled, Executor
from .reply import Reply
from .requests import (TM_BEGIN_XACT, TM_COMMIT_XACT, TM_ROLLBACK_XACT, Batch, Rpc,
                       TransactionRequest)
from .rpc import RpcRunner
from .sqltypes import CZECH_CI_AS
from .storage import Catalog
from .wire import ProtocolError

_descriptors = itertools.count(1)
POLL_SECONDS = 0.05


class DropConnection(Exception):
    """A fault: the server closes the connection now."""


class Session:
    def __init__(self, server, sock, peer):
        self.server = server
        self.sock = sock
        self.peer = peer
        self.writer = packets.PacketWriter(sock)
        self.inbox = queue.Queue()
        self._attention = threading.Event()
        self._closed = threading.Event()
        self.spid = 0
        self.user = ""
        self.host = ""
        self.app = ""
        self.database = None
        self.conn = None
        self.catalog = None
        self.can_create = True
        self.login_time = None
        self.trancount = 0
        self.descriptor = 0
        self.implicit_transactions = False
        self.nocount = False
        self.lock_timeout = -1
        self.last_rowcount = 0
        self.last_error = 0
        self.busy = False
        self.rpc = RpcRunner(self)

    # -- what other sessions and the views see
    def status(self):
        return "running" if self.busy else "sleeping"

    def database_id(self):
        return self.server.database_id(self.database.name) if self.database else 1

    def attention_pending(self):
        return self._attention.is_set() or self._closed.is_set()

    def log(self, text):
        self.server.log("spid %d: %s" % (self.spid, text))

    # -- the connection
    def run(self):
        try:
            if self.server.faults.current().silent:
                self._swallow()
                return
            threading.Thread(target=self._read, daemon=True).start()
            if not self._login():
                return
            self._serve()
        except (packets.ConnectionClosed, DropConnection):
            pass
        except ProtocolError as e:
            self.server.log("protocol error from %s:%d: %s" % (self.peer + (e,)))
        finally:
            self._end()

    def _swallow(self):
        """Reads and never answers, until the client gives up."""
        while not self.server.stopping.is_set():
            try:
                if not self.sock.recv(4096):
                    return
            except OSError:
                return

    def _read(self):
        try:
            while True:
                message = packets.read_message(self.sock)
                if message.kind == packets.ATTENTION:
                    self._attention.set()
                self.inbox.put(message)
        except packets.ConnectionClosed:
            pass
        finally:
            self._closed.set()
            self.inbox.put(None)

    def _next(self):
        message = self.inbox.get()
        if message is None:
            raise packets.ConnectionClosed("peer closed")
        return message

    def _login(self):
        message = self._next()
        if message.kind == packets.PRELOGIN:
            login.parse_prelogin(message.payload)
            self.writer.send(login.prelogin_response(self.server.version))
            message = self._next()
        if message.kind != packets.LOGIN7:
            raise ProtocolError("expected LOGIN7, got %#x" % message.kind)
        request = login.Login(message.payload)
        self.spid = self.server.register(self)
        self.writer.spid = self.spid
        self.user, self.host, self.app = request.user, request.host, request.app
        account = self.server.account(request.user)
        database = self.server.database(request.database or self.server.default_database)
        reply = Reply(self.server.name)
        if account is None or request.integrated or account.password != request.password:
            self.log("login failed for %r" % request.user)
            reply.error(SqlError(18456, request.user))
            reply.done(status=tokens.DONE_ERROR)
            self.writer.send(reply.bytes())
            return False
        if database is None:
            reply.error(SqlError(4060, request.database))
            reply.error(SqlError(18456, request.user))
            reply.done(status=tokens.DONE_ERROR)
            self.writer.send(reply.bytes())
            return False
        self.can_create = account.can_create
        self.login_time = datetime.datetime.now().replace(microsecond=0)
        self.writer.packet_size = request.agreed_packet_size(packets.DEFAULT_PACKET_SIZE)
        reply.env(self.use_database(database.name, old="master"))
        reply.env(tokens.envchange_bytes(tokens.ENV_SQL_COLLATION, CZECH_CI_AS))
        reply.env(tokens.envchange_text(tokens.ENV_LANGUAGE, "us_english"))
        reply.info(5703, 1, "Changed language setting to us_english.")
        reply.raw(tokens.loginack("Microsoft SQL Server", self.server.version))
        reply.env(tokens.envchange_text(tokens.ENV_PACKET_SIZE, str(self.writer.packet_size),
                                        str(packets.DEFAULT_PACKET_SIZE)))
        reply.done()
        self.writer.send(reply.bytes())
        self.log("login %r from %s:%d, database %s" % ((self.user,) + self.peer +
                                                      (self.database.name,)))
        if self.server.faults.for_user(self.user).drop_after_login:
            self.log("fault: dropping the connection after the login")
            raise DropConnection()
        return True

    def use_database(self, name, old=None):
        database = self.server.database(name)
        if database is None:
            raise SqlError(911, name)
        if old is None:
            old = self.database.name if self.database else "master"
        if self.trancount:
            self.finish_transaction(commit=False)
            self.trancount = 0
        if self.conn is not None:
            self.conn.close()
        self.database = database
        self.conn = database.connect()
        self.catalog = Catalog(self.conn)
        env = tokens.envchange_text(tokens.ENV_DATABASE, database.name, old)
        return env + tokens.message(tokens.INFO, 5701, 2, 0, "Changed database context to '%s'."
                                    % database.name, self.server.name, "", 1)

    def _serve(self):
        while True:
            message = self._next()
            if message.kind == packets.ATTENTION:
                self._answer_attention()
                continue
            if self._attention.is_set():
                # Cancelled before we began: the acknowledgement follows.
                continue
            self.busy = True
            try:
                answer = self._handle(message)
            except Cancelled:
                answer = None
            finally:
                self.busy = False
            if answer is not None and not self._attention.is_set():
                self.writer.send(answer)

    def _answer_attention(self):
        if self.inbox.empty():
            self._attention.clear()
        self.writer.send(tokens.done(tokens.DONE_ATTN))

    def _check_descriptor(self, request):
        # The client names the transaction it believes open; a mismatch
        # means the client and this server disagree about it.
        if request.descriptor != self.descriptor:
            self.log("transaction descriptor %#x, open is %#x" % (request.descriptor,
                                                                   self.descriptor))

    def _handle(self, message):
        prefix = b""
        if message.status & (packets.STATUS_RESET_CONNECTION |
                             packets.STATUS_RESET_CONNECTION_SKIP_TRAN):
            prefix = self._reset(message.status)
        if message.kind == packets.SQL_BATCH:
            request = Batch(message.payload)
            self._check_descriptor(request)
            self._before(request.text)
            return prefix + self._run_batch(request.text)
        if message.kind == packets.RPC:
            request = Rpc(message.payload)
            self._check_descriptor(request)
            self._before(self.rpc.statement_of(request))
            return prefix + self.rpc.run(request)
        if message.kind == packets.TRANSACTION_MANAGER:
            request = TransactionRequest(message.payload)
            self._check_descriptor(request)
            self._before(request.name)
            return prefix + self._transaction_request(request)
        raise ProtocolError("unexpected message type %#x" % message.kind)

    def _run_batch(self, text):
        reply = Reply(self.server.name)
        reply.nocount = self.nocount
        try:
            Executor(self, reply).run_batch(text)
        except SqlError as e:
            self.log("Msg %d: %s" % (e.number, e.text))
            self.last_error = e.number
            reply.error(e)
            reply.error_done()
        if reply.last_count is not None:
            self.last_rowcount = reply.last_count
        return reply.bytes()

    def _transaction_request(self, request):
        reply = Reply(self.server.name)
        if request.kind == TM_BEGIN_XACT:
            if self.trancount == 0:
                reply.env(self.start_transaction())
            self.trancount += 1
        elif request.kind in (TM_COMMIT_XACT, TM_ROLLBACK_XACT):
            if self.trancount:
                self.trancount = 0
                reply.env(self.finish_transaction(commit=request.kind == TM_COMMIT_XACT))
            if request.begin_after:
                reply.env(self.start_transaction())
                self.trancount = 1
        else:
            raise ProtocolError("transaction request %s" % request.name)
        reply.done()
        return reply.bytes()

    def _reset(self, status):
        keep_transaction = status & packets.STATUS_RESET_CONNECTION_SKIP_TRAN
        if self.trancount and not keep_transaction:
            self.finish_transaction(commit=False)
            self.trancount = 0
        self.implicit_transactions = self.nocount = False
        self.lock_timeout = -1
        self.server.applocks.release_all(self.spid, "session")
        return tokens.envchange_bytes(tokens.ENV_RESET_ACK, b"")

    # -- faults matched against the request's statement
    def _before(self, statement):
        self.log("%s" % statement)
        faults = self.server.faults.for_user(self.user)
        if faults.drops(statement):
            self.log("fault: dropping the connection")
            raise DropConnection()
        gate = faults.gate_for(statement)
        if gate:
            self.log("fault: waiting for %s" % gate)
            while not os.path.exists(gate):
                if self.attention_pending():
                    raise Cancelled()
                time.sleep(POLL_SECONDS)
        if faults.stalls(statement):
            self.log("fault: not answering")
            while not self._closed.is_set() and not self.server.stopping.is_set():
                if self._attention.is_set() and not faults.stall_ignores_attention:
                    raise Cancelled()
                time.sleep(POLL_SECONDS)
            raise DropConnection()

    # -- transactions
    def start_transaction(self):
        self.conn.execute("BEGIN")
        self.descriptor = (self.spid << 32) | next(_descriptors)
        return tokens.envchange_bytes(tokens.ENV_BEGIN_TRAN, self.descriptor.to_bytes(8, "little"))

    def finish_transaction(self, commit):
        self._end_sqlite_transaction("COMMIT" if commit else "ROLLBACK")
        self.server.applocks.release_all(self.spid, "transaction")
        old = self.descriptor.to_bytes(8, "little")
        self.descriptor = 0
        kind = tokens.ENV_COMMIT_TRAN if commit else tokens.ENV_ROLLBACK_TRAN
        return tokens.envchange_bytes(kind, b"", old)

    def _end_sqlite_transaction(self, verb):
        while True:
            try:
                self.conn.execute(verb)
                return
            except Exception as e:  # a reader elsewhere may hold the table a moment
                if "locked" not in str(e) or self._closed.is_set():
                    if verb == "COMMIT":
                        raise
                    return
                time.sleep(0.01)

    def _end(self):
        try:
            if self.trancount and self.conn is not None:
                self._end_sqlite_transaction("ROLLBACK")
        finally:
            self.trancount = 0
            if self.conn is not None:
                self.conn.close()
            self.server.applocks.release_all(self.spid)
            self.server.unregister(self)
            self.writer.close()
            if self.spid:
                self.log("disconnected")
