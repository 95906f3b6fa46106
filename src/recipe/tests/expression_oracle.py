#!/usr/bin/env python3
"""An independent evaluator of recipe expressions, for the differential test.

Reads lines of "e" + hex-encoded UTF-8 expressions from the file named by the first argument and
writes one line per expression to the second: "ok <repr of the value>" or "err <message>",
with the label "v" and the parameters below. Arithmetic is Python's own floats; pow, fmod
and the trigonometric functions are the C library's, which is what the language names.
"""
import ctypes
import ctypes.util
import decimal
import math
import sys

PARAMS = {"w": 10.0, "wall": 2.5, "h": -3.0, "big": 9999.0, "tiny": 1e-9, "pi": 99.0,
          "x_1": 0.5}
LABEL = "v"
DEG = 0.017453292519943295
RAD = 57.29577951308232
INF = float("inf")

libm = ctypes.CDLL(ctypes.util.find_library("m"))
for name in ("pow", "fmod", "atan2"):
    getattr(libm, name).restype = ctypes.c_double
    getattr(libm, name).argtypes = [ctypes.c_double, ctypes.c_double]
for name in ("sin", "cos", "tan", "round", "floor", "ceil", "sqrt", "fabs"):
    getattr(libm, name).restype = ctypes.c_double
    getattr(libm, name).argtypes = [ctypes.c_double]

WHITE = set(map(chr, [0x9, 0xA, 0xB, 0xC, 0xD, 0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029,
                      0x202F, 0x205F, 0x3000] + list(range(0x2000, 0x200B))))


class Fail(Exception):
    pass


def plain(x):
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    text = format(decimal.Decimal(repr(x)), "f")
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return text


def tokens(src):
    out = []
    i = 0
    while i < len(src):
        c = src[i]
        if c.isascii() and c.isdigit() or (c == "." and i + 1 < len(src)
                                           and src[i + 1].isascii() and src[i + 1].isdigit()):
            j = i
            while j < len(src) and (src[j] in "0123456789."):
                j += 1
            if j < len(src) and src[j] in "eE":
                k = j + 1
                if k < len(src) and src[k] in "+-":
                    k += 1
                m = k
                while m < len(src) and src[m] in "0123456789":
                    m += 1
                if m > k:
                    j = m
            text = src[i:j]
            if text.count(".") > 1:
                raise Fail("bad number `%s`" % text)
            out.append(("num", float(text)))
            i = j
        elif c.isascii() and (c.isalpha() or c == "_"):
            j = i
            while j < len(src) and src[j].isascii() and (src[j].isalnum() or src[j] == "_"):
                j += 1
            out.append(("name", src[i:j]))
            i = j
        elif c in "+-*/^(),%":
            out.append(("op", c))
            i += 1
        elif c in WHITE:
            i += 1
        else:
            raise Fail("unexpected `%s` in `%s`" % (c, src))
    return out


def numbers_only(values):
    return [v for v in values if not math.isnan(v)]


def call(name, args):
    if name == "min":
        vals = numbers_only(args)
        return min(vals) if vals else INF
    if name == "max":
        vals = numbers_only(args)
        return max(vals) if vals else -INF
    one = {"abs": libm.fabs, "sqrt": libm.sqrt, "round": libm.round, "floor": libm.floor,
           "ceil": libm.ceil,
           "sin": lambda x: libm.sin(x * DEG), "cos": lambda x: libm.cos(x * DEG),
           "tan": lambda x: libm.tan(x * DEG)}
    if name in one:
        if len(args) != 1:
            raise Fail("%s() takes 1 argument(s)" % name)
        if name == "sqrt" and args[0] < 0:
            raise Fail("sqrt of a negative number")
        return one[name](args[0])
    if name == "atan2":
        if len(args) != 2:
            raise Fail("atan2() takes 2 argument(s)")
        return libm.atan2(args[0], args[1]) * RAD
    if name == "clamp":
        if len(args) != 3:
            raise Fail("clamp() takes 3 argument(s)")
        bounds = numbers_only(args[1:])
        if not bounds:
            return float("nan")
        lo, hi, x = min(bounds), max(bounds), args[0]
        if x < lo:
            x = lo
        if x > hi:
            x = hi
        return x
    raise Fail("unknown function `%s`" % name)


class Parser:
    def __init__(self, toks):
        self.t = toks
        self.i = 0

    def peek_op(self, chars):
        return self.i < len(self.t) and self.t[self.i][0] == "op" and self.t[self.i][1] in chars

    def sum(self):
        v = self.product()
        while self.peek_op("+-"):
            op = self.t[self.i][1]
            self.i += 1
            r = self.product()
            v = v + r if op == "+" else v - r
        return v

    def product(self):
        v = self.power()
        while self.peek_op("*/%"):
            op = self.t[self.i][1]
            self.i += 1
            r = self.power()
            if op == "*":
                v = v * r
            elif r == 0:
                raise Fail("division by zero")
            elif op == "/":
                v = v / r
            else:
                v = libm.fmod(v, r)
        return v

    def exponent(self, base):
        if self.peek_op("^"):
            self.i += 1
            return libm.pow(base, self.power())
        return base

    def power(self):
        while self.peek_op("+"):
            self.i += 1
        if self.i >= len(self.t):
            raise Fail("incomplete expression")
        kind, val = self.t[self.i]
        if kind == "op" and val == "-":
            self.i += 1
            return -self.power()
        if kind == "op" and val == "(":
            self.i += 1
            v = self.sum()
            if not self.peek_op(")"):
                raise Fail("missing `)`")
            self.i += 1
            return self.exponent(v)
        if kind == "num":
            self.i += 1
            return self.exponent(val)
        if kind == "name":
            if self.i + 1 < len(self.t) and self.t[self.i + 1] == ("op", "("):
                self.i += 2
                args = [self.sum()]
                while self.peek_op(","):
                    self.i += 1
                    args.append(self.sum())
                if not self.peek_op(")"):
                    raise Fail("missing `)` after %s(" % val)
                self.i += 1
                return self.exponent(call(val, args))
            self.i += 1
            if val == "pi":
                return self.exponent(math.pi)
            if val not in PARAMS:
                raise Fail("unknown dimension `%s`" % val)
            return self.exponent(PARAMS[val])
        raise Fail("unexpected `%s`" % val)


def token_text(tok):
    kind, val = tok
    return plain(val) if kind == "num" else val


def resolve(src):
    try:
        if len(src.encode("utf-8")) > 240:
            raise Fail("expression longer than 240 characters")
        p = Parser(tokens(src))
        v = p.sum()
        if p.i < len(p.t):
            raise Fail("unexpected `%s` in `%s`" % (token_text(p.t[p.i]), src))
    except Fail as f:
        return "err %s: %s" % (LABEL, f)
    if math.isnan(v) or math.isinf(v) or abs(v) > 10000:
        return "err %s evaluates to %s, outside ±10000 mm" % (LABEL, plain(v))
    return "ok " + repr(v)


def main():
    with open(sys.argv[1], encoding="ascii") as f:
        lines = [bytes.fromhex(line.strip()[1:]).decode("utf-8") for line in f if line.strip()]
    sys.setrecursionlimit(10000)
    with open(sys.argv[2], "w", encoding="utf-8") as out:
        for src in lines:
            out.write(resolve(src) + "\n")


if __name__ == "__main__":
    main()
