"""The statements this server understands, as a table of patterns and the
handler behind each.

STATEMENTS is read top to bottom; the first pattern that matches the text at
the start of a statement picks its handler. A handler reads the statement
through the Parser (stopping where the statement ends, so that a batch may
hold several), does its work through the Executor and answers into its
Reply. To support a new statement, add a pattern and a handler here (and a
procedure to procedures.PROCEDURES, a view to views.VIEWS, a function to
expressions.FUNCTIONS).

A statement no pattern matches is SQL Server's error 102 near its first
token; a batch that starts with an unknown word is a procedure call (T-SQL
allows the EXEC to be left out there), so an unknown word gives 2812."""

import hashlib
import re

from . import expressions as ex
from . import lexer, parser, procedures, storage, values, views
from . import sqltypes as t
from .errors import SqlError

# -- CREATE TABLE / ALTER TABLE column definitions

_TYPES = {"int": t.int_type, "integer": t.int_type, "smallint": t.smallint_type,
          "bigint": t.bigint_type, "float": t.float_type, "datetime": t.datetime_type,
          "bit": t.bit_type, "varchar": t.varchar_type, "nvarchar": t.nvarchar_type}


def _column_def(p, ordinal):
    name = p.identifier()
    type_name = p.identifier()
    maker = _TYPES.get(type_name.lower())
    if maker is None:
        raise SqlError(2715, ordinal, type_name)
    length = None
    if p.accept_punct("("):
        tok = p.next()
        if tok.kind != lexer.NUMBER:
            raise p.error(tok)
        length = int(tok.value)
        p.expect_punct(")")
    nullable, default, primary = True, None, False
    while True:
        if p.accept_word("NOT"):
            p.expect_word("NULL")
            nullable = False
        elif p.accept_word("NULL"):
            nullable = True
        elif p.accept_word("DEFAULT"):
            start = p.peek().pos
            p.expression()
            default = p.text[start:p.peek().pos].strip()
        elif p.accept_word("PRIMARY"):
            p.expect_word("KEY")
            p.accept_word("CLUSTERED", "NONCLUSTERED")
            primary, nullable = True, False
        elif p.accept_word("CONSTRAINT"):
            p.identifier()
        else:
            break
    if type_name.lower() in ("varchar", "nvarchar"):
        sqltype = maker(length or 1, nullable)
    elif length is not None:
        raise p.error()
    else:
        sqltype = maker(nullable)
    return storage.ColumnDef(name, sqltype, default, primary)


def _dbo(schema_name):
    if schema_name is not None and schema_name.lower() != "dbo":
        raise SqlError(2760, schema_name)


def create_table(p, x):
    p.expect_word("CREATE")
    p.expect_word("TABLE")
    schema_name, name, _written = p.object_name()
    if not x.session.can_create:
        raise SqlError(262, x.session.database.name)
    _dbo(schema_name)
    p.expect_punct("(")
    columns = [_column_def(p, 1)]
    while p.accept_punct(","):
        columns.append(_column_def(p, len(columns) + 1))
    p.expect_punct(")")
    seen = set()
    for c in columns:
        if c.name.lower() in seen:
            raise SqlError(2705, c.name, name)
        seen.add(c.name.lower())
    if x.catalog.table(name):
        raise SqlError(2714, name)
    x.catalog.create(storage.TableSchema(name, columns))
    x.reply.done()


def drop_table(p, x):
    p.expect_word("DROP")
    p.expect_word("TABLE")
    if_exists = False
    if p.peek().is_word("IF") and p.peek(1).is_word("EXISTS"):
        p.next(), p.next()
        if_exists = True
    names = [p.object_name()]
    while p.accept_punct(","):
        names.append(p.object_name())
    for schema_name, name, written in names:
        table = x.catalog.table(name) if schema_name in (None, "dbo", "DBO") else None
        if table is None:
            if if_exists:
                continue
            raise SqlError(3701, written)
        x.catalog.drop(table.name)
    x.reply.done()


def alter_table(p, x):
    p.expect_word("ALTER")
    p.expect_word("TABLE")
    schema_name, name, written = p.object_name()
    p.expect_word("ADD")
    columns = [_column_def(p, 1)]
    while p.accept_punct(","):
        columns.append(_column_def(p, len(columns) + 1))
    with_values = False
    if p.peek().is_word("WITH") and p.peek(1).is_word("VALUES"):
        p.next(), p.next()
        with_values = True
    table = x.table(schema_name, name, written, missing=4902)
    for column in columns:
        if table.find(column.name):
            raise SqlError(2705, column.name, table.name)
        rows = x.catalog.rows(table)
        fill = None
        if column.default is not None and (not column.sqltype.nullable or with_values):
            fill = values.convert(x.evaluate_text(column.default), column.sqltype)
        elif not column.sqltype.nullable and (rows or column.default is None):
            # SQL Server lets a NOT NULL column without default into an empty
            # table only; SQLite cannot add one at all.
            raise SqlError(4901, column.name, table.name)
        x.catalog.add_column(table.name, column, fill)
        table = x.catalog.table(table.name)
    x.reply.done()


def _pk_name(table):
    digest = hashlib.md5(table.lower().encode()).hexdigest().upper()[:16]
    return "PK__%s__%s" % (table[:116], digest)


def _check_row(x, table, row, verb, skip_rowid=None):
    """NOT NULL and PRIMARY KEY, as SQL Server checks them."""
    for c in table.columns:
        if row[c.name.lower()] is None and not c.sqltype.nullable:
            raise SqlError(515, c.name, "%s.dbo.%s" % (x.session.database.name, table.name),
                           verb)
    keys = [c for c in table.columns if c.primary_key]
    if not keys:
        return
    mine = [row[c.name.lower()] for c in keys]
    for rowid, other in x.catalog.rows(table):
        if rowid != skip_rowid and all(
                values.compare(a, other[c.name.lower()]) == 0 for a, c in zip(mine, keys)):
            raise SqlError(2627, _pk_name(table.name), "dbo." + table.name,
                           ", ".join(values.to_text(v) for v in mine))


def insert(p, x):
    p.expect_word("INSERT")
    p.accept_word("INTO")
    schema_name, name, written = p.object_name()
    names = p.identifier_list() if p.peek().is_punct("(") else None
    p.expect_word("VALUES")
    tuples = []
    while True:
        p.expect_punct("(")
        exprs = [p.expression()]
        while p.accept_punct(","):
            exprs.append(p.expression())
        p.expect_punct(")")
        tuples.append(exprs)
        if not p.accept_punct(","):
            break
    table = x.table(schema_name, name, written)
    targets = [x.column(table, n) for n in names] if names else table.columns
    for exprs in tuples:
        if len(exprs) < len(targets):
            raise SqlError(109)
        if len(exprs) > len(targets):
            raise SqlError(110)
    for exprs in tuples:
        given = {c.name.lower(): values.convert(e.eval(x.context()), c.sqltype)
                 for c, e in zip(targets, exprs)}
        row = {}
        for c in table.columns:
            if c.name.lower() in given:
                row[c.name.lower()] = given[c.name.lower()]
            elif c.default is not None:
                row[c.name.lower()] = values.convert(x.evaluate_text(c.default), c.sqltype)
            else:
                row[c.name.lower()] = None
        _check_row(x, table, row, "INSERT")
        x.catalog.insert(table, row)
    x.reply.done(len(tuples))


def _where(p):
    return p.expression() if p.accept_word("WHERE") else None


def _matching(x, source, where):
    out = []
    for rowid, row in source.rows(x):
        if where is None or where.eval(x.context(row)) is True:
            out.append((rowid, row))
    return out


def delete(p, x):
    p.expect_word("DELETE")
    p.accept_word("FROM")
    schema_name, name, written = p.object_name()
    where = _where(p)
    table = x.table(schema_name, name, written)
    source = x.source_of(table)
    where and x.check_columns(where, source)
    doomed = _matching(x, source, where)
    x.catalog.delete(table, [rowid for rowid, _ in doomed])
    x.reply.done(len(doomed))


def update(p, x):
    p.expect_word("UPDATE")
    schema_name, name, written = p.object_name()
    p.expect_word("SET")
    sets = []
    while True:
        column = p.identifier()
        p.expect_punct("=")
        sets.append((column, p.expression()))
        if not p.accept_punct(","):
            break
    where = _where(p)
    table = x.table(schema_name, name, written)
    source = x.source_of(table)
    where and x.check_columns(where, source)
    targets = [(x.column(table, c), e) for c, e in sets]
    changed = []
    for rowid, row in _matching(x, source, where):
        ctx = x.context(row)
        new = dict(row)
        for c, e in targets:
            new[c.name.lower()] = values.convert(e.eval(ctx), c.sqltype)
        _check_row(x, table, new, "UPDATE", skip_rowid=rowid)
        changed.append((rowid, {c.name: new[c.name.lower()] for c, _ in targets}))
    for rowid, change in changed:
        x.catalog.update(table, rowid, change)
    x.reply.done(len(changed))


def select(p, x):
    p.expect_word("SELECT")
    top = None
    if p.accept_word("TOP"):
        parens = p.accept_punct("(")
        tok = p.next()
        if tok.kind != lexer.NUMBER:
            raise p.error(tok)
        top = int(tok.value)
        if parens:
            p.expect_punct(")")
    items = []
    while True:
        if p.accept_punct("*"):
            items.append((ex.Star(), None))
        elif p.peek().kind in (lexer.WORD, lexer.IDENT) and p.peek(1).is_punct("=") and \
                not p.peek().is_word("NULL"):
            alias = p.identifier()
            p.expect_punct("=")
            items.append((p.expression(), alias))
        else:
            expr = p.expression()
            alias = None
            if p.accept_word("AS"):
                alias = p.next().value
            elif p.peek().kind in (lexer.IDENT, lexer.STRING) or (
                    p.peek().kind == lexer.WORD and p.peek().value.upper() not in _AFTER_ITEM):
                alias = p.next().value
            items.append((expr, alias))
        if not p.accept_punct(","):
            break
    source = None
    if p.accept_word("FROM"):
        schema_name, name, written = p.object_name()
        source = x.source(schema_name, name, written)
        # A table alias; columns named through it are read as plain names.
        if p.accept_word("AS") or (p.peek().kind in (lexer.WORD, lexer.IDENT) and
                                   p.peek().value.upper() not in parser.RESERVED):
            p.identifier()
    where = _where(p)
    order = []
    if p.accept_word("ORDER"):
        p.expect_word("BY")
        while True:
            expr = p.expression()
            desc = p.accept_word("DESC", "ASC") == "DESC"
            order.append((expr, desc))
            if not p.accept_punct(","):
                break
    if source is None:
        source = _NoTable()
    # Columns and their types, checked before any row is read.
    columns, exprs = [], []
    for expr, alias in items:
        if isinstance(expr, ex.Star):
            if isinstance(source, _NoTable):
                raise SqlError(263)
            for name, sqltype in source.columns():
                columns.append(t.Column(name, sqltype))
                exprs.append(ex.Column(name))
            continue
        columns.append(t.Column(alias if alias is not None else expr.name,
                                x.type_of(expr, source)))
        exprs.append(expr)
    where and x.check_columns(where, source)
    rows = [row for _rowid, row in _matching(x, source, where)]
    if any(isinstance(e, ex.Count) for e in exprs):
        result = [[len(rows) if isinstance(e, ex.Count) else e.eval(x.context())
                   for e in exprs]]
    else:
        aliases = {alias.lower(): e for e, alias in items if alias}
        for expr, desc in reversed(order):
            key_expr = _order_expr(expr, exprs, aliases)
            rows.sort(key=lambda r, e=key_expr: values.sort_key(e.eval(x.context(r))),
                      reverse=desc)
        if not order and source.primary_key():
            # A table with a primary key is read in its clustered index's order.
            keys = source.primary_key()
            rows.sort(key=lambda r: [values.sort_key(r[k]) for k in keys])
        if top is not None:
            rows = rows[:top]
        result = [[e.eval(x.context(r)) for e in exprs] for r in rows]
    x.reply.result_set(columns, result)


# Words that end a select item rather than name it.
_AFTER_ITEM = {"FROM", "WHERE", "ORDER", "UNION", "GROUP", "HAVING", "INTO", "AND", "OR"}


def _order_expr(expr, exprs, aliases):
    if isinstance(expr, ex.Literal) and isinstance(expr.value, int):
        if not 1 <= expr.value <= len(exprs):
            raise SqlError(108, expr.value)
        return exprs[expr.value - 1]
    if isinstance(expr, ex.Column) and expr.name.lower() in aliases:
        return aliases[expr.name.lower()]
    return expr


class _NoTable:
    """The one row a SELECT without FROM works on."""

    is_table = False

    def rows(self, x):
        return [(0, {})]

    def columns(self):
        return []

    def primary_key(self):
        return []

    def column_type(self, name):
        raise SqlError(207, name)


# -- transactions

def begin_tran(p, x):
    p.expect_word("BEGIN")
    p.expect_word("TRAN", "TRANSACTION")
    if not p.at_statement_end() and p.peek().kind in (lexer.WORD, lexer.IDENT):
        p.next()
    x.begin_tran()
    x.reply.done()


def commit(p, x):
    p.expect_word("COMMIT")
    _tran_word(p)
    x.commit_tran()
    x.reply.done()


def rollback(p, x):
    p.expect_word("ROLLBACK")
    _tran_word(p)
    x.rollback_tran()
    x.reply.done()


def _tran_word(p):
    if p.accept_word("TRAN", "TRANSACTION", "WORK") and not p.at_statement_end() and \
            p.peek().kind in (lexer.WORD, lexer.IDENT):
        p.next()


def if_trancount(p, x):
    """IF @@TRANCOUNT > 0 COMMIT|ROLLBACK: how clients end what may be open."""
    p.expect_word("IF")
    condition = p.expression()
    word = p.peek()
    if not word.is_word("COMMIT", "ROLLBACK"):
        raise p.error()
    if condition.eval(x.context()) is True:
        (commit if word.is_word("COMMIT") else rollback)(p, x)
    else:
        p.next()
        _tran_word(p)
        x.reply.done()


# -- session settings and variables

# SET options that change nothing here but are accepted, as clients send them.
_SET_ACCEPTED = {
    "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ARITHABORT",
    "CONCAT_NULL_YIELDS_NULL", "QUOTED_IDENTIFIER", "NUMERIC_ROUNDABORT", "XACT_ABORT",
    "DATEFORMAT", "DATEFIRST", "LANGUAGE", "TEXTSIZE", "LOCK_TIMEOUT", "DEADLOCK_PRIORITY",
    "TRANSACTION", "NOCOUNT", "ROWCOUNT", "CURSOR_CLOSE_ON_COMMIT", "ANSI_DEFAULTS",
}


def set_option(p, x):
    p.expect_word("SET")
    tok = p.peek()
    if tok.kind == lexer.VAR:
        name = p.next().value
        p.expect_punct("=")
        x.assign(name, p.expression())
        x.reply.done()
        return
    option = p.identifier().upper()
    if option not in _SET_ACCEPTED and option != "IMPLICIT_TRANSACTIONS":
        raise SqlError(195, option)
    words = []
    while not p.at_statement_end() and not (p.peek().kind == lexer.WORD and
                                            p.peek().value.upper() in _STATEMENT_WORDS):
        words.append(p.next().value.upper())
    if option == "IMPLICIT_TRANSACTIONS":
        x.session.implicit_transactions = words == ["ON"]
    elif option == "NOCOUNT":
        x.session.nocount = x.reply.nocount = words == ["ON"]
    elif option == "LOCK_TIMEOUT" and words:
        x.session.lock_timeout = int("".join(words))
    x.reply.done()


_STATEMENT_WORDS = {"SELECT", "INSERT", "UPDATE", "DELETE", "SET", "DECLARE", "EXEC", "EXECUTE",
                    "BEGIN", "COMMIT", "ROLLBACK", "IF", "CREATE", "DROP", "ALTER", "USE"}


def declare(p, x):
    p.expect_word("DECLARE")
    while True:
        tok = p.next()
        if tok.kind != lexer.VAR or tok.value.startswith("@@"):
            raise p.error(tok)
        p.accept_word("AS")
        column = _column_def_for_variable(p)
        x.declare(tok.value, column.sqltype)
        if p.accept_punct("="):
            x.assign(tok.value, p.expression())
        if not p.accept_punct(","):
            break
    # DECLARE answers nothing of its own.


def _column_def_for_variable(p):
    type_name = p.identifier()
    maker = _TYPES.get(type_name.lower())
    if maker is None:
        raise SqlError(2715, 1, type_name)
    if p.accept_punct("("):
        length = int(p.next().value)
        p.expect_punct(")")
        return storage.ColumnDef("", maker(length, True))
    if type_name.lower() in ("varchar", "nvarchar"):
        return storage.ColumnDef("", maker(1, True))
    return storage.ColumnDef("", maker(True))


def use_database(p, x):
    p.expect_word("USE")
    x.use_database(p.identifier())
    x.reply.done()


def execute(p, x):
    procedures.execute(p, x)


STATEMENTS = [(re.compile(pattern, re.I), handler) for pattern, handler in [
    (r"CREATE\s+TABLE\b", create_table),
    (r"DROP\s+TABLE\b", drop_table),
    (r"ALTER\s+TABLE\b", alter_table),
    (r"INSERT\b", insert),
    (r"DELETE\b", delete),
    (r"UPDATE\b", update),
    (r"SELECT\b", select),
    (r"BEGIN\s+TRAN(SACTION)?\b", begin_tran),
    (r"COMMIT\b", commit),
    (r"ROLLBACK\b", rollback),
    (r"IF\s+@@TRANCOUNT\b", if_trancount),
    (r"SET\b", set_option),
    (r"DECLARE\b", declare),
    (r"USE\b", use_database),
    (r"EXEC(UTE)?\b", execute),
]]


# Statements that start a transaction under SET IMPLICIT_TRANSACTIONS ON.
IMPLICIT = {create_table, drop_table, alter_table, insert, delete, update, select}
# Statements that begin or end the transaction themselves, so they run
# outside the savepoint that makes other statements atomic.
NOT_ATOMIC = {begin_tran, commit, rollback, if_trancount, use_database}


def statement_handler(text, tok, first):
    rest = text[tok.pos:]
    for pattern, handler in STATEMENTS:
        if pattern.match(rest):
            return handler
    if first and tok.kind in (lexer.WORD, lexer.IDENT):
        return execute
    return None


__all__ = ["STATEMENTS", "statement_handler", "views"]
