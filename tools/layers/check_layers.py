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
  floor     A file includes only its own floor and those below (FLOORS, lowest first). A
            lower floor that needs something from above takes it as a record of the Os
            layer or a callback registered at start-up, never as an include.

Known breaches are listed in allowed.txt ("rule file include"). The list can only
shrink: a listed breach that no longer occurs must be deleted, and the list may not
grow beyond MAX_ALLOWED.

  --matrix  prints the folder x folder matrix of direct includes, its circles, the
            circles left once the listed breaches are taken out, and the listed breaches
            per pair of folders.
  --order   prints the orders of the engines that leave the fewest floor breaches.
  --write   rewrites allowed.txt (and MAX_ALLOWED) from the tree as it stands.
"""
import collections
import itertools
import os
import re
import sys

MAX_ALLOWED = 260  # lower it together with the list
TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(TOP, "src")
ALLOWED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "allowed.txt")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
# Subsystems whose folders hold one library or topic each.
LIBRARY_ROOTS = ("libs", "io", "gfx", "display", "text", "objects", "fx", "media")

# The floors, lowest first. A floor is a top-level folder of src/ or, between the kernel and
# the libraries' registry, the engines in the order that leaves the fewest breaches.
ENGINES = ("display", "gfx", "io", "plugins", "objects", "text", "media", "fx")
FLOORS = ("common", "vm", "platform", "kernel") + ENGINES + ("libs", "player")
# Files whose floor is not their folder's: the plug-in interface is the contract every side
# of a plug-in reads (system headers only), and the loader-name rules were set apart from the
# plug-in manager for the engines that parse "loader" strings.
PLACED = {
    "plugins/vxplugin.h": "common",
    "plugins/loader_names.h": "common",
    "main.cpp": "player",
}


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


def node(path):
    return path if path in PLACED else folder(path)


def floor_of(path):
    name = PLACED.get(path, folder(path))
    if name not in FLOORS:
        sys.exit("layers: %s is on no floor; place its folder in FLOORS" % path)
    return FLOORS.index(name)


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
                breaches.add(("floor", path, inc))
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
    tops = [f for f in FLOORS if any(folder(p) == f for p in graph)]
    count = collections.Counter()
    for path, incs in graph.items():
        for inc in incs:
            if folder(inc) != folder(path):
                count[(folder(path), folder(inc))] += 1
    w = max(len(t) for t in tops)
    print("Direct includes, row includes column (folders in floor order, lowest first):")
    print(" " * w, " ".join("%6s" % t[:6] for t in tops))
    for a in tops:
        cells = ("%6s" % "-" if a == b else "%6s" % (count[(a, b)] or "") for b in tops)
        print("%-*s %s" % (w, a, " ".join(cells)))
    print("circles:", circles(count, tops) or "none")
    # A placed file is a node of its own: the face a lower floor reads is not its folder.
    listed = {(b[1], b[2]) for b in allowed if b[0] == "floor"}
    rest = collections.Counter()
    for path, incs in graph.items():
        for inc in incs:
            a, b = node(path), node(inc)
            if a != b and (path, inc) not in listed:
                rest[(a, b)] += 1
    nodes = sorted({a for a, _ in rest} | {b for _, b in rest})
    print("circles without the listed floor breaches (placed files apart):", circles(rest, nodes) or "none")
    pairs = collections.Counter((folder(b[1]), folder(b[2])) for b in allowed if b[0] == "floor")
    print("listed floor breaches per pair (%d in all):" % sum(pairs.values()))
    for (a, b), n in sorted(pairs.items(), key=lambda kv: (-kv[1], kv[0])):
        print("  %-8s -> %-8s %4d" % (a, b, n))
    others = collections.Counter(b[0] for b in allowed if b[0] != "floor")
    for rule, n in sorted(others.items()):
        print("listed %s breaches: %d" % (rule, n))


def best_orders(graph):
    """The orders of ENGINES with the fewest floor breaches (every permutation is tried)."""
    count = collections.Counter()
    for path, incs in graph.items():
        for inc in incs:
            count[(PLACED.get(path, folder(path)), PLACED.get(inc, folder(inc)))] += 1
    results = []
    for order in itertools.permutations(ENGINES):
        floors = ("common", "vm", "platform", "kernel") + order + ("libs", "player")
        pos = {f: i for i, f in enumerate(floors)}
        n = sum(c for (a, b), c in count.items() if a in pos and b in pos and pos[b] > pos[a])
        results.append((n, order))
    results.sort()
    for n, order in results[:5]:
        print("%5d floor breaches: %s" % (n, " < ".join(order)))


def main(argv):
    graph = {p: direct_includes(p) for p in sources()}
    breaches = find_breaches(graph)
    if "--order" in argv:
        best_orders(graph)
        return 0
    if "--write" in argv:
        write_allowed(breaches)
        return 0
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
