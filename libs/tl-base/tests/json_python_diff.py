#!/usr/bin/env python3
"""Differential test of our JSON parser and compact writer against Python's json module.

Generates documents, sends them through the echo tool (argument 1) and checks that every
document Python reads comes back as Python's values written in our compact form, and that
broken documents are refused exactly when Python refuses them. Floats must come back as the
same double: Python's repr is the shortest round-trip form, laid out here as our writer lays it
out (2.0, 1e21, 1e-7).
"""

import json
import math
import random
import struct
import subprocess
import sys


class Obj:
    """An object as its members in document order, repeated keys included."""

    def __init__(self, pairs):
        self.pairs = pairs


class NegZero:
    """The text -0, which we read as the float -0.0."""


def parse_int(text):
    n = int(text)
    if text == "-0":
        return NegZero()
    if -(2**63) <= n < 2**64:
        return n
    return float(n)  # beyond 64 bits an integer becomes a float


REFUSED = object()


def python_read(data):
    """Python's values for the bytes, or REFUSED when Python (or our stricter rules) refuse."""
    try:
        text = data.decode("utf-8")
        value = json.loads(text, object_pairs_hook=Obj, parse_int=parse_int)
    except (ValueError, OverflowError, RecursionError):
        return REFUSED
    if not finite_and_scalar(value):
        return REFUSED
    return value


def finite_and_scalar(value):
    """False for what Python takes and we refuse: floats beyond range, lone surrogates."""
    if isinstance(value, float):
        return math.isfinite(value)
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            return False
        return True
    if isinstance(value, list):
        return all(finite_and_scalar(v) for v in value)
    if isinstance(value, Obj):
        return all(finite_and_scalar(k) and finite_and_scalar(v) for k, v in value.pairs)
    return True


def float_text(f):
    if f == 0:
        return "-0.0" if math.copysign(1, f) < 0 else "0.0"
    sign = "-" if f < 0 else ""
    r = repr(abs(f))
    mantissa, _, exponent = r.partition("e")
    point = mantissa.find(".")
    if point < 0:
        point = len(mantissa)
    digits = mantissa.replace(".", "")
    point += int(exponent or 0)
    stripped = digits.lstrip("0")
    point -= len(digits) - len(stripped)
    digits = stripped.rstrip("0")
    n = len(digits)
    if n <= point <= 16:
        return sign + digits + "0" * (point - n) + ".0"
    if 0 < point <= 16:
        return sign + digits[:point] + "." + digits[point:]
    if -5 < point <= 0:
        return sign + "0." + "0" * -point + digits
    tail = "." + digits[1:] if n > 1 else ""
    return sign + digits[0] + tail + "e" + str(point - 1)


def compact(value):
    if value is None:
        return "null"
    if value is True:
        return "true"
    if value is False:
        return "false"
    if isinstance(value, NegZero):
        return "-0.0"
    if isinstance(value, int):
        return str(value)
    if isinstance(value, float):
        return float_text(value)
    if isinstance(value, str):
        return json.dumps(value, ensure_ascii=False)
    if isinstance(value, list):
        return "[" + ",".join(compact(v) for v in value) + "]"
    return "{" + ",".join(compact(k) + ":" + compact(v) for k, v in value.pairs) + "}"


class Generator:
    def __init__(self, seed):
        self.rng = random.Random(seed)

    def document(self):
        return self.value(0) + self.blanks()

    def blanks(self):
        out = ""
        while self.rng.random() < 0.25:
            out += self.rng.choice(" \t\n\r")
        return out

    def value(self, depth):
        r = self.rng
        kinds = ["null", "bool", "int", "float", "string", "string"]
        if depth < 6:
            kinds += ["array", "object"]
        kind = r.choice(kinds)
        out = self.blanks()
        if kind == "null":
            return out + "null"
        if kind == "bool":
            return out + r.choice(["true", "false"])
        if kind == "int":
            return out + self.integer()
        if kind == "float":
            return out + self.float_literal()
        if kind == "string":
            return out + self.string()
        if kind == "array":
            items = [self.value(depth + 1) for _ in range(r.randrange(6))]
            return out + "[" + ",".join(items) + self.blanks() + "]"
        members = []
        for _ in range(r.randrange(6)):
            key = r.choice(['"k%d"' % r.randrange(4), self.string()])
            members.append(self.blanks() + key + self.blanks() + ":" + self.value(depth + 1))
        return out + "{" + ",".join(members) + self.blanks() + "}"

    def integer(self):
        r = self.rng
        bits = r.choice([8, 32, 63, 64, 65, 100])
        n = r.randrange(2**bits)
        if r.random() < 0.4:
            n = -n
        if r.random() < 0.05:
            return "-0"
        return str(n)

    def float_literal(self):
        r = self.rng
        choice = r.randrange(4)
        if choice == 0:  # any finite double
            while True:
                f = struct.unpack("<d", struct.pack("<Q", r.getrandbits(64)))[0]
                if math.isfinite(f):
                    break
            return r.choice([repr(f), "%.17e" % f, "%.25g" % f])
        if choice == 1:  # small and plain
            return "%s%d.%d" % (r.choice(["", "-"]), r.randrange(1000), r.randrange(10**6))
        if choice == 2:  # with an exponent, sometimes beyond the float range
            return "%d%s%s%d" % (r.randrange(1, 100000), r.choice("eE"), r.choice(["", "+", "-"]),
                                 r.randrange(400))
        return r.choice(["0.0", "-0.0", "1e-400", "4.9e-324", "1.7976931348623157e308",
                         "2.2250738585072011e-308", "9007199254740993.0", "0.1"])

    def string(self):
        r = self.rng
        out = '"'
        for _ in range(r.randrange(10)):
            c = self.code_point()
            escaped = r.random() < 0.3
            if c in ('"', "\\") or ord(c) < 0x20 or escaped:
                if not escaped and c in ('"', "\\"):
                    out += "\\" + c
                elif ord(c) >= 0x10000:
                    high, low = divmod(ord(c) - 0x10000, 0x400)
                    out += "\\u%04X\\u%04x" % (0xD800 + high, 0xDC00 + low)
                else:
                    out += r.choice(["\\u%04x", "\\u%04X"]) % ord(c)
            else:
                out += c
        return out + '"'

    def code_point(self):
        r = self.rng
        plane = r.randrange(5)
        if plane == 0:
            return chr(r.randrange(0x80))
        if plane == 1:
            return r.choice(['"', "\\", "/", "\b", "\f", "\n", "\r", "\t", "\x7f", "\x00"])
        if plane == 2:
            return chr(r.randrange(0x80, 0x800))
        if plane == 3:
            c = r.randrange(0x800, 0x10000)
            return chr(c if not 0xD800 <= c <= 0xDFFF else 0xE000)
        return chr(r.randrange(0x10000, 0x110000))


def mutate(rng, data):
    at = rng.randrange(len(data))
    action = rng.randrange(3)
    if action == 0:
        return data[:at]
    if action == 1:
        return data[:at] + data[at + 1:]
    return data[:at] + bytes([rng.choice(b'"\\[]{},:0-.eE \x01\x80\xc3')]) + data[at:]


def main():
    tool = sys.argv[1]
    generator = Generator(8259)
    rng = random.Random(4627)
    documents = []
    for _ in range(3000):
        data = generator.document().encode("utf-8")
        documents.append(data)
        documents.append(mutate(rng, data))

    frames = b"".join(b"%d\n" % len(d) + d for d in documents)
    result = subprocess.run([tool], input=frames, capture_output=True, check=True)
    answers = result.stdout.decode("utf-8").split("\n")[:-1]
    if len(answers) != len(documents):
        print("the tool answered %d of %d documents" % (len(answers), len(documents)))
        return 1

    failures = 0
    for data, answer in zip(documents, answers):
        value = python_read(data)
        expected = "ok " + compact(value) if value is not REFUSED else None
        if expected is None and answer.startswith("error "):
            continue
        if answer != expected:
            failures += 1
            if failures <= 10:
                print("document: %r\n  python: %s\n  ours:   %s" % (data, expected, answer))
    accepted = sum(a.startswith("ok ") for a in answers)
    print("%d documents, %d accepted, %d differences" % (len(documents), accepted, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
