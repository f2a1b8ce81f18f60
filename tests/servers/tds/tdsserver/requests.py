"""Reading the client's requests: the ALL_HEADERS that begin them, SQL
batches, RPCs with their parameters, and transaction manager requests."""

import datetime
import struct

from . import sqltypes
from .wire import ProtocolError, Reader

HEADER_TRANSACTION_DESCRIPTOR = 2

# RPC procedure ids of the special procedures.
PROC_IDS = {1: "sp_cursor", 2: "sp_cursoropen", 3: "sp_cursorprepare", 4: "sp_cursorexecute",
            5: "sp_cursorprepexec", 6: "sp_cursorunprepare", 7: "sp_cursorfetch",
            8: "sp_cursoroption", 9: "sp_cursorclose", 10: "sp_executesql", 11: "sp_prepare",
            12: "sp_execute", 13: "sp_prepexec", 14: "sp_prepexecrpc", 15: "sp_unprepare"}

TM_BEGIN_XACT, TM_COMMIT_XACT, TM_ROLLBACK_XACT, TM_SAVE_XACT = 5, 7, 8, 9
TM_NAMES = {TM_BEGIN_XACT: "TM_BEGIN_XACT", TM_COMMIT_XACT: "TM_COMMIT_XACT",
            TM_ROLLBACK_XACT: "TM_ROLLBACK_XACT", TM_SAVE_XACT: "TM_SAVE_XACT"}


def read_all_headers(r):
    """Skips ALL_HEADERS; returns the transaction descriptor it names."""
    start = r.pos
    total = r.u32()
    descriptor = 0
    while r.pos < start + total:
        length = r.u32()
        kind = r.u16()
        body = r.take(length - 6)
        if kind == HEADER_TRANSACTION_DESCRIPTOR and len(body) >= 8:
            descriptor = struct.unpack("<Q", body[:8])[0]
    return descriptor


class Batch:
    def __init__(self, payload):
        r = Reader(payload)
        self.descriptor = read_all_headers(r)
        self.text = r.take(r.remaining()).decode("utf-16-le")


def _code_page(collation):
    lcid = int.from_bytes(collation[:3], "little") & 0xFFFFF
    return "cp1250" if lcid == 0x405 else "cp1252"


def _read_plp(r):
    total = r.u64()
    if total == 0xFFFFFFFFFFFFFFFF:
        return None
    chunks = []
    while True:
        size = r.u32()
        if size == 0:
            return b"".join(chunks)
        chunks.append(r.take(size))


class Param:
    def __init__(self, name, output, value, type_name):
        self.name, self.output, self.value, self.type_name = name, output, value, type_name


def _fixed(r, code):
    size = {0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3E: 8, 0x3B: 4, 0x3D: 8}[code]
    return _decode_number(code, r.take(size))


def _decode_number(code, data):
    if code in (0x30, 0x32, 0x34, 0x38, 0x7F, 0x26, 0x68):
        return int.from_bytes(data, "little", signed=code not in (0x30, 0x32, 0x68))
    if code in (0x3E, 0x3B, 0x6D):
        return struct.unpack("<d" if len(data) == 8 else "<f", data)[0]
    if code in (0x3D, 0x6F):
        if len(data) == 4:
            days, minutes = struct.unpack("<HH", data)
            return sqltypes.EPOCH + datetime.timedelta(days=days, minutes=minutes)
        days, ticks = struct.unpack("<iI", data)
        return sqltypes.EPOCH + datetime.timedelta(days=days, microseconds=round(ticks * 1e6 / 300))
    raise ProtocolError("number type %#x" % code)


def read_param_value(r):
    """TYPE_INFO and the value after it; returns (type name, value)."""
    code = r.u8()
    if code in (0x30, 0x32, 0x34, 0x38, 0x7F, 0x3E, 0x3B, 0x3D):
        return "fixed", _fixed(r, code)
    if code in (0x26, 0x68, 0x6D, 0x6F):  # INTN, BITN, FLTN, DATETIMN
        r.u8()
        size = r.u8()
        return {0x26: "int", 0x68: "bit", 0x6D: "float", 0x6F: "datetime"}[code], (
            None if size == 0 else _decode_number(code, r.take(size)))
    if code in (0x6A, 0x6C):  # DECIMALN, NUMERICN
        r.u8()
        r.u8()  # precision
        scale = r.u8()
        size = r.u8()
        if size == 0:
            return "float", None
        data = r.take(size)
        magnitude = int.from_bytes(data[1:], "little") / (10 ** scale)
        return "float", magnitude if data[0] else -magnitude
    if code in (0xA7, 0xAF, 0xE7, 0xEF):  # (N)VARCHAR, (N)CHAR
        maxlen = r.u16()
        collation = r.take(5)
        unicode = code in (0xE7, 0xEF)
        if maxlen == 0xFFFF:
            data = _read_plp(r)
        else:
            size = r.u16()
            data = None if size == 0xFFFF else r.take(size)
        text = None if data is None else data.decode(
            "utf-16-le" if unicode else _code_page(collation))
        return ("nvarchar" if unicode else "varchar"), text
    if code in (0x63, 0x23):  # NTEXT, TEXT
        r.u32()
        collation = r.take(5)
        size = r.u32()
        if size == 0xFFFFFFFF:
            return "nvarchar", None
        data = r.take(size)
        return "nvarchar", data.decode("utf-16-le" if code == 0x63 else _code_page(collation))
    if code in (0xA5, 0xAD):  # BIGVARBINARY, BIGBINARY
        maxlen = r.u16()
        if maxlen == 0xFFFF:
            return "varbinary", _read_plp(r)
        size = r.u16()
        return "varbinary", None if size == 0xFFFF else r.take(size)
    raise ProtocolError("parameter type %#x" % code)


class Rpc:
    def __init__(self, payload):
        r = Reader(payload)
        self.descriptor = read_all_headers(r)
        length = r.u16()
        if length == 0xFFFF:
            proc_id = r.u16()
            self.proc = PROC_IDS.get(proc_id, "proc#%d" % proc_id)
        else:
            name = r.take(length * 2).decode("utf-16-le")
            # The special procedures by name, as they would be by id.
            special = name.split(".")[-1].strip("[]").lower()
            self.proc = special if special in PROC_IDS.values() else name
        self.options = r.u16()
        self.params = []
        while r.remaining():
            if r.data[r.pos] in (0x80, 0xFF, 0xFE):
                # Another RPC follows in the same message: not used by our clients.
                raise ProtocolError("batched RPCs")
            name = r.b_varchar()
            status = r.u8()
            type_name, value = read_param_value(r)
            self.params.append(Param(name, bool(status & 0x01), value, type_name))


class TransactionRequest:
    def __init__(self, payload):
        r = Reader(payload)
        self.descriptor = read_all_headers(r)
        self.kind = r.u16()
        self.begin_after = False
        if self.kind == TM_BEGIN_XACT:
            r.u8()
            r.b_varchar()
        elif self.kind in (TM_COMMIT_XACT, TM_ROLLBACK_XACT):
            r.b_varchar()
            if r.remaining():
                self.begin_after = bool(r.u8() & 0x01)
        self.name = TM_NAMES.get(self.kind, "TM#%d" % self.kind)
