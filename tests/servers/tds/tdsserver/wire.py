"""Primitive encodings of TDS: little-endian integers and the length-prefixed
UTF-16LE strings (B_VARCHAR counts characters in a byte, US_VARCHAR in two)."""

import struct


class ProtocolError(Exception):
    """A request that does not follow the protocol."""


def u8(v):
    return struct.pack("<B", v)


def u16(v):
    return struct.pack("<H", v)


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def u64(v):
    return struct.pack("<Q", v)


def ucs2(text):
    return text.encode("utf-16-le")


def b_varchar(text):
    data = ucs2(text)
    return u8(len(data) // 2) + data


def us_varchar(text):
    data = ucs2(text)
    return u16(len(data) // 2) + data


def b_varbyte(data):
    return u8(len(data)) + data


class Reader:
    """Reads a request's payload front to back."""

    def __init__(self, data, offset=0):
        self.data = data
        self.pos = offset

    def remaining(self):
        return len(self.data) - self.pos

    def take(self, count):
        if count < 0 or self.pos + count > len(self.data):
            raise ProtocolError("request ends early")
        chunk = self.data[self.pos:self.pos + count]
        self.pos += count
        return chunk

    def _unpack(self, fmt, size):
        return struct.unpack(fmt, self.take(size))[0]

    def u8(self):
        return self._unpack("<B", 1)

    def u16(self):
        return self._unpack("<H", 2)

    def u32(self):
        return self._unpack("<I", 4)

    def i32(self):
        return self._unpack("<i", 4)

    def u64(self):
        return self._unpack("<Q", 8)

    def b_varchar(self):
        return self.take(self.u8() * 2).decode("utf-16-le")

    def us_varchar(self):
        return self.take(self.u16() * 2).decode("utf-16-le")
