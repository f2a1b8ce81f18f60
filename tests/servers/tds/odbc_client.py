"""A small ODBC client over unixODBC's libodbc through ctypes, for the
self-test: it makes the calls the program makes (SQLConnect, SQLExecDirect,
SQLBindParameter, SQL_ATTR_AUTOCOMMIT, SQLEndTran, SQLCancel), so the real
FreeTDS driver talks to the server."""

import ctypes
import ctypes.util

_lib = ctypes.CDLL(ctypes.util.find_library("odbc") or "libodbc.so.2")

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA, SQL_ERROR = 0, 1, 100, -1
SQL_INVALID_HANDLE, SQL_STILL_EXECUTING = -2, 2
SQL_NTS = -3
SQL_NULL_DATA = -1
SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3 = 200, 3
SQL_ATTR_AUTOCOMMIT, SQL_ATTR_LOGIN_TIMEOUT = 102, 103
SQL_ATTR_QUERY_TIMEOUT = 0
SQL_COMMIT, SQL_ROLLBACK = 0, 1
SQL_C_CHAR, SQL_C_SBIGINT, SQL_C_DOUBLE, SQL_C_BINARY = 1, -25, 8, -2
SQL_VARCHAR = 12
SQL_PARAM_INPUT = 1
SQL_CLOSE, SQL_RESET_PARAMS = 0, 3
SQL_DESC_TYPE_NAME = 14
SQL_DRIVER_NAME, SQL_DBMS_NAME, SQL_DBMS_VER, SQL_DATABASE_NAME = 6, 17, 18, 16

_handle = ctypes.c_void_p
_lib.SQLAllocHandle.argtypes = [ctypes.c_short, _handle, ctypes.POINTER(_handle)]
_lib.SQLFreeHandle.argtypes = [ctypes.c_short, _handle]
_lib.SQLSetEnvAttr.argtypes = [_handle, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_lib.SQLSetConnectAttr.argtypes = [_handle, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_lib.SQLSetStmtAttr.argtypes = [_handle, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
_lib.SQLConnect.argtypes = [_handle, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p,
                            ctypes.c_short, ctypes.c_char_p, ctypes.c_short]
_lib.SQLDisconnect.argtypes = [_handle]
_lib.SQLExecDirect.argtypes = [_handle, ctypes.c_char_p, ctypes.c_int]
_lib.SQLBindParameter.argtypes = [_handle, ctypes.c_ushort, ctypes.c_short, ctypes.c_short,
                                  ctypes.c_short, ctypes.c_ulong, ctypes.c_short,
                                  ctypes.c_void_p, ctypes.c_long, ctypes.POINTER(ctypes.c_long)]
_lib.SQLNumResultCols.argtypes = [_handle, ctypes.POINTER(ctypes.c_short)]
_lib.SQLDescribeCol.argtypes = [_handle, ctypes.c_ushort, ctypes.c_char_p, ctypes.c_short,
                                ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_short),
                                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_short),
                                ctypes.POINTER(ctypes.c_short)]
_lib.SQLColAttribute.argtypes = [_handle, ctypes.c_ushort, ctypes.c_ushort, ctypes.c_char_p,
                                 ctypes.c_short, ctypes.POINTER(ctypes.c_short),
                                 ctypes.POINTER(ctypes.c_long)]
_lib.SQLFetch.argtypes = [_handle]
_lib.SQLGetData.argtypes = [_handle, ctypes.c_ushort, ctypes.c_short, ctypes.c_void_p,
                            ctypes.c_long, ctypes.POINTER(ctypes.c_long)]
_lib.SQLRowCount.argtypes = [_handle, ctypes.POINTER(ctypes.c_long)]
_lib.SQLMoreResults.argtypes = [_handle]
_lib.SQLFreeStmt.argtypes = [_handle, ctypes.c_ushort]
_lib.SQLCancel.argtypes = [_handle]
_lib.SQLEndTran.argtypes = [ctypes.c_short, _handle, ctypes.c_short]
_lib.SQLGetInfo.argtypes = [_handle, ctypes.c_ushort, ctypes.c_void_p, ctypes.c_short,
                            ctypes.POINTER(ctypes.c_short)]
_lib.SQLGetDiagField.argtypes = [ctypes.c_short, _handle, ctypes.c_short, ctypes.c_short,
                                 ctypes.c_void_p, ctypes.c_short, ctypes.POINTER(ctypes.c_short)]
# FreeTDS answers this field (SQL Server's SQL_DIAG_SS_MSGSTATE) with the
# message's class (severity), not its state.
SQL_DIAG_SS_MSGSTATE = -1150
_lib.SQLGetDiagRec.argtypes = [ctypes.c_short, _handle, ctypes.c_short, ctypes.c_char_p,
                               ctypes.POINTER(ctypes.c_int), ctypes.c_char_p, ctypes.c_short,
                               ctypes.POINTER(ctypes.c_short)]


class Diag:
    def __init__(self, state, native, text, severity):
        self.state, self.native, self.text, self.severity = state, native, text, severity

    def __repr__(self):
        return "[%s] (%d, class %s) %s" % (self.state, self.native, self.severity, self.text)


class OdbcError(Exception):
    def __init__(self, call, rc, diags):
        super().__init__("%s returned %d: %s" % (call, rc, diags))
        self.rc = rc
        self.diags = diags

    @property
    def native(self):
        return self.diags[0].native if self.diags else None

    @property
    def text(self):
        return self.diags[0].text if self.diags else ""

    def find(self, native):
        """The diagnostic record of a server message number, or None."""
        return next((d for d in self.diags if d.native == native), None)


def diagnostics(kind, handle):
    out = []
    for i in range(1, 20):
        state = ctypes.create_string_buffer(6)
        native = ctypes.c_int()
        text = ctypes.create_string_buffer(1024)
        length = ctypes.c_short()
        rc = _lib.SQLGetDiagRec(kind, handle, i, state, ctypes.byref(native), text, 1024,
                                ctypes.byref(length))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            break
        severity = ctypes.c_int(-1)
        if _lib.SQLGetDiagField(kind, handle, i, SQL_DIAG_SS_MSGSTATE, ctypes.byref(severity), 4,
                                ctypes.byref(length)) not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            severity.value = -1
        out.append(Diag(state.value.decode(), native.value,
                        text.value.decode("utf-8", errors="replace"), severity.value))
    return out


def _check(call, rc, kind, handle, allowed=()):
    if rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO) or rc in allowed:
        return rc
    raise OdbcError(call, rc, diagnostics(kind, handle) if handle else [])


class Result:
    """What one statement gave: its rows (first result set), the row count
    and the diagnostics of a success with information."""

    def __init__(self, columns, rows, rowcount, infos, rc):
        self.columns, self.rows, self.rowcount, self.infos, self.rc = (
            columns, rows, rowcount, infos, rc)


class Connection:
    def __init__(self, dsn, user, password, login_timeout=None, encoding="cp1250"):
        self.encoding = encoding
        self.env = _handle()
        _check("SQLAllocHandle(ENV)",
               _lib.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(self.env)), 0, None)
        _lib.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, ctypes.c_void_p(SQL_OV_ODBC3), 0)
        self.dbc = _handle()
        _check("SQLAllocHandle(DBC)",
               _lib.SQLAllocHandle(SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc)),
               SQL_HANDLE_ENV, self.env)
        if login_timeout is not None:
            _lib.SQLSetConnectAttr(self.dbc, SQL_ATTR_LOGIN_TIMEOUT,
                                   ctypes.c_void_p(login_timeout), 0)
        self.connected = False
        try:
            rc = _lib.SQLConnect(self.dbc, dsn.encode(), SQL_NTS, user.encode(), SQL_NTS,
                                 password.encode(), SQL_NTS)
            _check("SQLConnect", rc, SQL_HANDLE_DBC, self.dbc)
        except Exception:
            self._free()
            raise
        self.connect_infos = diagnostics(SQL_HANDLE_DBC, self.dbc) if rc == 1 else []
        self.connected = True
        self.stmt = _handle()
        _check("SQLAllocHandle(STMT)",
               _lib.SQLAllocHandle(SQL_HANDLE_STMT, self.dbc, ctypes.byref(self.stmt)),
               SQL_HANDLE_DBC, self.dbc)

    def _free(self):
        _lib.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)
        _lib.SQLFreeHandle(SQL_HANDLE_ENV, self.env)

    def close(self):
        if self.connected:
            _lib.SQLFreeHandle(SQL_HANDLE_STMT, self.stmt)
            _lib.SQLDisconnect(self.dbc)
            self.connected = False
        self._free()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def info(self, kind):
        buf = ctypes.create_string_buffer(256)
        length = ctypes.c_short()
        _check("SQLGetInfo", _lib.SQLGetInfo(self.dbc, kind, buf, 256, ctypes.byref(length)),
               SQL_HANDLE_DBC, self.dbc)
        return buf.value.decode()

    def set_query_timeout(self, seconds):
        _lib.SQLSetStmtAttr(self.stmt, SQL_ATTR_QUERY_TIMEOUT, ctypes.c_void_p(seconds), 0)

    def set_autocommit(self, on):
        _check("SQLSetConnectAttr(AUTOCOMMIT)",
               _lib.SQLSetConnectAttr(self.dbc, SQL_ATTR_AUTOCOMMIT, ctypes.c_void_p(int(on)), 0),
               SQL_HANDLE_DBC, self.dbc)

    def end_tran(self, commit):
        _check("SQLEndTran", _lib.SQLEndTran(SQL_HANDLE_DBC, self.dbc,
                                              SQL_COMMIT if commit else SQL_ROLLBACK),
               SQL_HANDLE_DBC, self.dbc)

    def cancel(self):
        return _lib.SQLCancel(self.stmt)

    def execute(self, sql, params=None):
        """SQLExecDirect, with text parameters bound as SQL_C_CHAR to
        SQL_VARCHAR like the program's; the first result set is read whole."""
        keep = []
        _lib.SQLFreeStmt(self.stmt, SQL_CLOSE)
        _lib.SQLFreeStmt(self.stmt, SQL_RESET_PARAMS)
        for i, value in enumerate(params or [], start=1):
            if value is None:
                buf, ind = ctypes.create_string_buffer(1), ctypes.c_long(SQL_NULL_DATA)
                size = 1
            else:
                data = value.encode(self.encoding)
                buf, ind = ctypes.create_string_buffer(data, len(data)), ctypes.c_long(len(data))
                size = max(len(data), 1)
            keep.append((buf, ind))
            _check("SQLBindParameter",
                   _lib.SQLBindParameter(self.stmt, i, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR,
                                         size, 0, buf, len(buf), ctypes.byref(ind)),
                   SQL_HANDLE_STMT, self.stmt)
        rc = _lib.SQLExecDirect(self.stmt, sql.encode(self.encoding), SQL_NTS)
        _check("SQLExecDirect", rc, SQL_HANDLE_STMT, self.stmt, allowed=(SQL_NO_DATA,))
        infos = diagnostics(SQL_HANDLE_STMT, self.stmt) if rc == SQL_SUCCESS_WITH_INFO else []
        count = ctypes.c_long(-1)
        _lib.SQLRowCount(self.stmt, ctypes.byref(count))
        columns, rows = self._read_rows()
        return Result(columns, rows, count.value, infos, rc)

    def _read_rows(self):
        n = ctypes.c_short()
        _check("SQLNumResultCols", _lib.SQLNumResultCols(self.stmt, ctypes.byref(n)),
               SQL_HANDLE_STMT, self.stmt)
        columns = []
        for c in range(1, n.value + 1):
            name = ctypes.create_string_buffer(256)
            nlen, dtype, digits, nullable = (ctypes.c_short() for _ in range(4))
            size = ctypes.c_ulong()
            _lib.SQLDescribeCol(self.stmt, c, name, 256, ctypes.byref(nlen), ctypes.byref(dtype),
                                ctypes.byref(size), ctypes.byref(digits), ctypes.byref(nullable))
            tname = ctypes.create_string_buffer(128)
            tlen = ctypes.c_short()
            _lib.SQLColAttribute(self.stmt, c, SQL_DESC_TYPE_NAME, tname, 128,
                                 ctypes.byref(tlen), None)
            columns.append((name.value.decode(), tname.value.decode(), dtype.value,
                            size.value, nullable.value))
        rows = []
        while n.value:
            rc = _lib.SQLFetch(self.stmt)
            if rc == SQL_NO_DATA:
                break
            _check("SQLFetch", rc, SQL_HANDLE_STMT, self.stmt)
            rows.append(tuple(self._get(c) for c in range(1, n.value + 1)))
        return columns, rows

    def _get(self, c):
        buf = ctypes.create_string_buffer(8192)
        ind = ctypes.c_long()
        rc = _lib.SQLGetData(self.stmt, c, SQL_C_CHAR, buf, 8192, ctypes.byref(ind))
        _check("SQLGetData", rc, SQL_HANDLE_STMT, self.stmt)
        if ind.value == SQL_NULL_DATA:
            return None
        return buf.raw[:ind.value].decode(self.encoding)

    def more_results(self):
        rc = _lib.SQLMoreResults(self.stmt)
        if rc == SQL_NO_DATA:
            return None
        _check("SQLMoreResults", rc, SQL_HANDLE_STMT, self.stmt)
        return self._read_rows()
