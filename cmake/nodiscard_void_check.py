#!/usr/bin/env python3
"""Fails when a function declaration returning `std::expected<void, E>` (or one of the project's
aliases of it) lacks [[nodiscard]].

The force-included nodiscard_expected.hpp marks the primary template only; the `void`
specialisation cannot be marked that way, so each declaration has to say it. A header's
declarations must carry the attribute. In a source file, an out-of-line definition (a qualified
name) and the definition of a function a header already marks inherit it; every other
declaration there is the file's own and must carry it too. Lambdas and friend declarations are
not looked at (neither can carry the attribute where this reads it).

Usage: nodiscard_void_check.py ROOT [DIR...]   (DIRs relative to ROOT; default src libs)
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.cpp', '.cc')
HEADER_SUFFIXES = ('.hpp', '.h', '.ipp', '.inc')
SPECIFIERS = {'static', 'inline', 'virtual', 'constexpr', 'consteval', 'extern', 'explicit'}


def strip(text):
    """Comments, string and character literals and preprocessor lines blanked, offsets kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == '#':
            j = i
            while j < n and (text[j] != '\n' or text[j - 1] == '\\'):
                j += 1
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
            continue
        if c in ' \t':
            out.append(c)
            i += 1
            continue
        line_start = c == '\n'
        if text.startswith('//', i):
            j = text.find('\n', i)
            j = n if j < 0 else j
            out.append(' ' * (j - i))
            i = j
        elif text.startswith('/*', i):
            j = text.find('*/', i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c == 'R' and text.startswith('R"', i):
            m = re.compile(r'R"([^(]*)\(').match(text, i)
            end = text.find(')' + m.group(1) + '"', m.end()) if m else -1
            j = n if end < 0 else end + len(m.group(1)) + 2
            out.append(re.sub(r'[^\n]', ' ', text[i:j]))
            i = j
        elif c in '"\'' and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == '\\' else 1
            out.append(' ' * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def sources(root, dirs):
    for d in dirs:
        for dp, dn, fn in os.walk(os.path.join(root, d)):
            dn[:] = sorted(x for x in dn if x not in ('node_modules', 'build', 'data'))
            for f in sorted(fn):
                if f.endswith(SOURCE_SUFFIXES + HEADER_SUFFIXES):
                    yield os.path.join(dp, f)


def closing_angle(text, i):
    """The index after the `>` that closes the `<` at i, or -1."""
    depth = 0
    for j in range(i, len(text)):
        if text[j] == '<':
            depth += 1
        elif text[j] == '>':
            depth -= 1
            if depth == 0:
                return j + 1
        elif text[j] in ';{}':
            return -1
    return -1


def aliases(texts):
    """Names of plain aliases of expected<void, …> and of template aliases over expected<T, …>."""
    plain, templ = set(), {'expected'}
    grew = True
    while grew:
        grew = False
        for text in texts:
            for m in re.finditer(r'\busing\s+(\w+)\s*=\s*(?:[\w:]*::)?(\w+)\s*<\s*(\w+)', text):
                name, target, arg = m.groups()
                if target in templ and arg == 'void' and name not in plain:
                    plain.add(name)
                    grew = True
                elif target in templ and arg != 'void' and name not in templ:
                    # `using Result = ReadResult<T>` under a template head
                    head = text[max(0, m.start() - 200):m.start()]
                    if re.search(r'template\s*<[^<>]*\b' + arg + r'\b[^<>]*>\s*$', head):
                        templ.add(name)
                        grew = True
    return plain, templ


DECLARATOR = re.compile(r'\s*((?:\w+(?:<[^;{}()]*?>)?\s*::\s*)*)(~?\w+)\s*\(')


def declarations(text, plain, templ):
    """(offset of the return type, name, qualified, marked) for each declaration found."""
    names = '|'.join(sorted(templ))
    type_re = re.compile(r'(?<![\w:])(?:[\w]+::)*(?:(' + names + r')\s*<\s*void\b|(' +
                         '|'.join(sorted(plain) or ['(?!)']) + r')\b)')
    for m in type_re.finditer(text):
        start = m.start()
        if m.group(1):
            end = closing_angle(text, text.index('<', m.start()))
            if end < 0:
                continue
            if m.group(1) != 'expected' and not re.match(r'\s*<\s*void\s*>', text[text.index('<', m.start()):end]):
                continue
        else:
            end = m.end()
        d = DECLARATOR.match(text, end)
        if not d or d.group(2) in ('operator',) or d.group(2) in SPECIFIERS:
            continue
        before = text[:start]
        # a template argument, a cast or a parameter, not a return type
        prev = before.rstrip()[-1:] if before.rstrip() else ''
        if prev in ('<', ',', '(', '=', '?', ':') and not before.rstrip().endswith(('::', 'public:', 'private:', 'protected:')):
            if not (prev == ':' and re.search(r'\b(public|private|protected)\s*:$', before.rstrip())):
                continue
        if prev == '>' and not re.search(r'template\s*<[^;{}]*>$', before.rstrip()):
            continue
        if re.search(r'\b(return|new|co_return|throw|sizeof|decltype)\s*$', before):
            continue
        seg_start = max(before.rfind(';'), before.rfind('{'), before.rfind('}')) + 1
        segment = before[seg_start:]
        if re.search(r'\bfriend\b', segment) or re.search(r'\btypedef\b|\busing\b', segment):
            continue
        yield start, d.group(2), bool(d.group(1).strip()), 'nodiscard' in segment


def main(argv):
    root = argv[1] if len(argv) > 1 else '.'
    dirs = argv[2:] or ['src', 'libs']
    files = list(sources(root, dirs))
    stripped = {f: strip(open(f, encoding='utf-8').read()) for f in files}
    plain, templ = aliases(stripped.values())
    found = {f: list(declarations(t, plain, templ)) for f, t in stripped.items()}
    marked_in_headers = {name for f, ds in found.items() if f.endswith(HEADER_SUFFIXES)
                         for _, name, _, marked in ds if marked}
    faults = []
    for f, ds in found.items():
        for offset, name, qualified, marked in ds:
            if marked:
                continue
            if f.endswith(SOURCE_SUFFIXES) and (qualified or name in marked_in_headers):
                continue
            line = stripped[f].count('\n', 0, offset) + 1
            faults.append(f'{os.path.relpath(f, root)}:{line}: {name} returns std::expected<void, …> '
                          'without [[nodiscard]]')
    for fault in faults:
        print(fault)
    if faults:
        print(f'{len(faults)} declaration(s) lack [[nodiscard]]', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
