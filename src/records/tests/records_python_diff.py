#!/usr/bin/env python3
"""Differential test of the record readers and writers against Python's json module.

Generates records of every file kind, writes each with Python's json module in a free form
(keys in any order, white space, ASCII escapes, unknown keys, nulls and defaults spelt out or
left out), sends them through the echo tool (argument 1), and checks that what our writer gives
back is, byte for byte, the record's compact form as Python lays it out from the same record:
keys in declared order (Python's object_pairs_hook keeps the order it reads), absent keys left
out or null as each record says, floats with a fraction, integers bare.
"""

import json
import math
import os
import random
import struct
import subprocess
import sys

# Our writer's layout of a double (2.0, 0.001, 1e21, 1.5e-7), as the JSON core's own
# differential test lays it out.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "libs", "tl-base", "tests"))
from json_python_diff import float_text  # noqa: E402


class Obj:
    """An object as its members in order; `free` objects may be written in any key order."""

    def __init__(self, pairs, free=True):
        self.pairs = pairs
        self.free = free


class Num:
    """A float that a reader also takes as an integer literal when it is whole."""

    def __init__(self, value):
        self.value = value


def compact(v):
    """The form our writer must give: Python's compact json with our float layout."""
    if isinstance(v, Num):
        v = v.value
    if v is None or isinstance(v, (bool, int, str)):
        return json.dumps(v, ensure_ascii=False)
    if isinstance(v, float):
        return float_text(v)
    if isinstance(v, list):
        return "[" + ",".join(compact(x) for x in v) + "]"
    return "{" + ",".join(json.dumps(k, ensure_ascii=False) + ":" + compact(x) for k, x in v.pairs) + "}"


class Gen:
    def __init__(self, seed):
        self.r = random.Random(seed)

    # ---- writing the input freely ---------------------------------------------------------
    def blanks(self):
        out = ""
        while self.r.random() < 0.2:
            out += self.r.choice(" \t\n\r")
        return out

    def free(self, v):
        r = self.r
        b = self.blanks
        if isinstance(v, Num):
            f = v.value
            if f == int(f) and abs(f) < 2**63 and not (f == 0 and math.copysign(1, f) < 0) and r.random() < 0.5:
                return b() + str(int(f)) + b()
            return b() + r.choice([repr(f), "%.17g" % f, "%.17e" % f]) + b()
        if isinstance(v, float):
            return b() + r.choice([repr(f) for f in [v]] + ["%.17e" % v]) + b()
        if v is None or isinstance(v, (bool, int)):
            return b() + json.dumps(v) + b()
        if isinstance(v, str):
            return b() + json.dumps(v, ensure_ascii=r.random() < 0.5) + b()
        if isinstance(v, list):
            return b() + "[" + ",".join(self.free(x) for x in v) + b() + "]" + b()
        pairs = list(v.pairs)
        if v.free:
            r.shuffle(pairs)
        return b() + "{" + ",".join(b() + json.dumps(k, ensure_ascii=r.random() < 0.5) + b() + ":" + self.free(x) for k, x in pairs) + b() + "}" + b()

    # ---- values -----------------------------------------------------------------------------
    def text(self, n=12):
        r = self.r
        pool = ["a", "Z", "0", " ", "-", '"', "\\", "/", "\n", "\t", "\x00", "\x1f", "\x7f",
                "\u00e9", "\u2014", "\u2028", "\u26a0", "\U0001f600", "\ufeff"]
        return "".join(r.choice(pool) for _ in range(r.randrange(n)))

    def word(self):
        return "".join(self.r.choice("abcdefghijklmnopqrstuvwxyz0123456789-_") for _ in range(self.r.randrange(1, 12)))

    def double(self):
        r = self.r
        c = r.randrange(4)
        if c == 0:
            while True:
                f = struct.unpack("<d", struct.pack("<Q", r.getrandbits(64)))[0]
                if math.isfinite(f):
                    return f
        if c == 1:
            return float(r.randrange(-10**6, 10**6))
        if c == 2:
            return round(r.uniform(-1000, 1000), r.randrange(4))
        return r.choice([0.0, -0.0, 0.1, 1e21, 1e-7, 123456789012345680.0, 5e-324, 1.7976931348623157e308])

    def u(self, bits):
        return self.r.choice([0, 1, 2**bits - 1, self.r.randrange(2**bits)])

    def i64(self):
        return self.r.choice([0, -1, -(2**63), 2**63 - 1, self.r.randrange(-(2**63), 2**63)])

    def maybe(self):
        return self.r.random() < 0.5

    def any_json(self, depth=0):
        r = self.r
        kinds = ["null", "bool", "int", "float", "string"] + (["list", "object"] if depth < 4 else [])
        k = r.choice(kinds)
        if k == "null":
            return None
        if k == "bool":
            return r.random() < 0.5
        if k == "int":
            return r.choice([self.u(64), self.i64()])
        if k == "float":
            f = self.double()
            return f
        if k == "string":
            return self.text()
        if k == "list":
            return [self.any_json(depth + 1) for _ in range(r.randrange(4))]
        keys = []
        for _ in range(r.randrange(4)):
            key = self.text(5)
            if key not in keys:
                keys.append(key)
        return Obj([(key, self.any_json(depth + 1)) for key in keys], free=False)

    # ---- records: (free input, expected output) built from one model ------------------------
    def record(self, keys, extra_ok=True):
        """keys: (name, expected value or OMIT, input value or OMIT)."""
        out_pairs = [(k, e) for k, e, _ in keys if e is not OMIT]
        in_pairs = [(k, i) for k, _, i in keys if i is not OMIT]
        if extra_ok and self.r.random() < 0.3:
            in_pairs.append(("zz" + self.word(), self.any_json()))
        return Obj(in_pairs), Obj(out_pairs, free=False)

    def optional(self, name, value):
        """An optional key that is left out when none: absent or null in the input."""
        if value is None:
            return (name, OMIT, self.r.choice([OMIT, None]))
        return (name, value, value)

    def nullable(self, name, value):
        """Written as null when none: absent or null in the input."""
        if value is None:
            return (name, None, self.r.choice([OMIT, None]))
        return (name, value, value)

    def default(self, name, value, default_value, omitted_at_default):
        at_default = value == default_value
        given = OMIT if at_default and self.maybe() else value
        return (name, OMIT if omitted_at_default and at_default else value, given)

    def pair_list(self, v):
        return v[0], v[1]

    def line(self):
        failure = None
        if self.maybe():
            reason = self.r.choice(["network", "rate-limit", "quota", "sign-in", "not-allowed",
                                    "too-long", "model", "slow", "build", "credits", "suspended",
                                    "update", "other"])
            failure = self.record([("reason", reason, reason),
                                   self.optional("detail", self.text() if self.maybe() else None),
                                   self.optional("retryAfter", self.u(64) if self.maybe() else None),
                                   self.optional("url", self.text() if self.maybe() else None)])
        cost = None
        if self.maybe():
            c, b = self.i64(), self.i64()
            cost = self.record([("chargedMicros", c, c), ("balanceMicros", b, b)])
        attachments = [self.text() for _ in range(self.r.randrange(3))]
        role, text = self.r.choice(["user", "assistant", self.text()]), self.text(40)
        return self.record([("role", role, role), ("text", text, text),
                            self.default("attachments", attachments, [], True),
                            self.optional_record("failure", failure),
                            self.optional_record("cost", cost)])

    def optional_record(self, name, pair):
        if pair is None:
            return (name, OMIT, self.r.choice([OMIT, None]))
        return (name, pair[1], pair[0])

    def revision_info(self):
        label = self.text()
        source = self.r.choice(["chat", "editor", "dimensions", "import", "sample"])
        time = self.u(64)
        return self.record([("label", label, label), ("source", source, source),
                            self.default("time", time, 0, False)])

    def split(self, pairs):
        return [p[0] for p in pairs], [p[1] for p in pairs]

    def project(self):
        r = self.r
        lines = [self.line() for _ in range(r.randrange(4))]
        infos = [self.revision_info() for _ in range(r.randrange(4))]
        revisions = [self.text() for _ in range(r.randrange(4))]
        li, lo = self.split(lines)
        hi, ho = self.split(infos)
        keys = [("id", a := self.text(), a), ("sessionId", b := self.text(), b), ("name", c := self.text(), c),
                ("revisions", revisions, revisions), ("cursor", d := self.u(64), d), ("epoch", e := self.u(64), e),
                ("messages", lo, li)]
        keys.append(("history", ho, OMIT if not hi and self.maybe() else hi))
        return self.record(keys)

    def report(self):
        r = self.r
        features = [self.any_json() for _ in range(r.randrange(3))]
        colors = [self.record([("filament", f := self.text(), f), ("volume", v := self.double(), Num(v))])
                  for _ in range(r.randrange(3))]
        ci, co = self.split(colors)
        size = [self.double() for _ in range(3)] if self.maybe() else None
        keys = [self.default("engine", self.r.choice(["", "Manifold 3.5.5", self.text()]), "", False),
                self.default("warnings", [self.text(30) for _ in range(r.randrange(3))], [], False),
                self.optional("error", self.text() if r.random() < 0.2 else None),
                ("features", features if features else OMIT, features if features or self.maybe() else OMIT),
                self.optional("bounds", self.any_json() if self.maybe() else None),
                (("size", size, [Num(x) for x in size]) if size else self.optional("size", None)),
                self.optional_num("volume"), self.optional_num("area"),
                self.optional("bodies", self.u(32) if self.maybe() else None),
                self.optional("triangles", self.u(32) if self.maybe() else None),
                ("colors", co if co else OMIT, ci if ci or self.maybe() else OMIT)]
        # A bounds value of null reads as none.
        keys = [k if not (k[0] == "bounds" and k[1] is None) else ("bounds", OMIT, None) for k in keys]
        return self.record(keys)

    def optional_num(self, name):
        if self.maybe():
            v = self.double()
            return (name, v, Num(v))
        return self.optional(name, None)

    def filament(self):
        material = self.text() if self.maybe() else None
        return self.record([("id", a := self.text(), a), ("name", b := self.text(), b), ("color", c := self.text(7), c),
                            self.optional("material", material)], extra_ok=False)

    def asset(self):
        r = self.r
        size = [self.double() for _ in range(3)]
        colors = [self.filament() for _ in range(r.randrange(3))]
        ci, co = self.split(colors)
        notes = [self.text(20) for _ in range(r.randrange(3))]
        parts = [self.word() for _ in range(r.randrange(3))]
        negative = self.maybe()
        keys = [("id", a := self.word(), a), ("name", b := self.text(), b), ("size", size, [Num(x) for x in size]),
                ("triangles", t := self.u(32), t), self.default("notes", notes, [], False),
                self.optional("part", self.text() if self.maybe() else None),
                self.optional("object", self.text() if self.maybe() else None),
                ("negative", True if negative else OMIT, True if negative else r.choice([OMIT, False])),
                ("colors", co if co else OMIT, ci if ci or self.maybe() else OMIT),
                ("parts", parts if parts else OMIT, parts if parts or self.maybe() else OMIT),
                self.optional("hash", "%016x" % r.getrandbits(64) if self.maybe() else None)]
        return self.record(keys)

    def profile(self):
        r = self.r
        rings = [[[self.double(), self.double()] for _ in range(r.randrange(5))] for _ in range(r.randrange(4))]
        fill = r.choice(["evenodd", "nonzero"])
        return self.record([("contours", rings, [[[Num(x), Num(y)] for x, y in ring] for ring in rings]),
                            ("fill", fill, fill)])

    def profile_asset(self):
        r = self.r
        size = [self.double(), self.double()]
        notes = [self.text(20) for _ in range(r.randrange(3))]
        fill = r.choice(["evenodd", "nonzero"])
        return self.record([("id", a := self.word(), a), ("kind", "profile", "profile"), ("name", b := self.text(), b),
                            ("size", size, [Num(x) for x in size]), ("contours", c := self.u(64), c),
                            ("points", p := self.u(64), p), ("fill", fill, fill),
                            ("notes", notes if notes else OMIT, notes if notes or self.maybe() else OMIT),
                            self.optional("hash", self.text() if self.maybe() else None)])

    def checked(self):
        return self.record([self.nullable("checked", self.u(64) if self.maybe() else None)])

    # ---- the settings file ------------------------------------------------------------------
    def byok(self, name):
        keys = [("name", name, name), self.optional("preset", self.text() if self.maybe() else None),
                self.default("type", self.r.choice(["openai", "azure", self.text()]), "openai", False),
                ("baseUrl", a := self.text(), a), self.optional("wireApi", self.text() if self.maybe() else None),
                ("model", m := self.text(), m)]
        for k in ["modelId", "azureApiVersion", "effort"]:
            keys.append(self.optional(k, self.text() if self.maybe() else None))
        keys.append(self.optional("vision", self.maybe() if self.maybe() else None))
        for k in ["maxPromptTokens", "maxOutputTokens"]:
            keys.append(self.optional(k, self.i64() if self.maybe() else None))
        return keys

    def local(self):
        server = self.r.choice(["ollama", "lm-studio", "foundry-local", "llama-cpp", "custom"])
        keys = [("server", server, server), ("baseUrl", a := self.text(), a), ("model", m := self.text(), m),
                self.optional("wireApi", self.text() if self.maybe() else None),
                self.optional("vision", self.maybe() if self.maybe() else None)]
        for k in ["maxPromptTokens", "maxOutputTokens"]:
            keys.append(self.optional(k, self.i64() if self.maybe() else None))
        return keys

    def provider(self):
        r = self.r
        kind = r.choice(["vintrel", "copilot", "byok", "local"])
        if kind == "vintrel":
            keys = [("tier", t := self.text(), t)]
        elif kind == "copilot":
            keys = [self.optional("model", self.text() if self.maybe() else None),
                    self.optional("effort", self.text() if self.maybe() else None)]
        elif kind == "byok":
            keys = self.byok(self.text())
        else:
            keys = self.local()
        i, o = self.record(keys)
        i.pairs.append(("kind", kind))
        o.pairs.insert(0, ("kind", kind))
        return i, o

    def tray(self):
        color = "#" + "".join(self.r.choice("0123456789ABCDEF") for _ in range(6))
        material = "".join(self.r.choice("ab ") for _ in range(self.r.randrange(8))).strip()
        material = " ".join(material.split()) or None
        name = self.r.choice([None, "Jade \u00e9 \U0001f600 \"x\""])
        return self.record([("color", color, color), self.optional("material", material),
                            self.optional("name", name)], extra_ok=False)

    def ams(self):
        r = self.r
        units_in, units_out = [], []
        for _ in range(r.randrange(1, 5)):
            slots = [self.tray() if self.maybe() else None for _ in range(4)]
            units_in.append([s[0] if s else None for s in slots])
            units_out.append([s[1] if s else None for s in slots])
        external = self.tray() if self.maybe() else None
        return (Obj([("units", units_in), ("external", external[0] if external else None)]),
                Obj([("units", units_out), ("external", external[1] if external else None)], free=False))

    def settings(self):
        r = self.r
        names = []
        for _ in range(r.randrange(4)):
            name = self.word()
            if name not in names:
                names.append(name)
        byok = [self.record(self.byok(n)) for n in names]
        bi, bo = self.split(byok)
        local = self.record(self.local()) if self.maybe() else None
        ai = self.provider()
        ams = self.ams()
        tier = self.word()
        gpu = r.choice(["highPerformance", "system"])
        appearance = r.choice(["light", "dark", "system"])
        checks = self.maybe()
        keys = [self.nullable("bambu", self.text() if self.maybe() else None),
                self.nullable("model", self.text() if self.maybe() else None),
                self.nullable("effort", self.text() if self.maybe() else None),
                ("ai", ai[1], ai[0]), ("tier", tier, r.choice(["", " ", "\t"]) + tier + r.choice(["", "  "])),
                ("byok", bo, bi), ("local", local[1] if local else None, local[0] if local else r.choice([OMIT, None])),
                ("ams", ams[1], ams[0]), ("gpu", gpu, gpu if r.random() < 0.8 else Obj([(gpu, None)])),
                ("appearance", appearance, appearance), ("checkForUpdates", checks, checks)]
        return self.record(keys)


OMIT = object()


def ordered(text):
    """Python's reading of a JSON text with objects as their (key, value) pairs in order."""
    return json.loads(text, object_pairs_hook=lambda pairs: ("object", pairs))

KINDS = {"project": Gen.project, "report": Gen.report, "asset": Gen.asset, "profile": Gen.profile,
         "profile-asset": Gen.profile_asset, "checked": Gen.checked, "settings": Gen.settings}


def main():
    echo = sys.argv[1]
    cases = []
    for seed in range(1400):
        gen = Gen(seed)
        kind = list(KINDS)[seed % len(KINDS)]
        given, expected = KINDS[kind](gen)
        text = gen.free(given)
        # Python reads what it wrote, in order, so the input is the record Python means.
        json.loads(text, object_pairs_hook=list)
        cases.append((kind, text.encode("utf-8"), compact(expected)))
    frames = b"".join(b"%s %d\n" % (k.encode(), len(t)) + t for k, t, _ in cases)
    out = subprocess.run([echo], input=frames, capture_output=True, check=True).stdout.decode("utf-8")
    answers = out.split("\n")
    failures = 0
    for (kind, text, expected), answer in zip(cases, answers):
        # The same values with every object's keys in order, as Python reads them, and then
        # the same bytes: no blank, floats laid out alike, the same escapes.
        same = answer.startswith("ok ") and ordered(answer[3:]) == ordered(expected) and answer[3:] == expected
        if not same:
            failures += 1
            if failures <= 5:
                print("%s\n  input:    %s\n  expected: ok %s\n  got:      %s" % (kind, text.decode(), expected, answer))
    if "--show" in sys.argv:
        for (kind, text, expected), answer in list(zip(cases, answers))[:14]:
            print(kind, text.decode(), "\n ->", answer)
    print("%d records of %d kinds, %d differ" % (len(cases), len(KINDS), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
