#!/usr/bin/python3
"""Checks tools/debian-packages.txt against the programs the repository calls.

Collects every external command that the Makefile, the scripts in tools/, the launch files and
the tests call (command words of shell lines and make recipes, argument lists of Python
subprocess calls, absolute program paths, interpreters of #! lines, launch prefixes and the
executables of nodes from other packages), resolves each to its file and asks dpkg which Debian
package owns it. Fails when a command is not installed, is owned by no package, or when its
package is neither listed nor Essential (Essential packages are on every Debian system).

  check_deps.py [--root DIR] [--list FILE] [--verbose]
Exit status 0 when every command comes from the list; every problem is printed.
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

# Shell words that never name a program file.
SHELL_WORDS = set('''
if then else elif fi for while until do done case esac in function select time coproc
{ } ! [[ ]] [ test true false : . source alias bg bind break builtin caller cd command
compgen complete continue declare dirs disown echo enable eval exec exit export fc fg getopts
hash help history jobs kill let local logout mapfile readarray popd printf pushd pwd read
readonly return set shift shopt suspend times trap type typeset ulimit umask unalias unset wait
'''.split())
# Programs that run another program given after their options; value: options taking an argument.
WRAPPERS = {
    'timeout': {'-k', '--kill-after', '-s', '--signal'},
    'stdbuf': {'-i', '-o', '-e'},
    'setsid': set(),
    'nice': {'-n'},
    'nohup': set(),
    'env': {'-u', '-C', '-S'},
    'xargs': {'-P', '-n', '-I', '-d', '-L', '-s', '-a', '-E', '--max-procs', '--max-args'},
    'xvfb-run': {'-s', '-n', '-e', '-f', '-p', '-w', '--server-args', '--server-num'},
    'exec': {'-a'},
    'sudo': {'-u', '-g'},
}
# Wrappers whose first positional argument is not the program (timeout's duration).
FIRST_POSITIONAL_IS_DATA = {'timeout'}
SEPARATORS = {'|', '||', '&&', ';', '&', '(', ')', ';;', '|&', '$(', '`'}
# The installer itself: it needs apt and dpkg before anything from the list exists, and sudo
# only when it is not run as root.
BOOTSTRAP = {'tools/deps.sh': {'apt-get', 'dpkg-query', 'sudo'}}


def join_continuations(text):
    return text.replace('\\\n', ' ')


def make_variables(text):
    out = {'MAKE': 'make'}  # make's own: a recursive make runs the same program
    for m in re.finditer(r'^([A-Za-z_][A-Za-z0-9_]*)\s*[:?]?=\s*(.*?)\s*$', text, re.M):
        out.setdefault(m.group(1), m.group(2))
    # A `define NAME ... endef` block is a recipe fragment that `$(call NAME,...)` pastes in.
    for m in re.finditer(r'^define\s+([A-Za-z_][A-Za-z0-9_]*)\s*\n(.*?)\nendef\s*$', text,
                         re.M | re.S):
        out.setdefault('call ' + m.group(1), ' '.join(m.group(2).split('\n')))
    return out


def expand_make(line, variables):
    line = re.sub(r'\$\(call\s+([A-Za-z_][A-Za-z0-9_]*)(,[^()]*)?\)',
                  lambda m: variables.get('call ' + m.group(1), m.group(0)), line)
    for _ in range(5):
        line = re.sub(r'\$\(([A-Za-z_][A-Za-z0-9_]*)\)',
                      lambda m: variables.get(m.group(1), m.group(0)), line)
    # What is left is make's own ($(CURDIR), functions): a word, not a command.
    while re.search(r'\$\([^()]*\)', line):
        line = re.sub(r'\$\([^()]*\)', 'X', line)
    return line.replace('$$', '$')


def logical_lines(text):
    """Lines with continuations joined, heredoc bodies dropped, quotes balanced."""
    out, pending, heredoc = [], '', None
    for line in join_continuations(text).split('\n'):
        if heredoc is not None:
            if line.strip() == heredoc:
                heredoc = None
            continue
        m = re.search(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", line)
        if m:
            heredoc = m.group(1)
        pending = pending + '\n' + line if pending else line
        try:
            shlex.split(flatten(pending)[0], comments=True)
        except ValueError:
            continue  # a quote spans lines
        out.append(pending)
        pending = ''
    if pending:
        out.append(pending)
    return out


def flatten(line):
    """The line with every command and process substitution ($(...), `...`, <(...)) replaced
    by a plain word, and the substituted command lines, recursively. Arithmetic $((...)) is a
    word too."""
    inner = []
    out = []
    i = 0
    while i < len(line):
        if line.startswith(('$(', '<(', '>('), i):
            arithmetic = line.startswith('$((', i)
            depth, j = 0, i + 1
            while j < len(line):
                if line[j] == '(':
                    depth += 1
                elif line[j] == ')':
                    depth -= 1
                    if depth == 0:
                        break
                j += 1
            if not arithmetic:
                body, more = flatten(line[i + 2:j])
                inner.append(body)
                inner.extend(more)
            out.append('X')
            i = j + 1
        elif line[i] == '`':
            j = line.find('`', i + 1)
            j = len(line) if j < 0 else j
            body, more = flatten(line[i + 1:j])
            inner.append(body)
            inner.extend(more)
            out.append('X')
            i = j + 1
        else:
            out.append(line[i])
            i += 1
    return ''.join(out), inner


def tokens(line):
    lex = shlex.shlex(line.replace('\n', ' ; '), posix=True, punctuation_chars=';&|()<>')
    lex.whitespace_split = True
    lex.commenters = '#'
    try:
        return list(lex)
    except ValueError:
        return []


def commands_of_words(words):
    """Command words of one token list: the first word of each simple command, and the program
    of every wrapper."""
    found = []
    at_start = True
    pattern = False  # inside a case pattern, up to its ')'
    i = 0
    while i < len(words):
        w = words[i]
        i += 1
        if pattern:
            if w == ')':
                pattern = False
                at_start = True
            elif w == 'esac':
                pattern = False
            continue
        if w == 'in' and found and found[-1] == 'case' or w == ';;':
            pattern = True
            continue
        if w in SEPARATORS or w in ('then', 'do', 'else', 'elif', 'if', 'while', 'until', '{',
                                    '}'):
            at_start = True
            continue
        if not at_start:
            continue
        if w in ('!', 'time'):
            continue
        if re.match(r'^[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=', w):
            if w.endswith('=') and i < len(words) and words[i] == '(':
                while i < len(words) and words[i] != ')':  # an array: its words are data
                    i += 1
                i += 1
            continue  # an assignment before the command
        at_start = False
        found.append(w)
        if w in WRAPPERS:
            takes_arg = WRAPPERS[w]
            skip_data = w in FIRST_POSITIONAL_IS_DATA
            while i < len(words):
                a = words[i]
                if a in SEPARATORS:
                    break
                if a.startswith('-'):
                    i += 2 if (a in takes_arg and '=' not in a) else 1
                    continue
                if (w == 'env' and '=' in a) or re.match(r'^\d+$', a) and w == 'exec':
                    i += 1
                    continue
                if skip_data:
                    skip_data = False
                    i += 1
                    continue
                at_start = True
                break
    return found


def shell_functions(text):
    return set(re.findall(r'^\s*(?:function\s+)?([A-Za-z_][A-Za-z0-9_-]*)\s*\(\)\s*\{?', text,
                          re.M))


def shell_commands(lines):
    """Commands of shell lines, read as one script (a case or an array may span lines)."""
    words, inner = [], []
    for line in lines:
        flat, more = flatten(line)
        words.extend(tokens(flat) + [';'])
        inner.extend(more)
    out = commands_of_words(words)
    for part in inner:
        out.extend(commands_of_words(tokens(part)))
    return out


def from_shell(text, functions, is_make=False, variables=None):
    lines = logical_lines(text)
    if is_make:
        # Recipe lines only; each runs in a shell of its own.
        lines = [expand_make(l.strip().lstrip('@-+'), variables) for l in lines
                 if l.startswith('\t')]
    return [c for c in shell_commands(lines) if c not in functions]


def from_python(text):
    out = []
    # Argument lists of subprocess calls, whether built in place or in a variable.
    for m in re.finditer(r'(?:\b(?:Popen|run|call|check_call|check_output)\s*\(|\bcmd\s*=)\s*'
                         r'\[([^\]]*)\]', text):
        words = re.findall(r'''^\s*['"]([^'"]+)['"]\s*(?:,|$)''', m.group(1))
        items = re.findall(r'''['"]([^'"]*)['"]''', m.group(1))
        if words:
            out.extend(commands_of_words(items))
    return out


def absolute_programs(text):
    return re.findall(r'(?<![\w/.])(/(?:usr/)?s?bin/[A-Za-z0-9_.+-]+)', text)


def shebang(path, text):
    """The interpreter of a file that can be run directly."""
    if not os.access(path, os.X_OK):
        return []
    m = re.match(r'#!\s*(\S+)(?:\s+(\S+))?', text)
    if not m:
        return []
    return [m.group(2)] if os.path.basename(m.group(1)) == 'env' and m.group(2) else [m.group(1)]


def nav_packages(root):
    """The packages that `make nav` builds into its underlay (tools/nav.sh): their nodes come
    from there, not from Debian."""
    m = re.search(r'^packages=\(([^)]*)\)', read(os.path.join(root, 'tools', 'nav.sh')), re.M) \
        if os.path.exists(os.path.join(root, 'tools', 'nav.sh')) else None
    return set(m.group(1).split()) if m else set()


def from_launch(path, ours):
    out = []
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return [], ['%s: not readable XML: %s' % (path, e)]
    for node in root.iter('node'):
        prefix = node.get('launch-prefix', '')
        if prefix and '$(' not in prefix:
            out.extend(shell_commands([prefix]))
        pkg, typ = node.get('pkg'), node.get('type')
        if pkg and typ and pkg not in ours:
            out.append('ros:%s/%s' % (pkg, typ))
    return out, []


def resolve(cmd):
    """The file a command runs, or None."""
    if cmd.startswith('ros:'):
        pkg, typ = cmd[4:].split('/', 1)
        try:
            import roslib.packages
            found = roslib.packages.find_node(pkg, typ)
        except Exception:  # noqa: BLE001 - any failure means: not found
            found = []
        return found[0] if found else None
    if '/' in cmd:
        return cmd if os.access(cmd, os.X_OK) and os.path.isfile(cmd) else None
    return shutil.which(cmd)


def candidates(path):
    """Names under which dpkg may know a program file: as given and with symlinks resolved,
    each with and without the /usr prefix (merged /usr)."""
    out = []
    for p in (path, os.path.realpath(path)):
        for q in (p, re.sub(r'^/usr/', '/', p), re.sub(r'^/(s?bin|lib)/', r'/usr/\1/', p)):
            if q not in out:
                out.append(q)
    return out


def owners(paths):
    """{path: Debian package owning it, or None}, from one dpkg query for all of them."""
    names = sorted({q for p in paths for q in candidates(p)})
    found = {}
    if names:
        r = subprocess.run(['dpkg-query', '-S'] + names, capture_output=True, text=True)
        for line in r.stdout.splitlines():
            if line.startswith('diversion') or ': ' not in line:
                continue
            pkgs, name = line.split(': ', 1)
            found.setdefault(name.strip(), pkgs.split(',')[0].split(':')[0].strip())
    return {p: next((found[q] for q in candidates(p) if q in found), None) for p in paths}


def pulled_in(listed):
    """Packages that a listed package depends on directly (Depends, Pre-Depends): make deps
    installs them with it, as apt does with a metapackage's one program package."""
    if not listed:
        return set()  # dpkg-query without names would answer for every installed package
    r = subprocess.run(['dpkg-query', '-W', '-f=${Depends}, ${Pre-Depends}\\n'] + sorted(listed),
                       capture_output=True, text=True)
    return set(re.findall(r'(?:^|[,|]\s*)([a-z0-9][a-z0-9+.-]+)', r.stdout, re.M))


def essential(pkgs):
    """The Essential ones among pkgs."""
    if not pkgs:
        return set()
    r = subprocess.run(['dpkg-query', '-W', '-f=${Package} ${Essential}\\n'] + sorted(pkgs),
                       capture_output=True, text=True)
    return {l.split()[0] for l in r.stdout.splitlines() if l.endswith(' yes')}


def read(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        return f.read()


def collect(root):
    """{command: [files that call it]} and a list of problems met while reading."""
    rel = lambda p: os.path.relpath(p, root)  # noqa: E731
    problems = []
    sh_files = sorted(glob.glob(os.path.join(root, 'tools', '*.sh')) +
                      [os.path.join(root, '.ci', 'run')])
    py_files = sorted(glob.glob(os.path.join(root, 'tools', '*.py')) +
                      glob.glob(os.path.join(root, '*', 'test', '*.py')) +
                      glob.glob(os.path.join(root, '*', 'src', '*', '*.py')))
    launch_files = sorted(glob.glob(os.path.join(root, '*', 'launch', '*.launch')) +
                          glob.glob(os.path.join(root, '*', 'test', '*.test')) +
                          glob.glob(os.path.join(root, '*', 'test', '*.test.in')))
    ours = {os.path.basename(os.path.dirname(p)) for p in glob.glob(os.path.join(root, '*',
                                                                                   'package.xml'))}
    ours |= nav_packages(root)
    texts = {p: read(p) for p in sh_files + py_files if os.path.exists(p)}
    functions = set()
    for p in sh_files:
        functions |= shell_functions(texts.get(p, ''))
    calls = {}

    def add(cmds, path):
        skip = BOOTSTRAP.get(rel(path), set())
        for c in cmds:
            if '$' in c or c in SHELL_WORDS or c in skip or c.startswith(('./', '../')):
                continue
            if not re.match(r'^(ros:[\w-]+/|/)?[A-Za-z0-9_.+/-]+$', c) or c.isdigit():
                continue
            calls.setdefault(c, set()).add(rel(path))

    for p in sh_files:
        if p in texts:
            add(shebang(p, texts[p]) + from_shell(texts[p], functions) +
                absolute_programs(texts[p]), p)
    makefile = os.path.join(root, 'Makefile')
    mk = join_continuations(read(makefile)) if os.path.exists(makefile) else ''

    add(from_shell(mk, functions, is_make=True, variables=make_variables(mk)) +
        absolute_programs(mk), makefile)
    for p in py_files:
        add(shebang(p, texts[p]) + from_python(texts[p]) + absolute_programs(texts[p]), p)
    for p in launch_files:
        cmds, errs = from_launch(p, ours)
        problems.extend(errs)
        add(cmds, p)
    return calls, problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument('--root', default=os.path.dirname(here))
    ap.add_argument('--list', default=None)
    ap.add_argument('--verbose', action='store_true')
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    list_path = args.list or os.path.join(root, 'tools', 'debian-packages.txt')
    with open(list_path, encoding='utf-8') as f:
        listed = {l.strip() for l in f if l.strip() and not l.startswith('#')}
    calls, problems = collect(root)
    with_deps = listed | pulled_in(listed)
    if not calls:
        problems.append('no command found in %s: the scan itself is broken' % root)
    paths = {cmd: resolve(cmd) for cmd in calls}
    owner = owners([p for p in paths.values() if p])
    needed = essential({o for o in owner.values() if o})
    for cmd in sorted(calls):
        where = ', '.join(sorted(calls[cmd]))
        path = paths[cmd]
        if path is None:
            problems.append('%s (called in %s) is not installed' % (cmd, where))
            continue
        pkg = owner[path]
        if pkg is None:
            problems.append('%s (%s, called in %s) belongs to no Debian package' % (cmd, path,
                                                                                    where))
        elif pkg not in with_deps and pkg not in needed:
            problems.append('%s (%s, called in %s) comes from %s, which %s does not list' % (
                cmd, path, where, pkg, os.path.relpath(list_path, root)))
        elif args.verbose:
            print('%-22s %-40s %s' % (cmd, path, pkg))
    for p in problems:
        print(p)
    print('check_deps: %d commands, %d problems' % (len(calls), len(problems)))
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
