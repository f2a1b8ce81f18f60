"""Statements about the session rather than tables: transactions, SET
options, variables and USE."""

from . import lexer, storage
from .errors import SqlError
from .procedures import STATEMENT_WORDS
from .statements_schema import TYPES

def begin_tran(p, x):
    p.expect_word("BEGIN")
    p.expect_word("TRAN", "TRANSACTION")
    if not p.at_statement_end() and p.peek().kind in (lexer.WORD, lexer.IDENT):
        p.next()
    x.begin_tran()
    x.reply.done()


def commit(p, x):
    p.expect_word("COMMIT")
    _tran_word(p)
    x.commit_tran()
    x.reply.done()


def rollback(p, x):
    p.expect_word("ROLLBACK")
    _tran_word(p)
    x.rollback_tran()
    x.reply.done()


def _tran_word(p):
    if p.accept_word("TRAN", "TRANSACTION", "WORK") and not p.at_statement_end() and \
            p.peek().kind in (lexer.WORD, lexer.IDENT):
        p.next()


def if_trancount(p, x):
    """IF @@TRANCOUNT > 0 COMMIT|ROLLBACK: how clients end what may be open."""
    p.expect_word("IF")
    condition = p.expression()
    word = p.peek()
    if not word.is_word("COMMIT", "ROLLBACK"):
        raise p.error()
    if condition.eval(x.context()) is True:
        (commit if word.is_word("COMMIT") else rollback)(p, x)
    else:
        p.next()
        _tran_word(p)
        x.reply.done()


# -- session settings and variables

# SET options that change nothing here but are accepted, as clients send them.
_SET_ACCEPTED = {
    "ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ARITHABORT",
    "CONCAT_NULL_YIELDS_NULL", "QUOTED_IDENTIFIER", "NUMERIC_ROUNDABORT", "XACT_ABORT",
    "DATEFORMAT", "DATEFIRST", "LANGUAGE", "TEXTSIZE", "LOCK_TIMEOUT", "DEADLOCK_PRIORITY",
    "TRANSACTION", "NOCOUNT", "ROWCOUNT", "CURSOR_CLOSE_ON_COMMIT", "ANSI_DEFAULTS",
}


def set_option(p, x):
    p.expect_word("SET")
    tok = p.peek()
    if tok.kind == lexer.VAR:
        name = p.next().value
        p.expect_punct("=")
        x.assign(name, p.expression())
        x.reply.done()
        return
    option = p.identifier().upper()
    if option not in _SET_ACCEPTED and option != "IMPLICIT_TRANSACTIONS":
        raise SqlError(195, option)
    words = []
    while not p.at_statement_end() and not (p.peek().kind == lexer.WORD and
                                            p.peek().value.upper() in STATEMENT_WORDS):
        words.append(p.next().value.upper())
    if option == "IMPLICIT_TRANSACTIONS":
        x.session.implicit_transactions = words == ["ON"]
    elif option == "NOCOUNT":
        x.session.nocount = x.reply.nocount = words == ["ON"]
    elif option == "LOCK_TIMEOUT" and words:
        x.session.lock_timeout = int("".join(words))
    x.reply.done()




def declare(p, x):
    p.expect_word("DECLARE")
    while True:
        tok = p.next()
        if tok.kind != lexer.VAR or tok.value.startswith("@@"):
            raise p.error(tok)
        p.accept_word("AS")
        column = _column_def_for_variable(p)
        x.declare(tok.value, column.sqltype)
        if p.accept_punct("="):
            x.assign(tok.value, p.expression())
        if not p.accept_punct(","):
            break
    # DECLARE answers nothing of its own.


def _column_def_for_variable(p):
    type_name = p.identifier()
    maker = TYPES.get(type_name.lower())
    if maker is None:
        raise SqlError(2715, 1, type_name)
    if p.accept_punct("("):
        length = int(p.next().value)
        p.expect_punct(")")
        return storage.ColumnDef("", maker(length, True))
    if type_name.lower() in ("varchar", "nvarchar"):
        return storage.ColumnDef("", maker(1, True))
    return storage.ColumnDef("", maker(True))


def use_database(p, x):
    p.expect_word("USE")
    x.use_database(p.identifier())
    x.reply.done()
