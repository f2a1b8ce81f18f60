"""A recursive-descent reader over the tokens of one batch: the pieces that
statements are made of (names, expressions, value lists). A statement
handler reads what it expects; anything else is SQL Server's error 102
(or 156 for a keyword) near the token that did not fit."""

from . import expressions as ex
from . import lexer
from .errors import SqlError

# Keywords SQL Server names as such in "Incorrect syntax near the keyword".
RESERVED = {
    "ADD", "ALTER", "AND", "AS", "ASC", "BEGIN", "BY", "COMMIT", "CREATE", "DECLARE", "DEFAULT",
    "DELETE", "DESC", "DROP", "EXEC", "EXECUTE", "FROM", "IF", "IN", "INSERT", "INTO", "IS",
    "KEY", "LIKE", "NOT", "NULL", "OR", "ORDER", "PRIMARY", "ROLLBACK", "SELECT", "SET",
    "TABLE", "TOP", "TRAN", "TRANSACTION", "UPDATE", "USE", "VALUES", "WHERE", "WITH",
    "GROUP", "HAVING", "UNION", "JOIN", "INNER", "LEFT", "RIGHT", "OUTER", "CROSS", "ON",
    "CASE", "WHEN", "THEN", "ELSE", "END",
}


class Parser:
    def __init__(self, text):
        self.text = text
        self.tokens = lexer.tokenize(text)
        self.i = 0

    # -- navigation
    def peek(self, ahead=0):
        return self.tokens[min(self.i + ahead, len(self.tokens) - 1)]

    def next(self):
        tok = self.peek()
        if tok.kind != lexer.END:
            self.i += 1
        return tok

    def at_end(self):
        return self.peek().kind == lexer.END

    def at_statement_end(self):
        return self.at_end() or self.peek().is_punct(";")

    def error(self, tok=None):
        tok = tok or self.peek()
        if tok.kind == lexer.END:
            # SQL Server names the last token when the text ends too soon.
            tok = self.tokens[-2] if len(self.tokens) > 1 else tok
        if tok.kind == lexer.WORD and tok.value.upper() in RESERVED:
            return SqlError(156, tok.value.upper())
        return SqlError(102, tok.value)

    def accept_word(self, *words):
        if self.peek().is_word(*words):
            return self.next().value.upper()
        return None

    def expect_word(self, *words):
        word = self.accept_word(*words)
        if word is None:
            raise self.error()
        return word

    def accept_punct(self, *puncts):
        if self.peek().is_punct(*puncts):
            return self.next().value
        return None

    def expect_punct(self, *puncts):
        p = self.accept_punct(*puncts)
        if p is None:
            raise self.error()
        return p

    # -- names
    def identifier(self):
        tok = self.peek()
        if tok.kind == lexer.IDENT or (tok.kind == lexer.WORD and tok.value.upper() not in RESERVED):
            return self.next().value
        raise self.error()

    def object_name(self):
        """[database.][schema.]name -> (schema or None, name); the text as
        written is kept for messages."""
        parts = [self.identifier()]
        while self.accept_punct("."):
            parts.append(self.identifier())
        if len(parts) > 3:
            raise self.error()
        return (parts[-2] if len(parts) > 1 else None), parts[-1], ".".join(parts)

    def identifier_list(self):
        self.expect_punct("(")
        names = [self.identifier()]
        while self.accept_punct(","):
            names.append(self.identifier())
        self.expect_punct(")")
        return names

    # -- expressions
    def expression(self):
        left = self._and()
        while self.accept_word("OR"):
            left = ex.Logical("OR", left, self._and())
        return left

    def _and(self):
        left = self._not()
        while self.accept_word("AND"):
            left = ex.Logical("AND", left, self._not())
        return left

    def _not(self):
        if self.accept_word("NOT"):
            return ex.Not(self._not())
        return self._predicate()

    def _predicate(self):
        left = self._additive()
        op = self.accept_punct("=", "<>", "!=", "<", ">", "<=", ">=")
        if op:
            return ex.Compare(op, left, self._additive())
        if self.accept_word("IS"):
            negate = bool(self.accept_word("NOT"))
            self.expect_word("NULL")
            return ex.IsNull(left, negate)
        negate = False
        if self.peek().is_word("NOT") and self.peek(1).is_word("LIKE"):
            self.next()
            negate = True
        if self.accept_word("LIKE"):
            return ex.Like(left, self._additive(), negate)
        return left

    def _additive(self):
        left = self._term()
        while True:
            op = self.accept_punct("+", "-")
            if not op:
                return left
            left = ex.Arithmetic(op, left, self._term())

    def _term(self):
        left = self._factor()
        while True:
            op = self.accept_punct("*", "/", "%")
            if not op:
                return left
            left = ex.Arithmetic(op, left, self._factor())

    def _factor(self):
        if self.accept_punct("-"):
            operand = self._factor()
            if isinstance(operand, ex.Literal) and operand.value is not None:
                return ex.Literal(-operand.value, operand.sqltype)
            return ex.Negate(operand)
        if self.accept_punct("+"):
            return self._factor()
        return self.primary()

    def primary(self):
        tok = self.peek()
        if tok.kind == lexer.STRING:
            self.next()
            return ex.text_literal(tok.value, tok.national)
        if tok.kind == lexer.NUMBER:
            self.next()
            return ex.number_literal(tok.value)
        if tok.kind == lexer.VAR:
            self.next()
            if tok.value.startswith("@@"):
                if tok.value.upper() not in ex.GLOBALS:
                    raise SqlError(137, tok.value)
                return ex.Global(tok.value)
            return ex.Variable(tok.value)
        if tok.is_punct("("):
            self.next()
            inner = self.expression()
            self.expect_punct(")")
            return inner
        if tok.is_punct("{"):
            return self._odbc_escape()
        if tok.is_word("NULL"):
            self.next()
            return ex.NULL
        if tok.is_word("CASE"):
            return self._case()
        if tok.is_word("CURRENT_TIMESTAMP", "SYSTEM_USER"):
            self.next()
            return ex.Function(tok.value, [])
        if tok.kind in (lexer.WORD, lexer.IDENT):
            if tok.kind == lexer.WORD and self.peek(1).is_punct("("):
                return self._call()
            if tok.kind == lexer.WORD and tok.value.upper() in RESERVED:
                raise self.error()
            _schema, name, _written = self.object_name()
            return ex.Column(name)
        raise self.error()

    def _call(self):
        name = self.next().value
        self.expect_punct("(")
        if name.upper() == "COUNT":
            self.expect_punct("*")
            self.expect_punct(")")
            return ex.Count()
        args = []
        if name.upper() == "DATEPART":
            args.append(ex.DatePartName(self.identifier()))
            self.expect_punct(",")
        if not self.accept_punct(")"):
            args.append(self.expression())
            while self.accept_punct(","):
                args.append(self.expression())
            self.expect_punct(")")
        return ex.Function(name, args)

    def _case(self):
        """CASE [operand] WHEN ... THEN ... [ELSE ...] END."""
        self.expect_word("CASE")
        operand = None if self.peek().is_word("WHEN") else self.expression()
        branches = []
        while self.accept_word("WHEN"):
            when = self.expression()
            self.expect_word("THEN")
            branches.append((when, self.expression()))
        if not branches:
            raise self.error()
        otherwise = self.expression() if self.accept_word("ELSE") else None
        self.expect_word("END")
        return ex.Case(operand, branches, otherwise)

    def _odbc_escape(self):
        """{ts '...'}, {d '...'}, {t '...'} (FreeTDS rewrites these itself,
        other clients may not) and {fn f(...)}."""
        self.expect_punct("{")
        kind = self.expect_word("TS", "D", "T", "FN")
        if kind == "FN":
            inner = self._call()
        else:
            tok = self.next()
            if tok.kind != lexer.STRING:
                raise self.error(tok)
            inner = ex.text_literal(tok.value)
        self.expect_punct("}")
        return inner
