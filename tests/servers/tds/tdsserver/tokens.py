"""Builders of the tokens of a tabular result (the server's answers)."""

from .wire import b_varbyte, b_varchar, i32, u8, u16, u32, u64, us_varchar

COLMETADATA = 0x81
ERROR = 0xAA
INFO = 0xAB
LOGINACK = 0xAD
ENVCHANGE = 0xE3
ROW = 0xD1
RETURNSTATUS = 0x79
RETURNVALUE = 0xAC
DONE = 0xFD
DONEPROC = 0xFE
DONEINPROC = 0xFF

# DONE status bits.
DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# ENVCHANGE types.
ENV_DATABASE = 1
ENV_LANGUAGE = 2
ENV_PACKET_SIZE = 4
ENV_SQL_COLLATION = 7
ENV_BEGIN_TRAN = 8
ENV_COMMIT_TRAN = 9
ENV_ROLLBACK_TRAN = 10
ENV_RESET_ACK = 18

# TDS 7.4 as LOGINACK states it (the bytes go out in this order).
TDS74 = bytes([0x74, 0x00, 0x00, 0x04])
INTERFACE_SQL = 1


def _with_length(token, body):
    return u8(token) + u16(len(body)) + body


def loginack(prog_name, version):
    major, minor, build = version
    body = u8(INTERFACE_SQL) + TDS74 + b_varchar(prog_name)
    body += bytes([major, minor, build >> 8, build & 0xFF])
    return _with_length(LOGINACK, body)


def envchange_text(kind, new, old=""):
    return _with_length(ENVCHANGE, u8(kind) + b_varchar(new) + b_varchar(old))


def envchange_bytes(kind, new, old=b""):
    return _with_length(ENVCHANGE, u8(kind) + b_varbyte(new) + b_varbyte(old))


def message(token, number, state, severity, text, server, proc="", line=1):
    body = i32(number) + u8(state) + u8(severity) + us_varchar(text)
    body += b_varchar(server) + b_varchar(proc) + i32(line)
    return _with_length(token, body)


def done(status=DONE_FINAL, rowcount=None, token=DONE, curcmd=0):
    if rowcount is not None:
        status |= DONE_COUNT
    return u8(token) + u16(status) + u16(curcmd) + u64(rowcount or 0)


def returnstatus(value):
    return u8(RETURNSTATUS) + i32(value)


def colmetadata(columns):
    out = u8(COLMETADATA) + u16(len(columns))
    for c in columns:
        out += u32(0) + u16(c.flags()) + c.sqltype.type_info() + b_varchar(c.name)
    return out


def row(columns, values):
    return u8(ROW) + b"".join(c.sqltype.encode(v) for c, v in zip(columns, values))

