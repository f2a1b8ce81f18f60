"""The two messages before a session exists: PRELOGIN and LOGIN7."""

import struct

from .wire import ProtocolError, Reader

# PRELOGIN option tokens.
PL_VERSION, PL_ENCRYPTION, PL_INSTOPT, PL_THREADID, PL_MARS = 0, 1, 2, 3, 4
PL_TERMINATOR = 0xFF
ENCRYPT_NOT_SUP = 0x02

MIN_PACKET_SIZE, MAX_PACKET_SIZE = 512, 32767


def parse_prelogin(payload):
    """The client's options, token -> bytes."""
    options = {}
    pos = 0
    while pos < len(payload) and payload[pos] != PL_TERMINATOR:
        if pos + 5 > len(payload):
            raise ProtocolError("PRELOGIN option list ends early")
        token, offset, length = struct.unpack(">BHH", payload[pos:pos + 5])
        options[token] = payload[offset:offset + length]
        pos += 5
    return options


def prelogin_response(version):
    """Encryption not supported (the session stays plain), MARS off."""
    major, minor, build = version
    options = [
        (PL_VERSION, bytes([major, minor]) + struct.pack(">H", build) + b"\0\0"),
        (PL_ENCRYPTION, bytes([ENCRYPT_NOT_SUP])),
        (PL_INSTOPT, b"\0"),
        (PL_THREADID, b""),
        (PL_MARS, b"\0"),
    ]
    offset = 5 * len(options) + 1
    head, data = b"", b""
    for token, value in options:
        head += struct.pack(">BHH", token, offset + len(data), len(value))
        data += value
    return head + bytes([PL_TERMINATOR]) + data


def decode_password(data):
    """LOGIN7 hides the password: each byte had its nibbles swapped and was
    then XORed with 0xA5. Undo both, then read UTF-16LE."""
    plain = bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in data)
    return plain.decode("utf-16-le")


class Login:
    """What LOGIN7 says about the client."""

    fields = ("host", "user", "password", "app", "server", "extension", "library",
              "language", "database")

    def __init__(self, payload):
        r = Reader(payload)
        length = r.u32()
        if length > len(payload) or length < 36 + 9 * 4:
            raise ProtocolError("LOGIN7 length %d" % length)
        self.tds_version = r.u32()
        self.packet_size = r.u32()
        self.client_version = r.u32()
        self.client_pid = r.u32()
        self.connection_id = r.u32()
        self.flags = [r.u8() for _ in range(4)]
        self.timezone = r.i32()
        self.lcid = r.u32()
        places = [(r.u16(), r.u16()) for _ in self.fields]
        values = {}
        for name, (offset, count) in zip(self.fields, places):
            raw = payload[offset:offset + 2 * count]
            if len(raw) != 2 * count:
                raise ProtocolError("LOGIN7 field %s out of bounds" % name)
            values[name] = decode_password(raw) if name == "password" else raw.decode("utf-16-le")
        self.host = values["host"]
        self.user = values["user"]
        self.password = values["password"]
        self.app = values["app"]
        self.library = values["library"]
        self.language = values["language"]
        self.database = values["database"]
        # fIntSecurity: a Windows login, which this server cannot check.
        self.integrated = bool(self.flags[1] & 0x80)

    def agreed_packet_size(self, default):
        size = self.packet_size or default
        return max(MIN_PACKET_SIZE, min(MAX_PACKET_SIZE, size))
