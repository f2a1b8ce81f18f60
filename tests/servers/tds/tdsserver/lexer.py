"""Splits T-SQL text into tokens. Double quotes delimit identifiers, as in
an ODBC session (QUOTED_IDENTIFIER ON)."""

import re

from .errors import SqlError

WORD, IDENT, STRING, NUMBER, VAR, PUNCT, END = (
    "word", "ident", "string", "number", "var", "punct", "end")

_SPACE = re.compile(r"(?:\s+|--[^\n]*|/\*.*?\*/)+", re.S)
_WORD = re.compile(r"[A-Za-z_#\u00c0-\uffff][\w#$@\u00c0-\uffff]*")
_NUMBER = re.compile(r"(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?")
_VAR = re.compile(r"@@?[\w#$@]+")
_PUNCTS = ("<>", "!=", "<=", ">=", "(", ")", ",", ".", "=", "<", ">", "*", ";", "+", "-",
           "/", "%", "{", "}")


class Token:
    def __init__(self, kind, value, pos, national=False):
        self.kind, self.value, self.pos, self.national = kind, value, pos, national

    def is_word(self, *words):
        return self.kind == WORD and self.value.upper() in words

    def is_punct(self, *puncts):
        return self.kind == PUNCT and self.value in puncts

    def __repr__(self):
        return "%s:%r" % (self.kind, self.value)


def _quoted(text, pos, close):
    """The text between a quote at pos and its closing quote, a doubled
    closing quote standing for one."""
    out = []
    i = pos + 1
    while True:
        j = text.find(close, i)
        if j < 0:
            return None, len(text)
        out.append(text[i:j])
        if text.startswith(close * 2, j):
            out.append(close)
            i = j + 2
            continue
        return "".join(out), j + 1


def tokenize(text):
    tokens = []
    pos = 0
    while True:
        m = _SPACE.match(text, pos)
        if m:
            pos = m.end()
        if pos >= len(text):
            tokens.append(Token(END, "", pos))
            return tokens
        ch = text[pos]
        national = ch in "Nn" and text.startswith("'", pos + 1)
        if ch == "'" or national:
            start = pos + 1 if national else pos
            value, end = _quoted(text, start, "'")
            if value is None:
                raise SqlError(105, text[start + 1:])
            tokens.append(Token(STRING, value, pos, national))
            pos = end
        elif ch in "[\"":
            value, end = _quoted(text, pos, "]" if ch == "[" else '"')
            if value is None:
                raise SqlError(105 if ch == '"' else 102, text[pos:pos + 20])
            tokens.append(Token(IDENT, value, pos))
            pos = end
        elif _NUMBER.match(text, pos):
            m = _NUMBER.match(text, pos)
            tokens.append(Token(NUMBER, m.group(), pos))
            pos = m.end()
        elif _VAR.match(text, pos):
            m = _VAR.match(text, pos)
            tokens.append(Token(VAR, m.group(), pos))
            pos = m.end()
        elif _WORD.match(text, pos):
            m = _WORD.match(text, pos)
            tokens.append(Token(WORD, m.group(), pos))
            pos = m.end()
        else:
            for p in _PUNCTS:
                if text.startswith(p, pos):
                    tokens.append(Token(PUNCT, p, pos))
                    pos += len(p)
                    break
            else:
                raise SqlError(102, ch)
