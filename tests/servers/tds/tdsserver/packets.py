"""TDS packet framing: messages are split into packets of an 8-byte header
and a payload; the last packet of a message carries the EOM status bit."""

import socket
import struct
import threading

# Packet types (message kinds).
SQL_BATCH = 0x01
RPC = 0x03
TABULAR_RESULT = 0x04
ATTENTION = 0x06
TRANSACTION_MANAGER = 0x0E
LOGIN7 = 0x10
PRELOGIN = 0x12

STATUS_EOM = 0x01
STATUS_RESET_CONNECTION = 0x08
STATUS_RESET_CONNECTION_SKIP_TRAN = 0x10

HEADER = struct.Struct(">BBHHBB")
# Until the login has set another size.
DEFAULT_PACKET_SIZE = 4096


class ConnectionClosed(Exception):
    """The peer closed the connection (or it broke)."""


class Message:
    def __init__(self, kind, status, payload):
        self.kind = kind
        self.status = status  # status of the first packet (reset flags live there)
        self.payload = payload


def _read_exactly(sock, count):
    chunks = []
    while count:
        try:
            chunk = sock.recv(count)
        except OSError as e:
            raise ConnectionClosed(str(e)) from e
        if not chunk:
            raise ConnectionClosed("peer closed")
        chunks.append(chunk)
        count -= len(chunk)
    return b"".join(chunks)


def read_message(sock):
    """Reads packets until the end of one message."""
    payload = []
    first_status = None
    kind = None
    while True:
        ptype, status, length, _spid, _pid, _win = HEADER.unpack(_read_exactly(sock, HEADER.size))
        if length < HEADER.size:
            raise ConnectionClosed("bad packet length %d" % length)
        if kind is None:
            kind, first_status = ptype, status
        payload.append(_read_exactly(sock, length - HEADER.size))
        if status & STATUS_EOM:
            return Message(kind, first_status, b"".join(payload))


class PacketWriter:
    """Sends whole messages from any thread, one at a time."""

    def __init__(self, sock):
        self._sock = sock
        self._lock = threading.Lock()
        self._packet_id = 1
        self.packet_size = DEFAULT_PACKET_SIZE
        self.spid = 0

    def send(self, payload, kind=TABULAR_RESULT):
        room = self.packet_size - HEADER.size
        with self._lock:
            packets = []
            offset = 0
            while True:
                part = payload[offset:offset + room]
                offset += len(part)
                last = offset >= len(payload)
                header = HEADER.pack(kind, STATUS_EOM if last else 0, len(part) + HEADER.size,
                                     self.spid, self._packet_id, 0)
                self._packet_id = (self._packet_id + 1) % 256
                packets.append(header + part)
                if last:
                    break
            try:
                self._sock.sendall(b"".join(packets))
            except OSError as e:
                raise ConnectionClosed(str(e)) from e

    def close(self):
        try:
            self._sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._sock.close()
