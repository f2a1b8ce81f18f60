"""CREATE TABLE, DROP TABLE and ALTER TABLE ... ADD, with SQL Server's
types, defaults, primary key and errors."""

from . import lexer, storage, values
from . import sqltypes as t
from .errors import SqlError

TYPES = {"int": t.int_type, "integer": t.int_type, "smallint": t.smallint_type,
          "bigint": t.bigint_type, "float": t.float_type, "datetime": t.datetime_type,
          "bit": t.bit_type, "varchar": t.varchar_type, "nvarchar": t.nvarchar_type}


def _column_def(p, ordinal):
    name = p.identifier()
    type_name = p.identifier()
    maker = TYPES.get(type_name.lower())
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
