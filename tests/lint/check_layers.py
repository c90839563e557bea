#!/usr/bin/env python3
"""Fails when a layer of the SIP program includes a header of a layer above it, and when the
user agent's folders by concern are not kept.

The layers, from the bottom: sipua/slog, sipua/msg, sipua/stack, sipua/ua. A file may include
headers of its own layer and of the layers below. A lower layer reaches the one above only
through the seam header it declares in its own folder (msg/core_msg_services.h,
stack/ecore_ua_services.h), so no include of an upper folder is ever allowed.

The user agent's files sit in folders by concern (sipua/ua/core/, call/, ...): a source file
directly in sipua/ua/ fails, and so does an include of a ua/ header without its folder
("ua/sipua_call_api.h" for "ua/call/sipua_call_api.h"), anywhere in the repository.

usage: check_layers.py --tree DIR     check DIR (the repository)
       check_layers.py --self-test    check the fixtures next to this script
"""
import os
import re
import sys

LAYERS = ('slog', 'msg', 'stack', 'ua')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.hxx')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
# An include of a user-agent header straight from ua/, without its folder.
UA_WITHOUT_FOLDER = re.compile(r'^ua/[^/]+$')
# Not part of the sources checked for includes: the build trees (build*/ at the top), the version
# control's own files and the fixtures of this script (which break the rules on purpose).
FIXTURES = os.path.join('tests', 'lint', 'fixtures')


def layer_of(path_in_sipua):
    """The layer index of a path relative to sipua/, None outside the layers."""
    first = path_in_sipua.split('/', 1)[0]
    return LAYERS.index(first) if first in LAYERS else None


def target_of(sipua_dir, source_dir, name):
    """The included file relative to sipua/: from the include root (sipua/) or next to the source."""
    for base in (source_dir, sipua_dir):
        candidate = os.path.normpath(os.path.join(base, name))
        relative = os.path.relpath(candidate, sipua_dir).replace(os.sep, '/')
        if os.path.exists(candidate) and not relative.startswith('..'):
            return relative
    # a header that does not exist (yet) still names its layer by its first folder
    return os.path.normpath(name).replace(os.sep, '/')


def includes(path):
    """(line number, included name) of each include of the file outside comments."""
    found = []
    with open(path, encoding='utf-8', errors='replace') as f:
        in_block_comment = False
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if in_block_comment:
                in_block_comment = '*/' not in stripped
                continue
            if stripped.startswith('/*'):
                in_block_comment = '*/' not in stripped
                continue
            match = INCLUDE.match(line)
            if match:
                found.append((number, match.group(1)))
    return found


def violations(sipua_dir, path):
    relative = os.path.relpath(path, sipua_dir).replace(os.sep, '/')
    own = layer_of(relative)
    if own is None:
        return []
    found = []
    if relative.count('/') == 1 and relative.startswith('ua/'):
        found.append((path, 1, 'a source file of the user agent belongs in a folder by concern below ua/'))
    for number, name in includes(path):
        included = target_of(sipua_dir, os.path.dirname(path), name)
        other = layer_of(included)
        if other is not None and other > own:
            found.append((path, number, f'{LAYERS[own]} includes {included} of a layer above it; '
                                        'reach the layer above through the seam header of your own layer'))
    return found


def tree_violations(sipua_dir):
    found = []
    for directory, subdirs, files in os.walk(sipua_dir):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.extend(violations(sipua_dir, os.path.join(directory, name)))
    return found


def next_to(root, source_dir, name):
    """A relative include ("../sipua_util.h") as a name from the sipua root, '' for any other."""
    if not name.startswith(('./', '../')):
        return ''
    relative = os.path.relpath(os.path.normpath(os.path.join(source_dir, name)), os.path.join(root, 'sipua'))
    return relative.replace(os.sep, '/')


def old_path_violations(root, skip_fixtures):
    """Includes of a user-agent header without its folder, in every source below root."""
    found = []
    for directory, subdirs, files in os.walk(root):
        relative = os.path.relpath(directory, root)
        subdirs[:] = sorted(d for d in subdirs if d != '.git' and not (relative == '.' and d.startswith('build')) and
                            not (skip_fixtures and os.path.normpath(os.path.join(relative, d)) == FIXTURES))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            for number, included in includes(path):
                if UA_WITHOUT_FOLDER.match(included) or UA_WITHOUT_FOLDER.match(next_to(root, directory, included)):
                    found.append((path, number, f'includes {included} without its folder below ua/'))
    return found


def all_violations(root, skip_fixtures=True):
    return tree_violations(os.path.join(root, 'sipua')) + old_path_violations(root, skip_fixtures)


def report(found):
    for path, line, text in found:
        print(f'{path}:{line}: {text}')
    return 1 if found else 0


def self_test():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures', 'layers')
    expected = set()
    for directory, _, files in os.walk(root):
        for name in files:
            path = os.path.join(directory, name)
            for match in re.finditer(r'flagged: line (\d+)', open(path).read()):
                expected.add((path, int(match.group(1))))
    flagged = {(path, line) for path, line, _ in all_violations(root, skip_fixtures=False)}
    if flagged != expected:
        print('flagged', sorted(flagged), 'expected', sorted(expected))
        return 1
    if not expected:
        print('the fixtures expect no violation')
        return 1
    return 0


def main(argv):
    if argv[1:] == ['--self-test']:
        return self_test()
    if len(argv) == 3 and argv[1] == '--tree':
        return report(all_violations(argv[2]))
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
