"""SQL Server's column types as they go on the wire: the TYPE_INFO of
COLMETADATA and each value's encoding in a ROW.

Like SQL Server, a NOT NULL column of a fixed-length type goes out as the
fixed type (INT4, FLT8, DATETIME) and a nullable one as its nullable form
(INTN, FLTN, DATETIMN); text always has a length and a collation."""

import datetime
import struct

from .wire import u8, u16

# Czech_CI_AS: LCID 0x0405 (code page 1250), case-insensitive, width- and
# kana-insensitive, accent-sensitive, sort id 0 (a Windows collation).
CZECH_CI_AS = bytes([0x05, 0x04, 0xD0, 0x00, 0x00])
CODE_PAGE = "cp1250"

INT1, BIT, INT2, INT4, DATETIME, FLT8, INT8 = 0x30, 0x32, 0x34, 0x38, 0x3D, 0x3E, 0x7F
INTN, BITN, FLTN, DATETIMN = 0x26, 0x68, 0x6D, 0x6F
BIGVARCHAR, NVARCHAR, SSVARIANT = 0xA7, 0xE7, 0x62
TEXT_NULL = 0xFFFF

EPOCH = datetime.datetime(1900, 1, 1)
TICKS_PER_DAY = 300 * 86400


def datetime_ticks(value):
    """Days since 1900-01-01 and 1/300 s ticks since midnight, rounded as SQL
    Server rounds (to .000, .003 and .007 seconds)."""
    delta = value - EPOCH
    ticks = round((delta.seconds * 1_000_000 + delta.microseconds) * 300 / 1_000_000)
    days = delta.days
    if ticks >= TICKS_PER_DAY:
        days, ticks = days + 1, ticks - TICKS_PER_DAY
    return days, ticks


def round_datetime(value):
    days, ticks = datetime_ticks(value)
    micro = round(ticks * 1_000_000 / 300)
    return EPOCH + datetime.timedelta(days=days, microseconds=micro)


class _Fixed:
    """A number or date with a fixed size, in fixed or nullable form."""

    def __init__(self, name, fixed_code, nullable_code, size, pack, nullable=True):
        self.name, self.size, self._pack = name, size, pack
        self._fixed, self._nullable_code = fixed_code, nullable_code
        self.nullable = nullable

    def with_nullable(self, nullable):
        return _Fixed(self.name, self._fixed, self._nullable_code, self.size, self._pack, nullable)

    def type_info(self):
        if self.nullable:
            return u8(self._nullable_code) + u8(self.size)
        return u8(self._fixed)

    def encode(self, value):
        if value is None:
            if not self.nullable:
                raise ValueError("NULL in a NOT NULL %s column" % self.name)
            return u8(0)
        data = self._pack(value)
        return (u8(len(data)) + data) if self.nullable else data


def _pack_datetime(value):
    days, ticks = datetime_ticks(value)
    return struct.pack("<iI", days, ticks)


def _pack_bit(value):
    return u8(1 if value else 0)


def int_type(nullable=True):
    return _Fixed("int", INT4, INTN, 4, lambda v: struct.pack("<i", int(v)), nullable)


def smallint_type(nullable=True):
    return _Fixed("smallint", INT2, INTN, 2, lambda v: struct.pack("<h", int(v)), nullable)


def bigint_type(nullable=True):
    return _Fixed("bigint", INT8, INTN, 8, lambda v: struct.pack("<q", int(v)), nullable)


def float_type(nullable=True):
    return _Fixed("float", FLT8, FLTN, 8, lambda v: struct.pack("<d", float(v)), nullable)


def datetime_type(nullable=True):
    return _Fixed("datetime", DATETIME, DATETIMN, 8, _pack_datetime, nullable)


def bit_type(nullable=True):
    return _Fixed("bit", BIT, BITN, 1, _pack_bit, nullable)


class _Text:
    def __init__(self, name, code, length, unicode, nullable=True):
        self.name, self.length, self.unicode, self.nullable = name, length, unicode, nullable
        self._code = code

    def with_nullable(self, nullable):
        return _Text(self.name, self._code, self.length, self.unicode, nullable)

    def byte_length(self):
        return self.length * 2 if self.unicode else self.length

    def type_info(self):
        return u8(self._code) + u16(self.byte_length()) + CZECH_CI_AS

    def encode(self, value):
        if value is None:
            return u16(TEXT_NULL)
        data = value.encode("utf-16-le") if self.unicode else to_code_page(value)
        return u16(len(data)) + data


def to_code_page(text):
    # A character the code page lacks becomes '?', as SQL Server stores it
    # (SQL Server would first try a best-fit letter; we do not).
    return text.encode(CODE_PAGE, errors="replace")


def varchar_type(length, nullable=True):
    return _Text("varchar", BIGVARCHAR, length, False, nullable)


def nvarchar_type(length, nullable=True):
    return _Text("nvarchar", NVARCHAR, length, True, nullable)


def sysname_type(nullable=True):
    return nvarchar_type(128, nullable)


class _Variant:
    """sql_variant, as SERVERPROPERTY returns it: each value carries its own
    base type (nvarchar or int here)."""

    name = "sql_variant"
    nullable = True
    MAX = 8016

    def with_nullable(self, nullable):
        return self

    def type_info(self):
        return u8(SSVARIANT) + struct.pack("<I", self.MAX)

    def encode(self, value):
        if value is None:
            return struct.pack("<I", 0)
        if isinstance(value, int):
            body = u8(INT4) + u8(0) + struct.pack("<i", value)
        else:
            data = str(value).encode("utf-16-le")
            body = u8(NVARCHAR) + u8(7) + CZECH_CI_AS + u16(4000 * 2) + data
        return struct.pack("<I", len(body)) + body


def variant_type():
    return _Variant()


class Column:
    """One column of a result set."""

    def __init__(self, name, sqltype):
        self.name = name
        self.sqltype = sqltype

    def flags(self):
        # fNullable; usUpdateable "unknown" (2) as SQL Server marks results.
        return (0x01 if self.sqltype.nullable else 0) | 0x08
