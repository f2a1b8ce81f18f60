"""The statements this server understands, as a table of patterns and the
handler behind each.

STATEMENTS is read top to bottom; the first pattern that matches the text at
the start of a statement picks its handler. A handler reads the statement
through the Parser (stopping where the statement ends, so that a batch may
hold several), does its work through the Executor and answers into its
Reply. To support a new statement, add a pattern and a handler here (and a
procedure to procedures.PROCEDURES, a view to views.VIEWS, a function to
expressions.FUNCTIONS).

A statement no pattern matches is SQL Server's error 102 near its first
token; a batch that starts with an unknown word is a procedure call (T-SQL
allows the EXEC to be left out there), so an unknown word gives 2812."""

import re

from . import lexer, procedures
from .statements_data import delete, insert, select, update
from .statements_schema import alter_table, create_table, drop_table
from .statements_session import (begin_tran, commit, declare, if_trancount, rollback,
                                 set_option, use_database)

STATEMENTS = [(re.compile(pattern, re.I), handler) for pattern, handler in [
    (r"CREATE\s+TABLE\b", create_table),
    (r"DROP\s+TABLE\b", drop_table),
    (r"ALTER\s+TABLE\b", alter_table),
    (r"INSERT\b", insert),
    (r"DELETE\b", delete),
    (r"UPDATE\b", update),
    (r"SELECT\b", select),
    (r"BEGIN\s+TRAN(SACTION)?\b", begin_tran),
    (r"COMMIT\b", commit),
    (r"ROLLBACK\b", rollback),
    (r"IF\s+@@TRANCOUNT\b", if_trancount),
    (r"SET\b", set_option),
    (r"DECLARE\b", declare),
    (r"USE\b", use_database),
    (r"EXEC(UTE)?\b", procedures.execute),
]]


# Statements that start a transaction under SET IMPLICIT_TRANSACTIONS ON.
IMPLICIT = {create_table, drop_table, alter_table, insert, delete, update, select}
# Statements that begin or end the transaction themselves, so they run
# outside the savepoint that makes other statements atomic.
NOT_ATOMIC = {begin_tran, commit, rollback, if_trancount, use_database}


def statement_handler(text, tok, first):
    rest = text[tok.pos:]
    for pattern, handler in STATEMENTS:
        if pattern.match(rest):
            return handler
    if first and tok.kind in (lexer.WORD, lexer.IDENT):
        return procedures.execute
    return None
