"""INSERT, DELETE, UPDATE and SELECT over a table, a system view or no
table at all. Rows are read whole, filtered, sorted and cut in Python, so
comparisons and conversions are SQL Server's (values.py)."""

import hashlib

from . import expressions as ex
from . import lexer, parser, values
from . import sqltypes as t
from .errors import SqlError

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
