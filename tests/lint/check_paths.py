#!/usr/bin/env python3
"""Fails when C or C++ source calls a libc file function with an absolute string literal.

Logical paths such as "/config/user/user.ini" must reach the file system through the root layer
(rootfs_fopen, rootfs::map, ...), which maps them under PHONE_ROOT. Only the root layer itself and
the kernel host layer may name host paths directly.

usage: check_paths.py --tree DIR     check every source below DIR (the repository)
       check_paths.py FILE...        check the files given
       check_paths.py --self-test    check the fixtures next to this script
"""
import os
import re
import sys

SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.hxx')
EXEMPT_DIRS = ('platform/rootfs', 'platform/kernel', 'tests/lint/fixtures')
SKIPPED_NAMES = ('build', '.git')

FUNCTIONS = (
    'fopen', 'freopen', 'fopen64', 'open', 'open64', 'creat', 'opendir', 'scandir',
    'stat', 'lstat', 'stat64', 'lstat64', 'statfs', 'statvfs', 'access', 'eaccess',
    'unlink', 'remove', 'rename', 'mkdir', 'rmdir', 'truncate', 'chmod', 'chown', 'lchown',
    'realpath', 'readlink', 'symlink', 'link', 'mkstemp', 'mkdtemp', 'mkfifo', 'mknod',
    'inotify_add_watch', 'utime', 'utimes', 'chdir', 'chroot',
    'openat', 'fstatat', 'unlinkat', 'mkdirat', 'faccessat',
    'execv', 'execve', 'execvp', 'execl', 'execle', 'execlp', 'dlopen',
)
CALL = re.compile(r'(?<![\w])(?:' + '|'.join(FUNCTIONS) + r')\s*\(\s*(?:[\w:]+\s*,\s*)?"/')
STREAM = re.compile(r'(?<![\w])(?:std::)?[io]?fstream\s+\w+\s*[({]\s*"/')


def strip_comments(text):
    """Blanks out comments, keeping strings and line breaks so that line numbers stay right."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == '/' and i + 1 < n and text[i + 1] == '/':
            while i < n and text[i] != '\n':
                i += 1
        elif c == '/' and i + 1 < n and text[i + 1] == '*':
            end = text.find('*/', i + 2)
            end = n if end < 0 else end + 2
            out.append(''.join('\n' if ch == '\n' else ' ' for ch in text[i:end]))
            i = end
        elif c in '"\'':
            j = i + 1
            while j < n and text[j] != c and text[j] != '\n':
                j += 2 if text[j] == '\\' else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return ''.join(out)


def violations(path):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = strip_comments(f.read())
    found = []
    for pattern in (CALL, STREAM):
        for match in pattern.finditer(text):
            line = text.count('\n', 0, match.start()) + 1
            found.append((path, line, match.group(0)))
    return found


def tree_sources(top):
    for directory, subdirs, files in os.walk(top):
        relative = os.path.relpath(directory, top).replace(os.sep, '/')
        subdirs[:] = sorted(d for d in subdirs if d not in SKIPPED_NAMES and not d.startswith('.')
                            and not any((relative + '/' + d).lstrip('./') == e for e in EXEMPT_DIRS))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(directory, name)


def report(found):
    for path, line, text in found:
        print(f'{path}:{line}: absolute path literal in a file call, use the root layer: {text}')
    return 1 if found else 0


def self_test():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures')
    bad = violations(os.path.join(here, 'direct_path.cpp'))
    good = violations(os.path.join(here, 'through_root.cpp'))
    expected_lines = sorted(int(m.group(1)) for m in re.finditer(
        r'line (\d+)', open(os.path.join(here, 'direct_path.cpp')).read()))
    ok = True
    if sorted(line for _, line, _ in bad) != expected_lines:
        print('fixture direct_path.cpp: flagged lines', sorted(l for _, l, _ in bad), 'expected', expected_lines)
        ok = False
    if good:
        report(good)
        ok = False
    return 0 if ok else 1


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) == 3 and argv[1] == '--tree':
        return report([v for path in tree_sources(argv[2]) for v in violations(path)])
    if len(argv) > 1 and not argv[1].startswith('-'):
        return report([v for path in argv[1:] for v in violations(path)])
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
