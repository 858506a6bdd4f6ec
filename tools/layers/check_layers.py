#!/usr/bin/env python3
"""The layer check over the include graph of src/, run by ./test.

Rules:
  engine    In a library folder (src/libs/<lib>/, src/io/<lib>/, src/gfx/<topic>/, ...) and in
            src/common/, a file that is not a command file (*_commands*) never reaches
            vm/ or kernel/args/ through its includes, so the engine builds, tests and
            benchmarks without the VM.
  platform  Only src/platform/linux/ includes src/platform/linux/; the rest of the
            runtime sees the Os layer through platform/os.h.
  plugin    plugins/vxplugin.h stays one self-contained C header: system headers only.

Known breaches are listed in allowed.txt ("rule file include"). The list can only
shrink: a listed breach that no longer occurs must be deleted, and the list may not
grow beyond MAX_ALLOWED.
"""
import os
import re
import sys

MAX_ALLOWED = 11  # lower it together with the list
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(TOP, "src")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Subsystems whose folders hold one library or topic each.
LIBRARY_ROOTS = ("libs", "io", "gfx", "display", "text", "objects", "fx", "media")


def sources():
    for root, _, names in os.walk(SRC):
        for name in names:
            if name.endswith((".c", ".cpp", ".h")):
                yield os.path.relpath(os.path.join(root, name), SRC)


def direct_includes(path):
    with open(os.path.join(SRC, path), encoding="utf-8") as f:
        text = f.read()
    found = []
    for inc in INCLUDE.findall(text):
        if inc.startswith("."):
            inc = os.path.normpath(os.path.join(os.path.dirname(path), inc))
        if os.path.exists(os.path.join(SRC, inc)):
            found.append(inc)
    return found


def is_engine(path):
    parts = path.split("/")
    if parts[0] == "common":
        return True
    if parts[0] in LIBRARY_ROOTS and len(parts) >= 3:
        return "_commands" not in parts[-1]
    return False


def main():
    graph = {p: direct_includes(p) for p in sources()}

    def reach(path):
        seen, stack = set(), list(graph.get(path, []))
        while stack:
            inc = stack.pop()
            if inc in seen:
                continue
            seen.add(inc)
            stack.extend(graph.get(inc, []))
        return seen

    breaches = set()
    for path, incs in graph.items():
        if is_engine(path):
            for inc in sorted(reach(path)):
                if inc.startswith("vm/") or inc.startswith("kernel/args/"):
                    breaches.add(("engine", path, inc))
        if not path.startswith("platform/linux/"):
            for inc in incs:
                if inc.startswith("platform/linux/"):
                    breaches.add(("platform", path, inc))
    with open(os.path.join(SRC, "plugins/vxplugin.h"), encoding="utf-8") as f:
        for inc in re.findall(r'^\s*#\s*include\s*"([^"]+)"', f.read(), re.M):
            breaches.add(("plugin", "plugins/vxplugin.h", inc))

    allowed_path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed.txt")
    allowed = set()
    with open(allowed_path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(tuple(line.split()))

    failed = False
    for b in sorted(breaches - allowed):
        print("layers: %s rule broken: %s includes %s" % b, file=sys.stderr)
        failed = True
    for b in sorted(allowed - breaches):
        print("layers: fixed, delete from tools/layers/allowed.txt: %s %s %s" % b, file=sys.stderr)
        failed = True
    if len(allowed) > MAX_ALLOWED:
        print("layers: allowed.txt may only shrink (%d entries, at most %d)" % (len(allowed), MAX_ALLOWED),
              file=sys.stderr)
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
