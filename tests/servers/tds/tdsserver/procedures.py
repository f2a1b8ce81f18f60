"""Stored procedures: EXEC in a batch (or a batch's first statement without
EXEC), and the same procedures by name over RPC. PROCEDURES maps a name to
its parameters (name, default) and an implementation that answers into the
reply and returns the procedure's return status."""

from . import applocks, lexer, values
from . import expressions as ex
from . import sqltypes as t
from .errors import SqlError

# Words that begin a statement, so end a procedure's argument list.
STATEMENT_WORDS = {"SELECT", "INSERT", "UPDATE", "DELETE", "SET", "DECLARE", "EXEC", "EXECUTE",
                   "BEGIN", "COMMIT", "ROLLBACK", "IF", "CREATE", "DROP", "ALTER", "USE"}

_REQUIRED = object()


def sp_tables(x, args):
    """The catalog's tables (views and system tables are not listed)."""
    name, owner, qualifier, types = (args["@table_name"], args["@table_owner"],
                                     args["@table_qualifier"], args["@table_type"])
    database = x.session.database.name
    columns = [t.Column("TABLE_QUALIFIER", t.sysname_type(True)),
               t.Column("TABLE_OWNER", t.sysname_type(True)),
               t.Column("TABLE_NAME", t.sysname_type(True)),
               t.Column("TABLE_TYPE", t.varchar_type(32, True)),
               t.Column("REMARKS", t.varchar_type(254, True))]
    wanted = True
    if types is not None:
        listed = [w.strip().strip("'").upper() for w in str(types).split(",")]
        wanted = "TABLE" in listed
    rows = []
    if wanted and (qualifier is None or values.text_key(qualifier) == values.text_key(database)):
        for table in x.catalog.table_names():
            if _like(table, name) and _like("dbo", owner):
                rows.append([database, "dbo", table, "TABLE", None])
    rows.sort(key=lambda r: values.text_key(r[2]))
    x.reply.result_set(columns, rows)
    return 0


def _like(text, pattern):
    if pattern is None:
        return True
    return ex.Like(ex.Literal(text, None), ex.Literal(pattern, None), False).eval(None) is True


def sp_getapplock(x, args):
    s = x.session
    timeout = args["@LockTimeout"]
    owner = str(args["@LockOwner"]).lower()
    if owner == "transaction" and s.trancount == 0:
        # SQL Server says so with error 1222's sibling and returns -999.
        return applocks.INVALID
    return s.server.applocks.acquire(
        s.database.name, s.database_id(), str(args["@Resource"]), str(args["@LockMode"]),
        owner, s.spid, s.lock_timeout if timeout is None else int(timeout), s.attention_pending)


def sp_releaseapplock(x, args):
    s = x.session
    owner = str(args["@LockOwner"]).lower()
    if not s.server.applocks.release(s.database.name, str(args["@Resource"]), owner, s.spid):
        x.reply.error(SqlError(1223, args["@DbPrincipal"], args["@Resource"]))
        return applocks.INVALID
    return 0


PROCEDURES = {
    "sp_tables": ([("@table_name", None), ("@table_owner", None), ("@table_qualifier", None),
                   ("@table_type", None), ("@fUsePattern", 1)], sp_tables),
    "sp_getapplock": ([("@Resource", _REQUIRED), ("@LockMode", _REQUIRED),
                       ("@LockOwner", "Transaction"), ("@LockTimeout", None),
                       ("@DbPrincipal", "public")], sp_getapplock),
    "sp_releaseapplock": ([("@Resource", _REQUIRED), ("@LockOwner", "Transaction"),
                           ("@DbPrincipal", "public")], sp_releaseapplock),
}


def find(name):
    """The procedure of a one- to three-part name (any database, schema
    dbo or sys), or None."""
    base = name.split(".")[-1].strip("[]")
    for known in PROCEDURES:
        if known.lower() == base.lower():
            return known
    return None


def bind(name, positional, named):
    """The procedure's arguments by parameter name, defaults filled in."""
    params, _impl = PROCEDURES[name]
    if len(positional) > len(params):
        raise SqlError(8144, name)
    args = {}
    for (pname, default), value in zip(params, positional):
        args[pname] = value
    lowered = {pname.lower(): pname for pname, _ in params}
    for given, value in named.items():
        pname = lowered.get(given.lower())
        if pname is None:
            raise SqlError(8145, given, name)
        args[pname] = value
    for pname, default in params:
        if pname not in args:
            if default is _REQUIRED:
                raise SqlError(201, name, pname)
            args[pname] = default
    return args


def run(x, name, positional, named):
    """Runs a procedure inside the reply (its own results are DONEINPROC);
    returns its status."""
    outer = x.reply.in_proc
    x.reply.in_proc = True
    try:
        return PROCEDURES[name][1](x, bind(name, positional, named))
    finally:
        x.reply.in_proc = outer


def _argument(p, x):
    """A procedure argument: a literal, a variable, or a bare word or quoted
    identifier, which T-SQL takes as a string here."""
    tok = p.peek()
    if tok.kind in (lexer.WORD, lexer.IDENT) and not tok.is_word("NULL") and \
            not p.peek(1).is_punct("("):
        p.next()
        if tok.is_word("DEFAULT"):
            return _REQUIRED
        return tok.value
    return p.expression().eval(x.context())


def execute(p, x):
    """[EXEC[UTE]] [@status =] name [[@param =] value [OUTPUT], ...]"""
    p.accept_word("EXEC", "EXECUTE")
    status_var = None
    if p.peek().kind == lexer.VAR and p.peek(1).is_punct("="):
        status_var = p.next().value
        p.next()
    _schema, written_name, written = p.object_name()
    name = find(written)
    if name is None:
        raise SqlError(2812, written_name if "." not in written else written)
    positional, named = [], {}
    if not p.at_statement_end() and not _next_statement(p):
        while True:
            if p.peek().kind == lexer.VAR and p.peek(1).is_punct("="):
                pname = p.next().value
                p.next()
                named[pname] = _argument(p, x)
            else:
                if named:
                    raise SqlError(119, name)
                positional.append(_argument(p, x))
            p.accept_word("OUTPUT", "OUT")
            if not p.accept_punct(","):
                break
    positional = [None if v is _REQUIRED else v for v in positional]
    named = {k: v for k, v in named.items() if v is not _REQUIRED}
    status = run(x, name, positional, named)
    if status_var is not None:
        x.assign_value(status_var, status)
    x.reply.return_status(status)


def _next_statement(p):
    tok = p.peek()
    return tok.kind == lexer.WORD and tok.value.upper() in STATEMENT_WORDS
