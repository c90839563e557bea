#!/usr/bin/env python3
"""Fails when a layer of the SIP program includes a header of a layer above it.

The layers, from the bottom: sipua/slog, sipua/msg, sipua/stack, sipua/ua. A file may include
headers of its own layer and of the layers below. A lower layer reaches the one above only
through the seam header it declares in its own folder (msg/core_msg_services.h,
stack/ecore_ua_services.h), so no include of an upper folder is ever allowed.

usage: check_layers.py --tree DIR     check sipua/ below DIR (the repository)
       check_layers.py --self-test    check the fixtures next to this script
"""
import os
import re
import sys

LAYERS = ('slog', 'msg', 'stack', 'ua')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp', '.cxx', '.h', '.hh', '.hpp', '.hxx')
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')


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


def violations(sipua_dir, path):
    relative = os.path.relpath(path, sipua_dir).replace(os.sep, '/')
    own = layer_of(relative)
    if own is None:
        return []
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
            if not match:
                continue
            included = target_of(sipua_dir, os.path.dirname(path), match.group(1))
            other = layer_of(included)
            if other is not None and other > own:
                found.append((path, number, LAYERS[own], included))
    return found


def tree_violations(sipua_dir):
    found = []
    for directory, subdirs, files in os.walk(sipua_dir):
        subdirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.extend(violations(sipua_dir, os.path.join(directory, name)))
    return found


def report(found):
    for path, line, layer, included in found:
        print(f'{path}:{line}: {layer} includes {included} of a layer above it; '
              'reach the layer above through the seam header of your own layer')
    return 1 if found else 0


def self_test():
    sipua_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fixtures', 'layers', 'sipua')
    expected = set()
    for directory, _, files in os.walk(sipua_dir):
        for name in files:
            path = os.path.join(directory, name)
            for match in re.finditer(r'flagged: line (\d+)', open(path).read()):
                expected.add((path, int(match.group(1))))
    flagged = {(path, line) for path, line, _, _ in tree_violations(sipua_dir)}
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
        return report(tree_violations(os.path.join(argv[2], 'sipua')))
    print(__doc__)
    return 2


if __name__ == '__main__':
    sys.exit(main(sys.argv))
