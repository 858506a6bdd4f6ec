#!/usr/bin/env python3
"""The layer check over the include graph of src/, run by ./test.

Rules:
  engine    In a library folder (src/libs/<lib>/, src/io/<lib>/, src/gfx/<topic>/, ...) and in
            src/common/, a file that is not a command file (*_commands*) never reaches
            vm/ or kernel/args/ through its includes, so the engine builds, tests and
            benchmarks without the VM.
  platform  Only src/platform/linux/ includes src/platform/linux/; the rest of the
            runtime sees the Os layer through the headers of platform/.
  plugin    plugins/vxplugin.h stays one self-contained C header: system headers only.
  floor     A file includes only its own floor and those below (FLOORS, lowest first: the
            order of the design, not one fitted to the tree). Command files stand on the
            commands floor wherever their folder is. A lower floor that needs something
            from above takes it as a record of the Os layer or a callback registered at
            start-up, never as an include.

Known breaches are listed in allowed.txt: "engine file header" and "platform file header"
per header reached or included, "plugin vxplugin.h header", and "floor file higher-floor" once
per file and floor above its own, however many of that floor's headers it includes, so that
splitting a header cannot raise the count. The list only shrinks: a listed breach that no
longer occurs must be deleted, and the list may not grow beyond MAX_ALLOWED.

  --matrix  prints the floor x floor matrix of direct includes, its circles, the circles
            left once the listed breaches are taken out, and the listed breaches per pair
            of floors.
  --write   rewrites allowed.txt (and lowers MAX_ALLOWED) from the tree as it stands; it
            refuses when the tree has more breaches than MAX_ALLOWED.
"""
import collections
import os
import re
import sys

MAX_ALLOWED = 97  # only --write changes it, and only downwards
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(TOP, "src")
ALLOWED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Subsystems whose folders hold one library or topic each.
LIBRARY_ROOTS = ("libs", "io", "gfx", "display", "text", "objects", "fx", "media")

# The floors, lowest first, as the design sets them: each engine is drawn from the ones below
# it (a display from bitmaps, files and the plug-ins it consults; pictures and layers from
# the display; text, media and effects from layers). The command files of every folder, the
# libraries of src/libs/ and the plug-in services stand above all engines and call them.
ENGINES = ("gfx", "io", "plugins", "display", "objects", "text", "media", "fx")
FLOORS = ("common", "vm", "platform", "kernel") + ENGINES + ("commands", "player")
# Files whose floor is not their folder's: the plug-in interface is the contract every side
# of a plug-in reads (system headers only), and the loader-name rules were set apart from the
# plug-in manager for the engines that parse "loader" strings.
PLACED = {
    "plugins/vxplugin.h": "common",
    "plugins/loader_names.h": "common",
    "main.cpp": "player",
}
# The plug-in services: the service table's entries call engines on a plug-in's behalf.
SERVICES = re.compile(r"^plugins/(services[^/]*|service_guard\.[^/]*|command_entries\.cpp)$")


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
        local = os.path.normpath(os.path.join(os.path.dirname(path), inc))
        if os.path.exists(os.path.join(SRC, local)):
            found.append(local)
        elif os.path.exists(os.path.join(SRC, inc)):
            found.append(inc)
    return found


def folder(path):
    return path.split("/")[0] if "/" in path else path


def floor_name(path):
    if path in PLACED:
        return PLACED[path]
    if "_commands" in path.rsplit("/", 1)[-1] or folder(path) == "libs" or SERVICES.match(path):
        return "commands"
    name = folder(path)
    if name not in FLOORS:
        sys.exit("layers: %s is on no floor; place its folder in FLOORS" % path)
    return name


def floor_of(path):
    return FLOORS.index(floor_name(path))


def is_engine(path):
    parts = path.split("/")
    if parts[0] == "common":
        return True
    if parts[0] in LIBRARY_ROOTS and len(parts) >= 3:
        return "_commands" not in parts[-1]
    return False


def find_breaches(graph):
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
        for inc in incs:
            if floor_of(inc) > floor_of(path):
                breaches.add(("floor", path, floor_name(inc)))
    with open(os.path.join(SRC, "plugins/vxplugin.h"), encoding="utf-8") as f:
        for inc in INCLUDE.findall(f.read()):
            breaches.add(("plugin", "plugins/vxplugin.h", inc))
    return breaches


def read_allowed():
    allowed = set()
    with open(ALLOWED, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(tuple(line.split()))
    return allowed


def write_allowed(breaches):
    if len(breaches) > MAX_ALLOWED:
        print("layers: the tree has %d breaches and allowed.txt may hold at most %d; fix the new ones"
              " instead of listing them" % (len(breaches), MAX_ALLOWED), file=sys.stderr)
        return 1
    with open(ALLOWED, encoding="utf-8") as f:
        head = [line for line in f if line.startswith("#")]
    with open(ALLOWED, "w", encoding="utf-8") as f:
        f.writelines(head)
        for b in sorted(breaches, key=lambda b: (b[0] != "engine", b)):
            f.write("%s %s %s\n" % b)
    me = os.path.abspath(__file__)
    with open(me, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"^MAX_ALLOWED = \d+", "MAX_ALLOWED = %d" % len(breaches), text, count=1, flags=re.M)
    with open(me, "w", encoding="utf-8") as f:
        f.write(text)
    print("layers: %d breaches written to tools/layers/allowed.txt" % len(breaches))
    return 0


def circles(edges, nodes):
    """The strongly connected components of more than one folder."""
    adj = collections.defaultdict(set)
    for a, b in edges:
        adj[a].add(b)
    index, low, stack, on, out = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(adj[v]):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                x = stack.pop()
                on.discard(x)
                comp.append(x)
                if x == v:
                    break
            if len(comp) > 1:
                out.append(sorted(comp))

    for v in nodes:
        if v not in index:
            visit(v)
    return out


def print_matrix(graph, allowed):
    count = collections.Counter()
    for path, incs in graph.items():
        for inc in incs:
            a, b = floor_name(path), floor_name(inc)
            if a != b:
                count[(a, b)] += 1
    tops = [f for f in FLOORS if any(floor_name(p) == f for p in graph)]
    w = max(len(t) for t in tops)
    print("Direct includes, row includes column (floors lowest first; above the diagonal is upward):")
    print(" " * w, " ".join("%6s" % t[:6] for t in tops))
    for a in tops:
        cells = ("%6s" % "-" if a == b else "%6s" % (count[(a, b)] or "") for b in tops)
        print("%-*s %s" % (w, a, " ".join(cells)))
    print("circles:", circles(count, tops) or "none")
    # A placed file is a node of its own: the face a lower floor reads is not its floor.
    listed = {(b[1], b[2]) for b in allowed if b[0] == "floor"}
    rest = collections.Counter()
    for path, incs in graph.items():
        for inc in incs:
            a = path if path in PLACED else floor_name(path)
            b = inc if inc in PLACED else floor_name(inc)
            if a != b and (path, floor_name(inc)) not in listed:
                rest[(a, b)] += 1
    nodes = sorted({a for a, _ in rest} | {b for _, b in rest})
    print("circles without the listed floor breaches (placed files apart):", circles(rest, nodes) or "none")
    pairs = collections.Counter((floor_name(b[1]), b[2]) for b in allowed if b[0] == "floor")
    print("listed floor breaches (file, higher floor) per pair of floors (%d in all):" % sum(pairs.values()))
    for (a, b), n in sorted(pairs.items(), key=lambda kv: (-kv[1], kv[0])):
        print("  %-8s -> %-8s %4d" % (a, b, n))
    others = collections.Counter(b[0] for b in allowed if b[0] != "floor")
    for rule, n in sorted(others.items()):
        print("listed %s breaches: %d" % (rule, n))
    print("allowed.txt: %d entries, at most %d" % (len(allowed), MAX_ALLOWED))


def main(argv):
    graph = {p: direct_includes(p) for p in sources()}
    breaches = find_breaches(graph)
    if "--write" in argv:
        return write_allowed(breaches)
    allowed = read_allowed()
    if "--matrix" in argv:
        print_matrix(graph, allowed)
        return 0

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
    sys.exit(main(sys.argv[1:]))
