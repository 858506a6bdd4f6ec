#!/usr/bin/env python3
"""The layer check over the include graph and the calls by name of src/, run by ./test.

Usage: check_layers.py [--matrix | --write | --help]
It checks the tree it stands in (src/ two folders above it) against allowed.txt beside it;
a copy of tools/layers/ in another tree checks that tree.

Rules:
  engine    In a library folder (src/libs/<lib>/, src/io/<lib>/, src/gfx/<topic>/, ...) and in
            src/common/, a file that is not a command file (*_commands*) never reaches
            vm/ or kernel/args/ through its includes, so the engine builds, tests and
            benchmarks without the VM.
  platform  Only src/platform/linux/ includes src/platform/linux/; the rest of the
            runtime sees the Os layer through the headers of platform/.
  plugin    plugins/vxplugin.h stays one self-contained C header: system headers only.
  floor     A file includes only its own floor and those below (FLOORS, lowest first: the
            order of the design, not one fitted to the tree), and calls by name only
            functions defined on its own floor or below. Command files stand on the
            commands floor wherever their folder is. A lower floor that needs something
            from above takes it as a record of the Os layer or a callback registered at
            start-up, never as an include or a call by name.

A call counts as an include of the floor it reaches: a function declared on a lower floor
(in a header, or in the calling file itself) and defined on a higher one, called by name from
a file below its definition, is the breach "floor caller higher-floor". The scan reads the
sources as text, without a build: comments, literals and preprocessor lines are blanked;
definitions and declarations are those at namespace scope (in named namespaces and extern
"C" blocks); a name defined on several floors counts from its lowest definition, and a
file's own function of a name (static ones too) is what the file calls by it. It does not
see: static functions and those of anonymous namespaces as definitions for other files,
member functions (A::f) and methods (x.f(), x->f()), lambdas, calls through a function
pointer or a hook record, calls written inside macros, calls with template arguments
(f<T>()), ns::f() where ns is not the function's namespace, and unqualified calls to a
namespace's function from outside it (no using-directive). "Type f(" reads as a
declaration, so "a * f(x)" and "a > f(x)" are missed.

Known breaches are listed in allowed.txt: "engine file header" and "platform file header"
per header reached or included, "plugin vxplugin.h header", and "floor file higher-floor" once
per file and floor above its own, however many of that floor's headers it includes or
functions it calls, so that splitting a header cannot raise the count. The list only shrinks:
a listed breach that no longer occurs must be deleted, and the list may not grow beyond
MAX_ALLOWED.

  --matrix  prints the floor x floor matrix of direct includes, its circles, the matrix of
            upward calls by name (call sites), the circles left once the listed breaches are
            taken out, and the listed breaches per pair of floors.
  --write   deletes from allowed.txt the breaches that no longer occur (keeping its
            comments and order) and lowers MAX_ALLOWED to the count left; it never adds an
            entry, and refuses while the tree has a breach that is not listed.
  --help    prints this text.
"""
import bisect
import collections
import os
import re
import sys

MAX_ALLOWED = 90  # only --write changes it, and only downwards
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
    "plugins/loader_names.cpp": "common",
    "main.cpp": "player",
}
# The plug-in services: the service table's entries call engines on a plug-in's behalf.
SERVICES = re.compile(r"^plugins/(services[^/]*|service_guard\.[^/]*|command_entries\.cpp)$")


def sources():
    for root, _, names in os.walk(SRC):
        for name in names:
            if name.endswith((".c", ".cpp", ".h")):
                yield os.path.relpath(os.path.join(root, name), SRC)


def read_source(path):
    with open(os.path.join(SRC, path), encoding="utf-8") as f:
        return f.read()


def direct_includes(path, text):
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


def find_breaches(graph, calls):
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
    for caller, _, _, _, above in calls:
        breaches.add(("floor", caller, above))
    with open(os.path.join(SRC, "plugins/vxplugin.h"), encoding="utf-8") as f:
        for inc in INCLUDE.findall(f.read()):
            breaches.add(("plugin", "plugins/vxplugin.h", inc))
    return breaches


# The call scan reads the sources as text: comments, string and character literals and
# preprocessor lines blanked (line breaks kept), then the braces and semicolons at namespace
# scope split declarations from definitions.
BLANK = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^()\\\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"'
    r"|'(?<![0-9A-Fa-f]')(?:\\.|[^'\\\n])*'|\n[ \t]*#(?:[^\n]*\\\n)*[^\n]*",
    re.S,
)
BLOCKS = re.compile(r"[{};]")
BRACES = re.compile(r"[{}]")
CALLED = re.compile(r"\b([A-Za-z_]\w*)\s*\(")
TEMPLATE = re.compile(r"^template\s*<[^<>]*(?:<[^<>]*(?:<[^<>]*>[^<>]*)*>[^<>]*)*>\s*")
ATTRIBUTES = re.compile(r"\[\[.*?\]\]|\b__attribute__\s*\(\(.*?\)\)|\balignas\s*\([^()]*\)", re.S)
TAIL = re.compile(r"\)\s*(?:(?:const|noexcept|override|final|&&|&)\s*)*(?:->[^()]*)?\Z")
NAME = re.compile(r"(?:(\w*)\s*::\s*)?(~?[A-Za-z_]\w*)\s*\Z")
NAMESPACE = re.compile(r"(?:inline\s+)?namespace\b\s*([\w:\s]*)\Z")
# Words after which "name(" is still a call; any other word before it names a type.
CALL_WORDS = {"return", "case", "throw", "else", "do", "co_return", "co_yield", "co_await"}
NOT_FUNCTIONS = {"operator", "sizeof", "alignof", "decltype", "typeid", "if", "for", "while", "switch", "catch"}


def blank(text):
    # Every branch of the pattern starts with a fixed character, which keeps the scan fast; a
    # directive's branch takes the line break before it, so the text starts with one.
    def repl(m):
        found = m.group()
        lines = "\n" * found.count("\n")
        first = found[0]
        if first == "\n":
            return lines
        if first in "R\"":
            return '""' + lines
        return ("0" if first == "'" else " ") + lines

    return BLANK.sub(repl, "\n" + text)[1:]


def function_head(head):
    """(qualifier, name, prefix) of a declarator "prefix [qualifier::]name(params) tail"
    (qualifier None when there is none), else None."""
    head = ATTRIBUTES.sub(" ", head).strip()
    while head.startswith("template"):
        cut = TEMPLATE.sub("", head, count=1)
        if cut == head:
            return None
        head = cut
    tail = TAIL.search(head)
    if not tail:
        return None
    depth, i = 0, tail.start()
    while i >= 0:
        c = head[i]
        if c == ")":
            depth += 1
        elif c == "(":
            depth -= 1
            if depth == 0:
                break
        i -= 1
    if i < 0:
        return None
    name = NAME.search(head, 0, i)
    if not name or name.group(2) in NOT_FUNCTIONS:
        return None
    prefix = head[: name.start()]
    if prefix.rstrip().endswith("operator"):
        return None
    # A function has a return type; a word alone before "(" is a macro, and parentheses or
    # "=" before the name belong to an initializer or a constructor's member list.
    if not re.search(r"[\w*&>]\s*\Z", prefix) or "(" in prefix or "=" in prefix:
        return None
    return name.group(1), name.group(2), prefix


def scan_functions(text):
    """The functions a file declares and defines at namespace scope.

    Returns (declared, defined, qualified, local, places): declared and defined are the
    (namespace, name) of functions with external linkage; qualified the (qualifier, name) of
    definitions "q::name", functions of namespace q or members of class q; local the names
    of the static functions and those of anonymous namespaces; places the offsets where the
    enclosing named namespace changes, with its name."""
    declared, defined, qualified, local = set(), set(), set(), set()
    places = [(0, "")]
    stack = []  # open blocks: ("ns", name), ("anon",) or ("link",)
    start = pos = 0

    def namespace():
        return "::".join(b[1] for b in stack if b[0] == "ns")

    while True:
        m = BLOCKS.search(text, pos)
        if not m:
            break
        c, pos = m.group(), m.end()
        head = text[start : m.start()].strip()
        start = pos
        if c == "}":
            if stack:
                stack.pop()
                places.append((pos, namespace()))
            continue
        internal = any(b[0] == "anon" for b in stack)
        if c == "{":
            ns = NAMESPACE.match(head)
            if ns:
                names = [n for n in re.split(r"\s*::\s*", ns.group(1).strip()) if n]
                if names:
                    stack.append(("ns", "::".join(names)))
                    places.append((pos, namespace()))
                else:
                    stack.append(("anon",))
                continue
            if re.fullmatch(r'extern\s*""', head):
                stack.append(("link",))
                continue
            fn = function_head(head)
            if fn and fn[0] is not None:
                qualified.add((fn[0], fn[1]))
            elif fn:
                if internal or re.search(r"\bstatic\b", fn[2]):
                    local.add(fn[1])
                else:
                    defined.add((namespace(), fn[1]))
            # A function's, class's or initializer's body: nothing in it is at namespace scope.
            depth = 1
            while depth:
                b = BRACES.search(text, pos)
                if not b:
                    pos = len(text)
                    break
                depth += 1 if b.group() == "{" else -1
                pos = b.end()
            start = pos
            continue
        if re.match(r"(typedef|using|friend|static_assert)\b", head):
            continue
        fn = function_head(head)
        if fn and fn[0] is None:
            if internal or re.search(r"\bstatic\b", fn[2]):
                local.add(fn[1])
            else:
                declared.add((namespace(), fn[1]))
    return declared, defined, qualified, local, places


def prev_token(text, i):
    """The token that ends before offset i and where it starts."""
    j = i
    while j > 0 and text[j - 1].isspace():
        j -= 1
    if j == 0:
        return "", 0
    if text[j - 1].isalnum() or text[j - 1] == "_":
        k = j
        while k > 0 and (text[k - 1].isalnum() or text[k - 1] == "_"):
            k -= 1
        return text[k:j], k
    if j >= 2 and text[j - 2 : j] in ("::", "->", "&&"):
        return text[j - 2 : j], j - 2
    return text[j - 1], j - 1


def is_word(token):
    return bool(token) and (token[0].isalpha() or token[0] == "_")


def call_qualifier(text, i):
    """How "name(" at offset i names its function: None when it is no call by name (a
    declaration, a member access), "" for an unqualified call, "::" for the global
    namespace, else the namespace or class written before it."""
    token, at = prev_token(text, i)
    if token in (".", "->"):
        return None
    if token == "::":
        q, _ = prev_token(text, at)
        return q if is_word(q) else "::"
    if is_word(token):
        return "" if token in CALL_WORDS else None
    if token in ("*", "&"):
        # "Type *name(" declares; "= *name(", "(&name(" and "return *name(" call.
        before, _ = prev_token(text, at)
        if (is_word(before) and before not in CALL_WORDS) or before in (">", "::"):
            return None
        return ""
    if token == ">":
        return None  # "std::vector<int> name(" declares
    if token == "~":
        return None
    return ""


def find_calls(files):
    """The upward calls by name: (caller, function, definer, caller floor, definer floor).

    files maps each source path to its blanked text."""
    scans = {path: scan_functions(text) for path, text in files.items()}
    # "ns::f() {" defines a function of a namespace; "A::f() {" is a member function.
    namespaces = {ns.split("::")[-1]: ns for scan in scans.values() for _, ns in scan[4] if ns}
    namespaces[""] = ""
    for _, defined, qualified, _, _ in scans.values():
        defined.update((namespaces[q], name) for q, name in qualified if q in namespaces)
    lowest = {}  # (namespace, name) -> (floor, definer) of its lowest definition
    for path in sorted(scans):
        for key in scans[path][1]:
            here = (floor_of(path), path)
            if key not in lowest or here < lowest[key]:
                lowest[key] = here
    declared = {}  # (namespace, name) -> lowest floor of a header declaring it
    anywhere = {}  # the same over every file: a source may declare what it calls
    for path in scans:
        for key in scans[path][0]:
            anywhere[key] = min(anywhere.get(key, len(FLOORS)), floor_of(path))
            if path.endswith(".h"):
                declared[key] = min(declared.get(key, len(FLOORS)), floor_of(path))
    # A function declared below its lowest definition: the candidates for an upward call.
    upward = {}
    for key, (top, definer) in lowest.items():
        if anywhere.get(key, len(FLOORS)) < top:
            upward.setdefault(key[1], []).append((key[0], top, definer, declared.get(key, len(FLOORS))))
    highest = max((top for keys in upward.values() for _, top, _, _ in keys), default=-1)
    calls = []
    for path in sorted(files):
        here = floor_of(path)
        if here >= highest:
            continue  # no function is defined above it
        text, (own_declared, own_defined, _, own_local, places) = files[path], scans[path]
        own = own_local | {name for _, name in own_defined}
        offsets = [p for p, _ in places]
        usings = set(re.findall(r"\busing\s+namespace\s+([\w:]+)\s*;", text))
        for m in CALLED.finditer(text):
            name = m.group(1)
            if name not in upward:
                continue
            if name in own:
                continue  # the file's own function of that name
            qualifier = call_qualifier(text, m.start())
            if qualifier is None:
                continue
            caller_ns = places[bisect.bisect_right(offsets, m.start()) - 1][1]
            for ns, top, definer, low in upward[name]:
                if top <= here or (low >= top and (ns, name) not in own_declared):
                    continue
                if qualifier == "":
                    seen = not ns or ns in usings or (caller_ns + "::").startswith(ns + "::")
                elif qualifier == "::":
                    seen = not ns
                else:
                    seen = ns.split("::")[-1] == qualifier
                if seen:
                    calls.append((path, name, definer, floor_name(path), FLOORS[top]))
    return calls


def read_allowed():
    allowed = set()
    with open(ALLOWED, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                allowed.add(tuple(line.split()))
    return allowed


def report_breach(b, graph, calls):
    """Prints what makes the breach: each include of that floor's headers, each call."""
    if b[0] != "floor":
        print("layers: %s rule broken: %s includes %s" % b, file=sys.stderr)
        return
    rule, path, above = b
    if any(floor_name(inc) == above for inc in graph.get(path, [])):
        print("layers: %s rule broken: %s includes %s" % b, file=sys.stderr)
    for name, definer in sorted({(c[1], c[2]) for c in calls if c[0] == path and c[4] == above}):
        print("layers: %s rule broken: %s calls %s (defined in %s, floor %s)" % (rule, path, name, definer, above),
              file=sys.stderr)


def write_allowed(breaches, allowed, graph, calls):
    """Deletes the listed breaches that no longer occur; it never adds one."""
    new = breaches - allowed
    if new:
        for b in sorted(new):
            report_breach(b, graph, calls)
        print("layers: --write only deletes fixed entries; fix the %d breaches above instead of listing them"
              % len(new), file=sys.stderr)
        return 1
    kept = allowed & breaches
    if len(kept) > MAX_ALLOWED:
        print("layers: allowed.txt may only shrink (%d entries, at most %d)" % (len(kept), MAX_ALLOWED),
              file=sys.stderr)
        return 1
    with open(ALLOWED, encoding="utf-8") as f:
        lines = f.readlines()
    entry = lambda line: tuple(line.split("#", 1)[0].split())
    text = "".join(line for line in lines if not entry(line) or entry(line) in kept)
    me = os.path.abspath(__file__)
    with open(me, encoding="utf-8") as f:
        script = f.read()
    script = re.sub(r"^MAX_ALLOWED = \d+", "MAX_ALLOWED = %d" % len(kept), script, count=1, flags=re.M)
    try:
        replace_file(ALLOWED, text)
        replace_file(me, script)
    except OSError as e:
        print("layers: cannot write %s: %s" % (e.filename, e.strerror), file=sys.stderr)
        return 1
    print("layers: %d fixed breaches deleted, %d left in tools/layers/allowed.txt"
          % (len(allowed) - len(kept), len(kept)))
    return 0


def replace_file(path, text):
    """Writes the whole text beside the file, then puts it in the file's place."""
    temp = path + ".new"
    try:
        with open(temp, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(temp, os.stat(path).st_mode & 0o7777)
        os.replace(temp, path)
    except OSError:
        if os.path.exists(temp):
            os.remove(temp)
        raise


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


def print_table(title, count, tops):
    w = max(len(t) for t in tops)
    print(title)
    print(" " * w, " ".join("%6s" % t[:6] for t in tops))
    for a in tops:
        cells = ("%6s" % "-" if a == b else "%6s" % (count[(a, b)] or "") for b in tops)
        print("%-*s %s" % (w, a, " ".join(cells)))


def print_matrix(graph, calls, allowed):
    count = collections.Counter()
    for path, incs in graph.items():
        for inc in incs:
            a, b = floor_name(path), floor_name(inc)
            if a != b:
                count[(a, b)] += 1
    tops = [f for f in FLOORS if any(floor_name(p) == f for p in graph)]
    print_table("Direct includes, row includes column (floors lowest first; above the diagonal is upward):",
                count, tops)
    print("circles:", circles(count, tops) or "none")
    upward = collections.Counter((c[3], c[4]) for c in calls)
    print_table("Upward calls by name, row calls column (call sites; %d in all):" % sum(upward.values()),
                upward, tops)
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
    for arg in argv:
        if arg in ("--help", "-h"):
            print(__doc__.strip())
            return 0
        if arg not in ("--matrix", "--write"):
            print("layers: unknown option %s\n\n%s" % (arg, __doc__.strip()), file=sys.stderr)
            return 2
    texts = {p: read_source(p) for p in sources()}
    graph = {p: direct_includes(p, text) for p, text in texts.items()}
    calls = find_calls({p: blank(text) for p, text in texts.items()})
    breaches = find_breaches(graph, calls)
    allowed = read_allowed()
    if "--write" in argv:
        return write_allowed(breaches, allowed, graph, calls)
    if "--matrix" in argv:
        print_matrix(graph, calls, allowed)
        return 0

    failed = False
    for b in sorted(breaches - allowed):
        report_breach(b, graph, calls)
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
