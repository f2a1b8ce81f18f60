"""Runs one batch (or one sp_executesql) of a session: statement after
statement through the dialect's table, each atomic (a SQLite savepoint) and
waiting, as SQL Server blocks, while another session's transaction holds
what it needs. Keeps the session's transaction count and the variables and
parameters of the batch."""

import time

from . import dialect, storage, values, views
from . import expressions as ex
from .errors import SqlError
from .parser import Parser

LOCK_RETRY_SECONDS = 0.01


class Cancelled(Exception):
    """The client sent ATTENTION while the statement waited."""


class _Source:
    """A table or a system view as the rows a statement reads."""

    def __init__(self, columns, rows_fn, is_table, primary_key=()):
        self._columns = columns
        self._rows_fn = rows_fn
        self.is_table = is_table
        self._primary_key = list(primary_key)

    def rows(self, x):
        return self._rows_fn()

    def columns(self):
        return self._columns

    def primary_key(self):
        return self._primary_key

    def column_type(self, name):
        for cname, sqltype in self._columns:
            if cname.lower() == name.lower():
                return sqltype
        raise SqlError(207, name)


class _Schema:
    """What typing an expression can see: a source's columns and the scope."""

    def __init__(self, source, scope):
        self.source, self.scope = source, scope

    def column_type(self, name):
        return self.source.column_type(name)


class Executor:
    def __init__(self, session, reply, scope=None):
        self.session = session
        self.reply = reply
        self.scope = scope if scope is not None else {}

    @property
    def catalog(self):
        return self.session.catalog

    # -- running
    def run_batch(self, text):
        p = Parser(text)
        first = True
        while not p.at_end():
            if p.accept_punct(";"):
                continue
            handler = dialect.statement_handler(text, p.peek(), first)
            if handler is None:
                raise p.error()
            self.run_statement(p, handler)
            first = False

    def run_statement(self, p, handler):
        if handler in dialect.NOT_ATOMIC:
            handler(p, self)
            return
        if handler in dialect.IMPLICIT:
            self.implicit_begin()
        start = p.i
        conn = self.session.conn
        while True:
            conn.execute("SAVEPOINT stmt")
            try:
                handler(p, self)
            except Exception as e:
                conn.execute("ROLLBACK TO stmt")
                conn.execute("RELEASE stmt")
                if not storage.is_lock_error(e):
                    raise
                self.wait_for_lock()
                p.i = start
                continue
            conn.execute("RELEASE stmt")
            self.session.last_error = 0
            return

    def wait_for_lock(self):
        if self.session.attention_pending():
            raise Cancelled()
        time.sleep(LOCK_RETRY_SECONDS)

    # -- names
    def table(self, schema_name, name, written, missing=208):
        table = None
        if schema_name is None or schema_name.lower() == "dbo":
            table = self.catalog.table(name)
        if table is None:
            raise SqlError(missing, written)
        return table

    def source(self, schema_name, name, written):
        if schema_name is not None and schema_name.lower() in ("sys", "information_schema"):
            view = views.VIEWS.get(("%s.%s" % (schema_name, name)).lower())
            if view is None:
                raise SqlError(208, written)
            columns, rows_fn = view
            return _Source(columns, lambda: [
                (i, {k.lower(): v for k, v in r.items()})
                for i, r in enumerate(rows_fn(self.session))], False)
        return self.source_of(self.table(schema_name, name, written))

    def source_of(self, table):
        return _Source([(c.name, c.sqltype) for c in table.columns],
                       lambda: self.catalog.rows(table), True,
                       [c.name.lower() for c in table.columns if c.primary_key])

    def column(self, table, name):
        column = table.find(name)
        if column is None:
            raise SqlError(207, name)
        return column

    # -- expressions
    def context(self, row=None):
        return ex.Context(self.session, row, self.scope)

    def type_of(self, expr, source):
        return expr.type(_Schema(source, self.scope))

    def check_columns(self, expr, source):
        """Names every column the expression uses must exist (207)."""
        for node in _walk(expr):
            if isinstance(node, ex.Column):
                source.column_type(node.name)

    def evaluate_text(self, text):
        return Parser(text).expression().eval(self.context())

    # -- variables
    def declare(self, name, sqltype):
        self.scope[name.lower()] = (sqltype, None)

    def assign(self, name, expr):
        self.assign_value(name, expr.eval(self.context()))

    def assign_value(self, name, value):
        entry = self.scope.get(name.lower())
        if entry is None:
            raise SqlError(137, name)
        self.scope[name.lower()] = (entry[0], values.convert(value, entry[0]))

    # -- transactions
    def implicit_begin(self):
        if self.session.implicit_transactions and self.session.trancount == 0:
            self.begin_tran()

    def begin_tran(self):
        s = self.session
        if s.trancount == 0:
            self.reply.env(s.start_transaction())
        s.trancount += 1

    def commit_tran(self):
        s = self.session
        if s.trancount == 0:
            raise SqlError(3902)
        s.trancount -= 1
        if s.trancount == 0:
            self.reply.env(s.finish_transaction(commit=True))

    def rollback_tran(self):
        s = self.session
        if s.trancount == 0:
            raise SqlError(3903)
        s.trancount = 0
        self.reply.env(s.finish_transaction(commit=False))

    def use_database(self, name):
        self.reply.env(self.session.use_database(name))


def _walk(expr):
    yield expr
    for attr in ("left", "right", "operand", "pattern"):
        child = getattr(expr, attr, None)
        if child is not None:
            yield from _walk(child)
    for child in getattr(expr, "args", []) or []:
        yield from _walk(child)

