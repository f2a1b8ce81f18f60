"""Values and their conversions, as SQL Server converts implicitly.

A value is None (NULL), int, float, str or datetime.datetime. Text compares
as Czech_CI_AS does: case-insensitively, accents count, trailing spaces do
not."""

import datetime
import re

from . import sqltypes
from .errors import SqlError

INT_RANGE = {"int": 2 ** 31, "smallint": 2 ** 15, "bigint": 2 ** 63, "tinyint": None, "bit": None}

_DATETIME_FORMS = [
    re.compile(r"(\d{4})-(\d{1,2})-(\d{1,2})(?:[ T](\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?$"),
    re.compile(r"(\d{4})(\d{2})(\d{2})(?: (\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,7}))?)?)?$"),
]
_INTEGER = re.compile(r"\s*[+-]?\d+\s*$")
_REAL = re.compile(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\s*$")


def text_key(value):
    """What Czech_CI_AS compares: case folded, trailing spaces dropped."""
    return value.rstrip(" ").casefold()


def parse_datetime(text):
    for form in _DATETIME_FORMS:
        m = form.match(text.strip())
        if m:
            y, mo, d, h, mi, s, frac = m.groups()
            try:
                value = datetime.datetime(int(y), int(mo), int(d), int(h or 0), int(mi or 0),
                                          int(s or 0), int((frac or "0").ljust(6, "0")[:6]))
            except ValueError:
                raise SqlError(242) from None
            if value.year < 1753:
                raise SqlError(242)
            return sqltypes.round_datetime(value)
    raise SqlError(241)


def format_datetime(value):
    """As CONVERT(varchar, value, 121) writes it."""
    return value.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (value.microsecond // 1000)


def to_int(value, type_name="int"):
    if value is None:
        return None
    if isinstance(value, str):
        if not _INTEGER.match(value):
            raise SqlError(245, value, type_name)
        value = int(value)
    elif isinstance(value, float):
        value = int(value)
    elif isinstance(value, datetime.datetime):
        raise SqlError(245, format_datetime(value), type_name)
    limit = INT_RANGE.get(type_name)
    if type_name == "bit":
        return 1 if value else 0
    if limit and not -limit <= value < limit:
        raise SqlError(8115, "expression", type_name)
    return int(value)


def to_float(value):
    if value is None:
        return None
    if isinstance(value, str):
        if not _REAL.match(value):
            raise SqlError(245, value, "float")
        return float(value)
    if isinstance(value, datetime.datetime):
        delta = value - sqltypes.EPOCH
        return delta.days + delta.seconds / 86400
    return float(value)


def to_datetime(value):
    if value is None or isinstance(value, datetime.datetime):
        return value
    if isinstance(value, str):
        return parse_datetime(value)
    if isinstance(value, (int, float)):
        return sqltypes.round_datetime(sqltypes.EPOCH + datetime.timedelta(days=value))
    raise SqlError(241)


def to_text(value):
    if value is None or isinstance(value, str):
        return value
    if isinstance(value, datetime.datetime):
        # CONVERT's default style 0: "Feb 29 2004  9:34PM".
        hour = value.hour % 12 or 12
        return "%s %2d %d %2d:%02d%s" % (value.strftime("%b"), value.day, value.year, hour,
                                          value.minute, "AM" if value.hour < 12 else "PM")
    if isinstance(value, float):
        return repr(value)
    return str(value)


def convert(value, sqltype):
    """The value converted to a column's type, with SQL Server's errors."""
    name = sqltype.name
    if name in INT_RANGE:
        return to_int(value, name)
    if name == "float":
        return to_float(value)
    if name == "datetime":
        return to_datetime(value)
    text = to_text(value)
    if text is not None and len(text) > sqltype.length:
        raise SqlError(8152)
    if text is not None and not sqltype.unicode:
        # What the code page cannot hold is stored as '?'.
        text = sqltypes.to_code_page(text).decode(sqltypes.CODE_PAGE)
    return text


def _rank(value):
    if isinstance(value, datetime.datetime):
        return 3
    if isinstance(value, float):
        return 2
    if isinstance(value, int):
        return 1
    return 0


def comparable(a, b):
    """Both sides brought to the type of higher precedence."""
    rank = max(_rank(a), _rank(b))
    if rank == 3:
        return to_datetime(a), to_datetime(b)
    if rank == 2:
        return to_float(a), to_float(b)
    if rank == 1:
        return to_int(a, "bigint"), to_int(b, "bigint")
    return text_key(a), text_key(b)


def compare(a, b):
    """-1, 0 or 1; None when either side is NULL."""
    if a is None or b is None:
        return None
    a, b = comparable(a, b)
    return (a > b) - (a < b)


def sort_key(value):
    """NULLs first, as SQL Server sorts them ascending."""
    if value is None:
        return (0, 0)
    if isinstance(value, str):
        return (1, text_key(value))
    if isinstance(value, datetime.datetime):
        return (1, to_float(value))
    return (1, value)
