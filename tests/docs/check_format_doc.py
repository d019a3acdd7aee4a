#!/usr/bin/env python3
"""Checks the examples of docs/format.md against the built tools: check_format_doc.py FORMAT.md BIN_DIR.

A ```vrx block follows one of <!-- example: NAME [status=N] [opts=-l,-p] [roundtrip=no] --> (a whole
file), <!-- excerpt: NAME --> (lines of it), <!-- output: NAME --> (what hxb2vrx writes for it); a
```text block may follow <!-- messages: NAME --> (lines its run prints)."""
import os, re, subprocess, sys, tempfile

DOC, BIN = sys.argv[1], os.path.abspath(sys.argv[2])
HEADER = re.compile(r'^// Created .* by Vondrel package hxb2vrx: Version Quillate$')
BLOCK = re.compile(r'^(?:<!-- (example|excerpt|output|messages): (\S+)(.*?)-->\n)?( *)```(\w*)[ \t]*\n(.*?)^ *```[ \t]*$',
                   re.M | re.S)
work, runs, failures = tempfile.TemporaryDirectory(prefix='fmtdoc.'), {}, []


def tool(name, *args):
    r = subprocess.run([os.path.join(BIN, name), *args], cwd=work.name, capture_output=True, text=True)
    return r.returncode, (r.stdout + r.stderr).split('\n')


def read(name):
    return open(os.path.join(work.name, name), encoding='utf-8', newline='').read()


def convert(name, text, status, opts, roundtrip):
    open(os.path.join(work.name, name + '.vrx'), 'w', encoding='utf-8').write(text)
    db = name + ('.hxl' if '-l' in opts else '.hxb')
    code, said = tool('vrx2hxb', *opts, '-o', db, name + '.vrx')
    run = {'text': text, 'messages': said}
    if code != status:
        failures.append(f'{name}: vrx2hxb status {code}, expected {status}\n' + '\n'.join(said))
    elif code in (0, 3):
        code, said = tool('hxb2vrx', db, name + '.out.vrx')
        run['messages'] += said
        run['output'] = read(name + '.out.vrx') if code == 0 else None
        if roundtrip and code == 0:
            again = [tool('vrx2hxb', *opts, '-o', db, name + '.out.vrx')[0], tool('hxb2vrx', db, name + '.2.vrx')[0]]
            strip = lambda t: re.sub(r'OBJ_\$[0-9a-f]+', 'OBJ_$', t.split('\n', 1)[1])
            if again != [status, 0] or strip(read(name + '.2.vrx')) != strip(run['output']):
                failures.append(f'{name}: written text does not read back the same ({again})')
    return run


for m in BLOCK.finditer(open(DOC, encoding='utf-8').read()):
    kind, name, rest, indent, lang, body = m.groups()
    line = m.string.count('\n', 0, m.start()) + 1
    body = '\n'.join(l[len(indent):] for l in body.rstrip('\n').split('\n')) + '\n'
    params = dict(p.split('=', 1) for p in (rest or '').split())
    if kind is None:
        if lang == 'vrx':
            failures.append(f'line {line}: vrx block without annotation')
    elif kind == 'example':
        runs[name] = convert(name, body, int(params.get('status', '0')),
                             [o for o in params.get('opts', '').split(',') if o], params.get('roundtrip', 'yes') == 'yes')
    elif name not in runs:
        failures.append(f'line {line}: {kind} of unknown example {name}')
    elif kind == 'excerpt' and body.strip('\n') not in runs[name]['text']:
        failures.append(f'line {line}: excerpt not found in example {name}:\n{body}')
    elif kind == 'output':
        norm = lambda ls: [re.sub(r'OBJ_\$[0-9a-f]+', 'OBJ_$', l) for l in ls if l and not HEADER.match(l)]
        got = [l.rstrip('\r') for l in (runs[name].get('output') or '').split('\n')]
        if norm(got) != norm(body.split('\n')):
            failures.append(f'line {line}: output of {name} differs:\n' + '\n'.join(got))
    elif kind == 'messages':
        said = [l.rstrip() for l in runs[name]['messages']]
        failures += [f'line {line}: {name} did not print: {w}' for w in body.split('\n') if w.strip() and w.rstrip() not in said]

print(f'{len(runs)} examples run, {len(failures)} failures')
print(*('FAIL ' + f for f in failures), sep='\n')
sys.exit(1 if failures else 0)
