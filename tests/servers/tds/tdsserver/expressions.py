"""Expressions of the dialect: evaluated in Python against one row, and
typed so that a result set's COLMETADATA says what SQL Server would."""

import datetime
import re

from . import sqltypes, values
from .errors import SqlError


class Context:
    """What an expression can see: the current row (lower-case column name ->
    value), the statement's parameters and variables, and the session."""

    def __init__(self, session, row=None, scope=None):
        self.session = session
        self.row = row or {}
        self.scope = scope  # parameters and variables, lower-case name -> (type, value)


class Expr:
    name = ""  # a result column's name when nothing else names it

    def type(self, schema):
        raise NotImplementedError

    def eval(self, ctx):
        raise NotImplementedError


class Literal(Expr):
    def __init__(self, value, sqltype):
        self.value, self.sqltype = value, sqltype

    def type(self, schema):
        return self.sqltype

    def eval(self, ctx):
        return self.value


def text_literal(text, national=False):
    length = max(len(text), 1)
    kind = sqltypes.nvarchar_type if national else sqltypes.varchar_type
    if not national:
        # A varchar literal holds only what the database's code page holds.
        text = sqltypes.to_code_page(text).decode(sqltypes.CODE_PAGE)
    return Literal(text, kind(length, nullable=False))


def number_literal(text):
    if re.fullmatch(r"\d+", text):
        value = int(text)
        if value < 2 ** 31:
            return Literal(value, sqltypes.int_type(False))
        # SQL Server types a longer one as numeric; converting it to int
        # overflows all the same.
        return Literal(value, sqltypes.bigint_type(False))
    return Literal(float(text), sqltypes.float_type(False))


NULL = Literal(None, sqltypes.int_type(True))


class Column(Expr):
    def __init__(self, name):
        self.name = name

    def type(self, schema):
        return schema.column_type(self.name)

    def eval(self, ctx):
        return ctx.row[self.name.lower()]


class Variable(Expr):
    """@name: a parameter of sp_executesql or a DECLAREd variable."""

    def __init__(self, name):
        self.name = ""
        self.var = name

    def _lookup(self, scope):
        entry = (scope or {}).get(self.var.lower())
        if entry is None:
            raise SqlError(137, self.var)
        return entry

    def type(self, schema):
        return self._lookup(schema.scope)[0]

    def eval(self, ctx):
        return self._lookup(ctx.scope)[1]


class Global(Expr):
    """@@NAME, answered by the session."""

    def __init__(self, name):
        self.var = name.upper()

    def type(self, schema):
        return GLOBALS[self.var][0]

    def eval(self, ctx):
        return GLOBALS[self.var][1](ctx.session)


GLOBALS = {
    "@@VERSION": (sqltypes.nvarchar_type(300, False), lambda s: s.server.version_text()),
    "@@SPID": (sqltypes.smallint_type(False), lambda s: s.spid),
    "@@TRANCOUNT": (sqltypes.int_type(False), lambda s: s.trancount),
    "@@SERVERNAME": (sqltypes.nvarchar_type(128, True), lambda s: s.server.name),
    "@@LANGUAGE": (sqltypes.nvarchar_type(128, False), lambda s: "us_english"),
    "@@ROWCOUNT": (sqltypes.int_type(False), lambda s: s.last_rowcount),
    "@@ERROR": (sqltypes.int_type(False), lambda s: s.last_error),
}


def _date_part(part):
    def get(value):
        value = values.to_datetime(value)
        return None if value is None else getattr(value, part)
    return get


_DATEPARTS = {
    "year": "year", "yy": "year", "yyyy": "year", "month": "month", "mm": "month", "m": "month",
    "day": "day", "dd": "day", "d": "day", "hour": "hour", "hh": "hour", "minute": "minute",
    "mi": "minute", "n": "minute", "second": "second", "ss": "second", "s": "second",
}


def _now(session):
    return sqltypes.round_datetime(datetime.datetime.now())


def _isnull(a, b):
    return b if a is None else a


class Function(Expr):
    """A built-in function: name -> (result type, or a function of the
    arguments giving it; implementation over the evaluated arguments)."""

    def __init__(self, name, args):
        self.fname = name.upper()
        self.args = args
        if self.fname not in FUNCTIONS:
            raise SqlError(195, name)

    def type(self, schema):
        result = FUNCTIONS[self.fname][0]
        if callable(result):
            return result(self.args, schema)
        return result

    def eval(self, ctx):
        impl = FUNCTIONS[self.fname][1]
        if self.fname in SESSION_FUNCTIONS:
            return impl(ctx.session, *[a.eval(ctx) for a in self.args])
        return impl(*[a.eval(ctx) for a in self.args])


class DatePartName(Expr):
    """DATEPART's first argument: a word, not a value."""

    def __init__(self, part):
        if part.lower() not in _DATEPARTS:
            raise SqlError(102, part)
        self.part = _DATEPARTS[part.lower()]

    def eval(self, ctx):
        return self.part


def _len(text):
    return None if text is None else len(values.to_text(text).rstrip(" "))


def _same_type(args, schema):
    return args[0].type(schema)


# What CONNECTIONPROPERTY answers for this session: a plain TCP connection
# (the server refuses encryption), as sys.dm_exec_connections says.
CONNECTION_PROPERTIES = {"net_transport": "TCP", "protocol_type": "TSQL", "auth_scheme": "SQL",
                         "encrypt_option": "FALSE"}


def _connection_property(_session, name):
    return None if name is None else CONNECTION_PROPERTIES.get(str(name).lower())


SESSION_FUNCTIONS = {"GETDATE", "CURRENT_TIMESTAMP", "SERVERPROPERTY", "CONNECTIONPROPERTY",
                     "DB_NAME", "SUSER_SNAME",
                     "USER_NAME", "HOST_NAME", "APP_NAME", "SYSTEM_USER"}

FUNCTIONS = {
    "GETDATE": (sqltypes.datetime_type(False), _now),
    "CURRENT_TIMESTAMP": (sqltypes.datetime_type(False), _now),
    "YEAR": (sqltypes.int_type(True), _date_part("year")),
    "MONTH": (sqltypes.int_type(True), _date_part("month")),
    "DAY": (sqltypes.int_type(True), _date_part("day")),
    "DATEPART": (sqltypes.int_type(True), lambda part, value: _date_part(part)(value)),
    "SERVERPROPERTY": (sqltypes.variant_type(), lambda s, name: s.server.property(name)),
    "CONNECTIONPROPERTY": (sqltypes.variant_type(), _connection_property),
    "DB_NAME": (sqltypes.nvarchar_type(128, True), lambda s, *a: s.database.name),
    "SUSER_SNAME": (sqltypes.nvarchar_type(128, True), lambda s, *a: s.user),
    "SYSTEM_USER": (sqltypes.nvarchar_type(128, True), lambda s: s.user),
    "USER_NAME": (sqltypes.nvarchar_type(128, True), lambda s, *a: "dbo"),
    "HOST_NAME": (sqltypes.nvarchar_type(128, True), lambda s: s.host),
    "APP_NAME": (sqltypes.nvarchar_type(128, True), lambda s: s.app),
    "LEN": (sqltypes.int_type(True), _len),
    "UPPER": (_same_type, lambda t: None if t is None else values.to_text(t).upper()),
    "LOWER": (_same_type, lambda t: None if t is None else values.to_text(t).lower()),
    "ISNULL": (_same_type, _isnull),
}


class Count(Expr):
    """COUNT(*): the only aggregate the dialect needs."""

    name = ""

    def type(self, schema):
        return sqltypes.int_type(True)

    def eval(self, ctx):
        raise AssertionError("COUNT(*) is computed over all rows")


class Star(Expr):
    pass


class Compare(Expr):
    OPS = {"=": lambda c: c == 0, "<>": lambda c: c != 0, "!=": lambda c: c != 0,
           "<": lambda c: c < 0, ">": lambda c: c > 0, "<=": lambda c: c <= 0,
           ">=": lambda c: c >= 0}

    def __init__(self, op, left, right):
        self.op, self.left, self.right = op, left, right

    def eval(self, ctx):
        c = values.compare(self.left.eval(ctx), self.right.eval(ctx))
        return None if c is None else self.OPS[self.op](c)


class IsNull(Expr):
    def __init__(self, operand, negate):
        self.operand, self.negate = operand, negate

    def eval(self, ctx):
        return (self.operand.eval(ctx) is None) != self.negate


class Like(Expr):
    def __init__(self, operand, pattern, negate):
        self.operand, self.pattern, self.negate = operand, pattern, negate

    def eval(self, ctx):
        text, pattern = self.operand.eval(ctx), self.pattern.eval(ctx)
        if text is None or pattern is None:
            return None
        regex = ""
        for ch in values.to_text(pattern):
            regex += ".*" if ch == "%" else "." if ch == "_" else re.escape(ch)
        found = re.fullmatch(regex, values.to_text(text).rstrip(" "), re.S | re.I) is not None
        return found != self.negate


class Logical(Expr):
    def __init__(self, op, left, right):
        self.op, self.left, self.right = op, left, right

    def eval(self, ctx):
        a = self.left.eval(ctx)
        if self.op == "AND" and a is False:
            return False
        if self.op == "OR" and a is True:
            return True
        b = self.right.eval(ctx)
        if self.op == "AND":
            return False if b is False else (None if a is None or b is None else True)
        return True if b is True else (None if a is None or b is None else False)


class Not(Expr):
    def __init__(self, operand):
        self.operand = operand

    def eval(self, ctx):
        v = self.operand.eval(ctx)
        return None if v is None else not v


class Arithmetic(Expr):
    def __init__(self, op, left, right):
        self.op, self.left, self.right = op, left, right

    def type(self, schema):
        lt, rt = self.left.type(schema), self.right.type(schema)
        if "float" in (lt.name, rt.name):
            return sqltypes.float_type(True)
        if lt.name in ("varchar", "nvarchar") and rt.name in ("varchar", "nvarchar"):
            return sqltypes.varchar_type(lt.length + rt.length, True)
        return lt.with_nullable(True)

    def eval(self, ctx):
        a, b = self.left.eval(ctx), self.right.eval(ctx)
        if a is None or b is None:
            return None
        if self.op == "+" and isinstance(a, str) and isinstance(b, str):
            return a + b
        a, b = values.comparable(a, b) if isinstance(a, str) or isinstance(b, str) else (a, b)
        if self.op == "+":
            return a + b
        if self.op == "-":
            return a - b
        if self.op == "*":
            return a * b
        if b == 0:
            raise SqlError(8134)
        if self.op == "/":
            return a // b if isinstance(a, int) and isinstance(b, int) else a / b
        return a % b


class Case(Expr):
    """CASE: the first branch whose condition holds (or whose value equals
    the operand), else the ELSE value or NULL."""

    def __init__(self, operand, branches, otherwise):
        self.operand, self.branches, self.otherwise = operand, branches, otherwise

    def type(self, schema):
        results = [then for _when, then in self.branches]
        if self.otherwise is not None:
            results.append(self.otherwise)
        typed = [r for r in results if r is not NULL] or results
        return typed[0].type(schema).with_nullable(True)

    def eval(self, ctx):
        subject = None if self.operand is None else self.operand.eval(ctx)
        for when, then in self.branches:
            if self.operand is None:
                holds = when.eval(ctx) is True
            else:
                c = values.compare(subject, when.eval(ctx))
                holds = c == 0
            if holds:
                return then.eval(ctx)
        return None if self.otherwise is None else self.otherwise.eval(ctx)


class Negate(Expr):
    def __init__(self, operand):
        self.operand = operand

    def type(self, schema):
        return self.operand.type(schema)

    def eval(self, ctx):
        v = self.operand.eval(ctx)
        return None if v is None else -v
