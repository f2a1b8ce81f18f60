"""Running an RPC: sp_executesql (bound parameters become @P1... of the
statement, declared in its second argument), the prepare family that
SQLPrepare uses, and the procedures of procedures.PROCEDURES by name."""

import re

from . import procedures, tokens
from . import sqltypes as t
from .errors import SqlError
from .executor import Executor
from .reply import Reply
from .wire import b_varchar, u8, u16, u32

_DECLARATION = re.compile(r"\s*(@\w+)\s+(\w+)\s*(?:\(\s*(\d+|max)\s*(?:,\s*\d+\s*)?\))?"
                          r"(?:\s+(?:OUTPUT|OUT))?\s*(?:,|$)", re.I)
_SIZED = {"varchar": t.varchar_type, "nvarchar": t.nvarchar_type, "char": t.varchar_type,
          "nchar": t.nvarchar_type}
_PLAIN = {"int": t.int_type, "integer": t.int_type, "smallint": t.smallint_type,
          "tinyint": t.smallint_type, "bigint": t.bigint_type, "float": t.float_type,
          "real": t.float_type, "decimal": t.float_type, "numeric": t.float_type,
          "datetime": t.datetime_type, "datetime2": t.datetime_type, "bit": t.bit_type}


def parse_declaration(text):
    """'@P1 VARCHAR(20),@P2 INT' -> [(name, type)]."""
    out = []
    pos = 0
    text = text or ""
    while pos < len(text.rstrip()):
        m = _DECLARATION.match(text, pos)
        if not m:
            raise SqlError(102, text[pos:pos + 20].strip())
        name, type_name, size = m.group(1), m.group(2).lower(), m.group(3)
        if type_name in _SIZED:
            length = 8000 if size and size.lower() == "max" else int(size or 1)
            sqltype = _SIZED[type_name](length, True)
        elif type_name in _PLAIN:
            sqltype = _PLAIN[type_name](True)
        else:
            sqltype = t.nvarchar_type(4000, True)
        out.append((name, sqltype))
        pos = m.end()
    return out


def _scope(declared, values):
    """The statement's parameters: declared names take the values in order;
    a value sent with a name goes to that name."""
    scope = {}
    for (name, sqltype), param in zip(declared, values):
        key = (param.name or name).lower()
        declared_type = dict((n.lower(), ty) for n, ty in declared).get(key, sqltype)
        scope[key] = (declared_type, param.value)
    return scope


def _returnvalue(ordinal, name, value):
    """An output parameter of type int (the prepared statement's handle)."""
    body = u16(ordinal) + b_varchar(name) + u8(0x01) + u32(0) + u16(0)
    body += t.int_type(True).type_info() + t.int_type(True).encode(value)
    return u8(tokens.RETURNVALUE) + body


class RpcRunner:
    def __init__(self, session):
        self.session = session
        self.prepared = {}

    def statement_of(self, rpc):
        """What the faults match: the statement or the procedure's name."""
        if rpc.proc in ("sp_executesql", "sp_prepexec", "sp_prepare") and rpc.params:
            index = 0 if rpc.proc == "sp_executesql" else 2
            if len(rpc.params) > index and isinstance(rpc.params[index].value, str):
                return rpc.params[index].value
        if rpc.proc == "sp_execute" and rpc.params:
            return self.prepared.get(rpc.params[0].value, ("", None))[0]
        return rpc.proc

    def run(self, rpc):
        reply = Reply(self.session.server.name, in_proc=True)
        reply.nocount = self.session.nocount
        status = 0
        extra = b""
        try:
            if rpc.proc == "sp_executesql":
                self._execute(reply, rpc.params[0].value, rpc.params[1].value
                              if len(rpc.params) > 1 else "", rpc.params[2:])
            elif rpc.proc in ("sp_prepexec", "sp_prepare"):
                handle = len(self.prepared) + 1
                stmt, decl = rpc.params[2].value, rpc.params[1].value
                self.prepared[handle] = (stmt, decl)
                extra = _returnvalue(0, rpc.params[0].name, handle)
                if rpc.proc == "sp_prepexec":
                    self._execute(reply, stmt, decl, rpc.params[3:])
            elif rpc.proc == "sp_execute":
                stmt, decl = self.prepared[rpc.params[0].value]
                self._execute(reply, stmt, decl, rpc.params[1:])
            elif rpc.proc == "sp_unprepare":
                self.prepared.pop(rpc.params[0].value, None)
            else:
                name = procedures.find(rpc.proc)
                if name is None:
                    raise SqlError(2812, rpc.proc)
                positional = [p.value for p in rpc.params if not p.name]
                named = {p.name: p.value for p in rpc.params if p.name}
                status = procedures.run(Executor(self.session, reply), name, positional, named)
        except SqlError as e:
            reply.error(e)
            reply.done(status=tokens.DONE_ERROR)
            reply.done(status=tokens.DONE_ERROR, token=tokens.DONEPROC)
            return reply.bytes()
        reply.raw(tokens.returnstatus(status) + extra)
        reply.done(token=tokens.DONEPROC)
        return reply.bytes()

    def _execute(self, reply, statement, declaration, values):
        scope = _scope(parse_declaration(declaration), values)
        Executor(self.session, reply, scope).run_batch(statement)

