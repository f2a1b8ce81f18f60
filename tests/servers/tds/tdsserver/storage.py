"""Tables live in SQLite in memory, one shared-cache database per SQL Server
database, for the server's lifetime; each session has its own SQLite
connection, so its transaction is its own. SQLite keeps the rows and the
declared columns (types, NOT NULL, default, primary key) and makes DDL and
DML transactional; the dialect's meaning (conversions, comparisons, errors)
is computed in Python.

A table or schema lock another session holds shows as sqlite3's "locked"
error; the statement then waits and tries again, as SQL Server blocks."""

import datetime
import itertools
import os
import re
import sqlite3

from . import sqltypes

_ids = itertools.count(1)
_DECLARED = re.compile(r"(\w+)(?:\((\d+)\))?$")


def is_lock_error(error):
    return isinstance(error, sqlite3.OperationalError) and "locked" in str(error)


def quote(name):
    return '"' + name.replace('"', '""') + '"'


def declared_type(sqltype):
    if sqltype.name in ("varchar", "nvarchar"):
        return "%s(%d)" % (sqltype.name, sqltype.length)
    return sqltype.name


TYPE_MAKERS = {
    "int": sqltypes.int_type, "smallint": sqltypes.smallint_type,
    "bigint": sqltypes.bigint_type, "float": sqltypes.float_type,
    "datetime": sqltypes.datetime_type, "bit": sqltypes.bit_type,
}


def type_from_declaration(text, nullable):
    m = _DECLARED.match(text)
    name, length = m.group(1).lower(), m.group(2)
    if name == "varchar":
        return sqltypes.varchar_type(int(length), nullable)
    if name == "nvarchar":
        return sqltypes.nvarchar_type(int(length), nullable)
    return TYPE_MAKERS[name](nullable)


class ColumnDef:
    def __init__(self, name, sqltype, default=None, primary_key=False):
        self.name = name
        self.sqltype = sqltype
        self.default = default  # the default's T-SQL text, or None
        self.primary_key = primary_key

    def sqlite_definition(self):
        text = "%s %s" % (quote(self.name), declared_type(self.sqltype))
        if not self.sqltype.nullable:
            text += " NOT NULL"
        if self.default is not None:
            # Kept as text only: every insert gives every column its value.
            text += " DEFAULT '%s'" % self.default.replace("'", "''")
        if self.primary_key:
            text += " PRIMARY KEY"
        return text


class TableSchema:
    def __init__(self, name, columns):
        self.name = name
        self.columns = columns

    def find(self, name):
        for c in self.columns:
            if c.name.lower() == name.lower():
                return c
        return None


def to_storage(value):
    if isinstance(value, datetime.datetime):
        return value.isoformat(" ")
    return value


def from_storage(value, sqltype):
    if value is None:
        return None
    if sqltype.name == "datetime":
        return datetime.datetime.fromisoformat(value)
    if sqltype.name == "float":
        return float(value)
    return value


class Database:
    def __init__(self, name):
        self.name = name
        self.uri = "file:tds%d_%d_%s?mode=memory&cache=shared" % (
            os.getpid(), next(_ids), re.sub(r"\W", "_", name))
        # Holds the database open while no session is connected.
        self._keeper = self.connect()

    def connect(self):
        return sqlite3.connect(self.uri, uri=True, isolation_level=None, check_same_thread=False)


class Catalog:
    """One session's view of its database's tables."""

    def __init__(self, conn):
        self.conn = conn

    def table_names(self):
        rows = self.conn.execute(
            "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name").fetchall()
        return [r[0] for r in rows]

    def table(self, name):
        """The table's schema, or None. Names compare case-insensitively."""
        found = self.conn.execute(
            "SELECT name FROM sqlite_master WHERE type='table' AND name = ? COLLATE NOCASE",
            (name,)).fetchone()
        if not found:
            return None
        columns = []
        for _cid, cname, ctype, notnull, default, pk in self.conn.execute(
                "PRAGMA table_info(%s)" % quote(found[0])):
            if default is not None:
                default = default[1:-1].replace("''", "'")
            columns.append(ColumnDef(cname, type_from_declaration(ctype, not notnull), default,
                                     bool(pk)))
        return TableSchema(found[0], columns)

    def create(self, schema):
        body = ", ".join(c.sqlite_definition() for c in schema.columns)
        self.conn.execute("CREATE TABLE %s (%s)" % (quote(schema.name), body))

    def drop(self, name):
        self.conn.execute("DROP TABLE %s" % quote(name))

    def add_column(self, table, column, fill):
        """Adds a column and gives every existing row `fill`."""
        # A NOT NULL column comes with a default here (the caller refuses one
        # without), which SQLite wants for adding it.
        self.conn.execute("ALTER TABLE %s ADD COLUMN %s" % (quote(table),
                                                            column.sqlite_definition()))
        self.conn.execute("UPDATE %s SET %s = ?" % (quote(table), quote(column.name)),
                          (to_storage(fill),))

    def rows(self, schema):
        """(rowid, {lower-case name: value}) in storage order."""
        names = ", ".join(quote(c.name) for c in schema.columns)
        out = []
        for r in self.conn.execute("SELECT rowid, %s FROM %s ORDER BY rowid" % (
                names, quote(schema.name))):
            out.append((r[0], {c.name.lower(): from_storage(v, c.sqltype)
                               for c, v in zip(schema.columns, r[1:])}))
        return out

    def insert(self, schema, row):
        names = ", ".join(quote(c.name) for c in schema.columns)
        marks = ", ".join("?" for _ in schema.columns)
        self.conn.execute("INSERT INTO %s (%s) VALUES (%s)" % (quote(schema.name), names, marks),
                          [to_storage(row[c.name.lower()]) for c in schema.columns])

    def delete(self, schema, rowids):
        for rowid in rowids:
            self.conn.execute("DELETE FROM %s WHERE rowid = ?" % quote(schema.name), (rowid,))

    def update(self, schema, rowid, changes):
        sets = ", ".join("%s = ?" % quote(name) for name in changes)
        self.conn.execute("UPDATE %s SET %s WHERE rowid = ?" % (quote(schema.name), sets),
                          [to_storage(v) for v in changes.values()] + [rowid])
