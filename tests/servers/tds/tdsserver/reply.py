"""Collects the tokens of one request's answer. Every statement ends in a
DONE (DONEINPROC inside a procedure); all but the last carry DONE_MORE,
which is only known once the request is over."""

from . import tokens


class Reply:
    def __init__(self, server_name, in_proc=False):
        self.server_name = server_name
        self.in_proc = in_proc
        self._parts = []  # bytes, or a pending DONE as [token, status, rowcount]
        self.failed = False
        self.nocount = False  # SET NOCOUNT ON: no row counts in DONE
        self.last_count = None

    def raw(self, data):
        self._parts.append(data)

    def done(self, rowcount=None, status=0, token=None):
        if token is None:
            token = tokens.DONEINPROC if self.in_proc else tokens.DONE
        if rowcount is not None:
            self.last_count = rowcount
            if self.nocount:
                rowcount = None
        self._parts.append([token, status, rowcount])

    def result_set(self, columns, rows):
        self.raw(tokens.colmetadata(columns))
        for values in rows:
            self.raw(tokens.row(columns, values))
        self.done(len(rows))

    def env(self, data):
        self.raw(data)

    def info(self, number, state, text, proc="", line=1):
        self.raw(tokens.message(tokens.INFO, number, state, 0, text, self.server_name, proc, line))

    def error(self, err, proc="", line=1):
        self.raw(tokens.message(tokens.ERROR, err.number, err.state, err.severity, err.text,
                                self.server_name, proc, line))
        self.failed = True

    def error_done(self):
        self.done(status=tokens.DONE_ERROR)

    def return_status(self, value):
        """A procedure's end: its status and DONEPROC."""
        self.raw(tokens.returnstatus(value))
        self._parts.append([tokens.DONEPROC, tokens.DONE_ERROR if self.failed else 0, None])

    def bytes(self):
        last = max((i for i, p in enumerate(self._parts) if isinstance(p, list)), default=None)
        if last is None:
            self.done()
            last = len(self._parts) - 1
        out = []
        for i, p in enumerate(self._parts):
            if isinstance(p, list):
                token, status, rowcount = p
                if i != last:
                    status |= tokens.DONE_MORE
                out.append(tokens.done(status, rowcount, token))
            else:
                out.append(p)
        return b"".join(out)
