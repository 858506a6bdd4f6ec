#!/usr/bin/env python3
"""The layer check over the include graph, the names and the hook records of src/, run by ./test.

Usage: check_layers.py [--matrix | --write | --help] [--hooks]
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
            order of the design, not one fitted to the tree), calls by name no function
            defined on a higher floor, and names no global variable defined on a higher
            floor, whatever header declares them. Command files stand on the commands floor
            wherever their folder is. A lower floor that needs something from above reads a
            hook record filled at start-up, never an include or a name.
  hook      Every slot of a hook record, and every hook pointer, is filled somewhere in src/
            (a slot that only a test fills is that test's seam).

A call or a name counts as an include of the floor it reaches: a function or a global
variable defined on a higher floor, called or named from a file below its definition, is the
breach "floor file higher-floor", whichever header declares it (one of its own floor, one the
file itself writes, or a lower header that a listed breach lets include the higher one). The
scan reads the sources as text, without a build: comments, literals and preprocessor lines are
blanked; definitions and declarations are those at namespace scope (in named namespaces and
extern "C" blocks); a name defined on several floors counts from its lowest definition, and a
file's own function or variable of a name (static ones too) is what the file means by it. A
global variable is one defined at namespace scope, not static, not auto, not in an anonymous
namespace, and not const unless some file declares it extern; "Type name" reads as its
declaration, so only the other uses of the name count. It does not see: static functions and
variables and those of anonymous namespaces as definitions for other files, member functions
(A::f), methods and members (x.f(), x->f, x.v), lambdas, calls through a function pointer
held in a local or a member, names written inside macros, calls with template arguments
(f<T>()), ns::f where ns is not the name's namespace, unqualified names of a namespace's
function or variable from outside it (no using-directive), a variable of a function-pointer
type written through an alias, and a local or a parameter that shadows a global of a higher
floor (it reads as a use). "Type f(" reads as a declaration, so "a * f(x)" and "a > f(x)"
are missed.

A hook record is a global whose type is a struct of src/ made only of function pointers and
pointers to const rows (structs of src/); a hook pointer is a global function pointer. Their
uses are not floor breaches: they are the hook edges. A fill "Record.slot = Function;",
"Record.slot = &Row;", "Pointer = Function;" or "Record = Type{Function, ...};" (nullptr
fills nothing) stands on the floor where Function or Row is defined (the filling file's, for
its own static ones and for a lambda); a use, "Record.slot(" or any other read of the slot,
"Pointer(", stands on the using file's floor. A hook edge is (using floor, filling floor),
once per slot. Fills in tests/ only mark a seam: they are no edges.

Known breaches are listed in allowed.txt: "engine file header" and "platform file header"
per header reached or included, "plugin vxplugin.h header", and "floor file higher-floor" once
per file and floor above its own, however many of that floor's headers it includes or names it
uses, so that splitting a header cannot raise the count. An empty hook slot ("hook
Record.slot never filled") is never listed. The list only shrinks: a listed breach that no
longer occurs must be deleted, and the list may not grow beyond MAX_ALLOWED.

  --matrix  prints the floor x floor matrix of direct includes, its circles, the matrices of
            upward calls by name (call sites) and of upward uses of global variables (sites),
            the matrix of hook edges (slots), the circles left once the listed breaches are
            taken out, and the listed breaches per pair of floors.
  --hooks   lists each hook record and pointer: its slots, what fills each (function, its
            floor, the filling file) and the files that use it.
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

MAX_ALLOWED = 74  # only --write changes it, and only downwards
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


def test_sources():
    """The test sources, as paths from src/ ("../tests/..."): a test may fill a hook seam."""
    for root, _, names in os.walk(os.path.join(TOP, "tests")):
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


def find_breaches(graph, calls, hooks):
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
    for caller, _, _, _, above, _ in calls:
        breaches.add(("floor", caller, above))
    for name, hook in hooks.items():
        for slot, found in hook["slots"].items():
            if not found["fills"]:
                breaches.add(("hook", hook_name(name, slot), "unfilled"))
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
WORD = re.compile(r"\b[A-Za-z_]\w*")
CALL_AFTER = re.compile(r"\s*\(")
SCOPE_AFTER = re.compile(r"\s*::")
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


VARIABLE = re.compile(r"(?:[\w*&>\]]\s*?)\b([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*\Z")
POINTER_VARIABLE = re.compile(r"\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(.*\)\s*(?:noexcept\s*)?\Z", re.S)
TYPE_HEAD = re.compile(r"(?:struct|class|union|enum)\b")
RECORD_HEAD = re.compile(r"(?:typedef\s+)?(?:struct|class)\s+([A-Za-z_]\w*)\s*(?:final\s*)?(?::[^{]*)?\Z")


class Scan:
    """What a file declares and defines at namespace scope.

    declared, defined: the (namespace, name) of functions with external linkage; qualified:
    the (qualifier, name) of definitions "q::name", functions of namespace q or members of
    class q; local: the names of the static functions and variables and those of anonymous
    namespaces; variables: (namespace, name) -> (type, linkage, kind) of the variables it
    defines that another file may name (see variable_head; a "const" one is external only
    when some file declares it extern); externs: the names it declares extern; structs:
    name -> body of the structs and classes it defines; places: the offsets where the
    enclosing named namespace changes, with its name."""

    def __init__(self):
        self.declared, self.defined, self.qualified, self.local = set(), set(), set(), set()
        self.variables, self.structs, self.externs = {}, {}, set()
        self.places = [(0, "")]


def variable_head(head):
    """(name, type, linkage, kind) of a variable definition "type name[...] [= init]" or
    "type (*name)(params) [= init]" at namespace scope, else None (a declaration, extern
    without initializer, too); linkage is "external", "const" or "internal", kind "pointer"
    for a function pointer, else "object"."""
    head = ATTRIBUTES.sub(" ", head).strip()
    if not head or re.match(r"(typedef|using|friend|static_assert|template|namespace|asm|operator)\b", head):
        return None
    init = re.search(r"=", head)
    declarator = head[: init.start()].strip() if init else head
    if re.match(r"extern\b", declarator) and not init:
        return None  # a declaration: the definition is elsewhere
    if TYPE_HEAD.match(declarator) and not init:
        return None  # a type's declaration or definition
    pointer = POINTER_VARIABLE.search(declarator)
    if pointer:
        name, prefix = pointer.group(1), declarator[: pointer.start()]
    else:
        if "(" in declarator or ")" in declarator:
            return None
        m = VARIABLE.search(declarator)
        if not m:
            return None
        name, prefix = m.group(1), declarator[: m.start(1)]
    if not re.search(r"\w", prefix) or name in NOT_FUNCTIONS or name in CALL_WORDS:
        return None
    words = set(re.findall(r"\w+", prefix))
    kind = "pointer" if pointer else "object"
    if "static" in words or "auto" in words:  # no other file can name an auto one either
        return name, prefix.strip(), "internal", kind
    if ("const" in words or "constexpr" in words) and not (words & {"extern", "inline"}) and not pointer \
            and not re.search(r"\*\s*\Z", prefix):
        return name, prefix.strip(), "const", kind  # external only when declared extern
    return name, prefix.strip(), "external", kind


def scan_functions(text):
    """The Scan of a file's text (blanked)."""
    scan = Scan()
    places = scan.places
    stack = []  # open blocks: ("ns", name), ("anon",) or ("link",)
    start = pos = 0

    def namespace():
        return "::".join(b[1] for b in stack if b[0] == "ns")

    def variable(head, internal):
        if re.match(r"extern\b", head) and "=" not in head:
            declared = POINTER_VARIABLE.search(head) or re.search(r"([A-Za-z_]\w*)\s*(?:\[[^\]]*\]\s*)*\Z", head)
            if declared:
                scan.externs.add(declared.group(1))
            return
        var = variable_head(head)
        if var:
            name, prefix, linkage, kind = var
            if linkage != "internal" and not internal:
                scan.variables[(namespace(), name)] = (prefix, linkage, kind)
            else:
                scan.local.add(name)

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
                scan.qualified.add((fn[0], fn[1]))
            elif fn:
                if internal or re.search(r"\bstatic\b", fn[2]):
                    scan.local.add(fn[1])
                else:
                    scan.defined.add((namespace(), fn[1]))
            else:
                variable(head, internal)  # "Type name = {" or "Type name{"
            # A function's, class's or initializer's body: nothing in it is at namespace scope.
            body = pos
            depth = 1
            while depth:
                b = BRACES.search(text, pos)
                if not b:
                    pos = len(text)
                    break
                depth += 1 if b.group() == "{" else -1
                pos = b.end()
            record = RECORD_HEAD.match(head)
            if record:
                scan.structs[record.group(1)] = text[body : pos - 1]
            start = pos
            continue
        if re.match(r"(typedef|using|friend|static_assert)\b", head):
            continue
        fn = function_head(head)
        if fn and fn[0] is None:
            if internal or re.search(r"\bstatic\b", fn[2]):
                scan.local.add(fn[1])
            else:
                scan.declared.add((namespace(), fn[1]))
        elif not fn:
            variable(head, internal)
    return scan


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


def visible(ns, qualifier, caller_ns, usings):
    """Whether a name of namespace ns, written with the qualifier (see call_qualifier), is
    the one a file in namespace caller_ns with those using-directives reaches."""
    if qualifier == "":
        return not ns or ns in usings or (caller_ns + "::").startswith(ns + "::")
    if qualifier == "::":
        return not ns
    return ns.split("::")[-1] == qualifier


def find_calls(files, scans, hooks=()):
    """The upward references by name: (file, name, definer, file floor, definer floor, how),
    for each call of a function or a global variable ("calls") and each other use of a global
    variable ("uses") defined on a higher floor.

    files maps each source path to its blanked text, scans to its Scan; the hook records
    and pointers (hooks) are no variables here: their uses are the hook edges."""
    # "ns::f() {" defines a function of a namespace; "A::f() {" is a member function.
    namespaces = {ns.split("::")[-1]: ns for scan in scans.values() for _, ns in scan.places if ns}
    namespaces[""] = ""
    for scan in scans.values():
        scan.defined.update((namespaces[q], name) for q, name in scan.qualified if q in namespaces)
    externs = set().union(*(scan.externs for scan in scans.values()))
    lowest = {}  # (kind, namespace, name) -> (floor, definer) of its lowest definition
    for path in sorted(scans):
        here = (floor_of(path), path)
        keys = [("function",) + key for key in scans[path].defined]
        keys += [("variable",) + key for key, (_, linkage, _) in scans[path].variables.items()
                 if (linkage == "external" or key[1] in externs) and key[1] not in hooks]
        for key in keys:
            if key not in lowest or here < lowest[key]:
                lowest[key] = here
    upward = {}  # name -> [(kind, namespace, floor, definer)]
    for (kind, ns, name), (top, definer) in lowest.items():
        upward.setdefault(name, []).append((kind, ns, top, definer))
    highest = max((top for keys in upward.values() for _, _, top, _ in keys), default=-1)
    found = []
    for path in sorted(files):
        here = floor_of(path)
        if here >= highest:
            continue  # nothing is defined above it
        text, scan = files[path], scans[path]
        own = scan.local | {name for _, name in scan.defined} | {name for _, name in scan.variables}
        offsets = [p for p, _ in scan.places]
        usings = set(re.findall(r"\busing\s+namespace\s+([\w:]+)\s*;", text))
        for m in WORD.finditer(text):
            name = m.group()
            if name not in upward or name in own:
                continue  # nothing of that name above, or the file's own
            call = CALL_AFTER.match(text, m.end()) is not None
            if not call and SCOPE_AFTER.match(text, m.end()):
                continue  # "name::": a namespace or a class
            qualifier = call_qualifier(text, m.start())
            if qualifier is None:
                continue
            caller_ns = scan.places[bisect.bisect_right(offsets, m.start()) - 1][1]
            for kind, ns, top, definer in upward[name]:
                if top <= here or (kind == "function" and not call):
                    continue
                if visible(ns, qualifier, caller_ns, usings):
                    how = "calls" if call else "uses"
                    found.append((path, name, definer, floor_name(path), FLOORS[top], how))
    return found


# The hook records: a global whose type is a struct of src/ made only of function pointers and
# pointers to const rows (structs of src/), and the global function pointers.
SLOT_FUNCTION = re.compile(
    r"[\w\s:*&<>,]*\(\s*\*\s*([A-Za-z_]\w*)\s*\)\s*\(.*\)\s*(?:noexcept\s*)?(?:=\s*\w+\s*)?\Z", re.S)
SLOT_ROW = re.compile(
    r"(?:const\s+([A-Za-z_]\w*)|([A-Za-z_]\w*)\s+const)\s*\*\s*(?:const\s+)?([A-Za-z_]\w*)\s*(?:=\s*\w+\s*)?\Z")
NULLS = {"nullptr", "NULL", "0"}
SLOT_AFTER = re.compile(r"\s*\.\s*(\w+)\b")
FILL = re.compile(r"\s*=(?!=)\s*(&?\s*[\w:]+\s*;|\[)")
ASSIGN = re.compile(r"\s*=[^=]")
WHOLE_FILL = re.compile(r"\s*=\s*(?:[\w:]+\s*)?\{([^{}]*)\}")


def record_slots(body, structs):
    """The slots of a struct body made only of function pointers and pointers to const rows,
    as {slot: "function" or "row"}; None for any other struct."""
    slots = {}
    for member in body.split(";"):
        member = member.strip()
        if not member:
            continue
        fn = SLOT_FUNCTION.fullmatch(member)
        row = SLOT_ROW.fullmatch(member)
        if fn:
            slots[fn.group(1)] = "function"
        elif row and (row.group(1) or row.group(2)) in structs:
            slots[row.group(3)] = "row"
        else:
            return None
    return slots or None


def find_hooks(files, scans, seams=None):
    """The hook records and pointers, as {name: hook}: a hook is a dict of "type" (the
    record's struct, None for a single pointer), "defined" (the file defining it) and
    "slots": slot ("" for a single pointer) -> {"fills": [(filler, function, floor)],
    "uses": {file}}. A fill "Record.slot = Function;", "Record.slot = &Row;", "Pointer =
    Function;" or "Record = {Function, ...};" stands on the floor where Function or Row is
    defined (the filling file's own, a lambda's: the filling file); a use "Record.slot(" or
    "Pointer(" or any other read of the slot stands on the using file's floor. seams maps
    the paths of test sources (from src/, "../tests/...") to their text: their fills are a
    test's seam, "tests", not edges."""
    structs = {}
    for path in sorted(scans):
        for name, body in scans[path].structs.items():
            structs.setdefault(name, body)
    records = {}
    for name, body in structs.items():
        slots = record_slots(body, structs)
        if slots:
            records[name] = slots
    hooks = {}
    for path in sorted(scans):
        for (_, name), (prefix, linkage, kind) in scans[path].variables.items():
            words = [w for w in re.findall(r"[\w:]+", prefix) if w not in ("extern", "inline", "thread_local")]
            record = words[0].split("::")[-1] if len(words) == 1 else None
            if linkage != "external" or not (kind == "pointer" or record in records):
                continue
            slots = {"": "function"} if kind == "pointer" else records[record]
            hooks[name] = {"type": None if kind == "pointer" else record, "defined": path,
                           "slots": {slot: {"kind": k, "fills": [], "uses": set()} for slot, k in slots.items()}}
    if not hooks:
        return hooks
    # Where a function or a row of a name is defined: its lowest floor.
    definers = {}
    for path in sorted(scans):
        scan = scans[path]
        names = {n for _, n in scan.defined} | {n for _, n in scan.variables}
        for n in names:
            if n not in definers or floor_of(path) < floor_of(definers[n]):
                definers[n] = path
    tests = {}
    for path, text in (seams or {}).items():
        if not hooks.keys().isdisjoint(WORD.findall(text)):
            tests[path] = blank(text)
    for path in sorted(files) + sorted(tests):
        text = files.get(path) or tests[path]
        scan = scans.get(path)
        own = scan.local | {n for _, n in scan.defined} | {n for _, n in scan.variables} if scan else set()
        seam = path.startswith("../")  # a test fills a seam; its uses are no edges

        def fill(hook, slot, value):
            value = value.strip().rstrip(";").strip().lstrip("&").strip()
            if value in NULLS or slot not in hook["slots"]:
                return
            function = value.split("::")[-1]
            if seam:
                floor = "tests"
            elif value == "[":
                function, floor = "(lambda)", floor_name(path)
            elif function in own or function not in definers:
                floor = floor_name(path)
            else:
                floor = floor_name(definers[function])
            hook["slots"][slot]["fills"].append((path, function, floor))

        for m in WORD.finditer(text):
            hook = hooks.get(m.group())
            if not hook or (m.start() and text[m.start() - 1] in ".>:"):
                continue
            at = m.end()
            whole = WHOLE_FILL.match(text, at)
            if hook["type"] and whole:
                order = list(hook["slots"])
                for i, value in enumerate(v.strip() for v in whole.group(1).split(",")):
                    designated = re.fullmatch(r"\.(\w+)\s*=\s*(.+)", value, re.S)
                    if designated:
                        fill(hook, designated.group(1), designated.group(2))
                    elif i < len(order) and value:
                        fill(hook, order[i], value)
                continue
            slot = SLOT_AFTER.match(text, at) if hook["type"] else None
            if slot:
                at = slot.end()
            elif hook["type"]:
                continue
            assigned = FILL.match(text, at)
            if assigned:
                fill(hook, slot.group(1) if slot else "", assigned.group(1))
            elif seam or ASSIGN.match(text, at):
                continue
            elif slot and slot.group(1) in hook["slots"]:
                hook["slots"][slot.group(1)]["uses"].add(path)
            elif not slot and CALL_AFTER.match(text, at) and call_qualifier(text, m.start()) is not None:
                hook["slots"][""]["uses"].add(path)
    return hooks


def hook_edges(hooks):
    """(using floor, filling floor) once per slot and pair."""
    edges = collections.Counter()
    for hook in hooks.values():
        for slot in hook["slots"].values():
            pairs = {(floor_name(user), floor) for user in slot["uses"] for filler, _, floor in slot["fills"]
                     if not filler.startswith("../")}
            edges.update(pairs)
    return edges


def hook_name(name, slot):
    return name + "." + slot if slot else name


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
    if b[0] == "hook":
        print("layers: hook %s never filled" % b[1], file=sys.stderr)
        return
    if b[0] != "floor":
        print("layers: %s rule broken: %s includes %s" % b, file=sys.stderr)
        return
    rule, path, above = b
    if any(floor_name(inc) == above for inc in graph.get(path, [])):
        print("layers: %s rule broken: %s includes %s" % b, file=sys.stderr)
    for how, name, definer in sorted({(c[5], c[1], c[2]) for c in calls if c[0] == path and c[4] == above}):
        print("layers: %s rule broken: %s %s %s (defined in %s, floor %s)" % (rule, path, how, name, definer, above),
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


def print_matrix(graph, calls, hooks, allowed):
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
    for how, title in (("calls", "Upward calls by name, row calls column (call sites; %d in all):"),
                       ("uses", "Upward uses of global variables by name, row uses column (sites; %d in all):")):
        upward = collections.Counter((c[3], c[4]) for c in calls if c[5] == how)
        print_table(title % sum(upward.values()), upward, tops)
    edges = hook_edges(hooks)
    slots = sum(len(hook["slots"]) for hook in hooks.values())
    print_table("Hook edges, row uses a slot that column fills (slots; %d records and %d pointers, %d slots):"
                % (sum(1 for h in hooks.values() if h["type"]), sum(1 for h in hooks.values() if not h["type"]),
                   slots), edges, tops)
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


def print_hooks(hooks):
    """Per record and pointer: each slot, the functions that fill it and the files that use it."""
    for name, hook in sorted(hooks.items()):
        print("%s %s (defined in %s)" % ("record" if hook["type"] else "pointer",
                                         name + (" of " + hook["type"] if hook["type"] else ""), hook["defined"]))
        for slot, found in hook["slots"].items():
            fills = sorted({"%s (%s, in %s)" % (function, floor, filler) for filler, function, floor in found["fills"]})
            print("  %s" % hook_name(name, slot))
            print("    filled by: %s" % ("; ".join(fills) or "nothing"))
            print("    used in:   %s" % (" ".join(sorted(found["uses"])) or "nothing"))


def main(argv):
    for arg in argv:
        if arg in ("--help", "-h"):
            print(__doc__.strip())
            return 0
        if arg not in ("--matrix", "--hooks", "--write"):
            print("layers: unknown option %s\n\n%s" % (arg, __doc__.strip()), file=sys.stderr)
            return 2
    texts = {p: read_source(p) for p in sources()}
    graph = {p: direct_includes(p, text) for p, text in texts.items()}
    blanked = {p: blank(text) for p, text in texts.items()}
    scans = {p: scan_functions(text) for p, text in blanked.items()}
    hooks = find_hooks(blanked, scans, {p: read_source(p) for p in test_sources()})
    calls = find_calls(blanked, scans, hooks)
    breaches = find_breaches(graph, calls, hooks)
    allowed = read_allowed()
    if "--write" in argv:
        return write_allowed(breaches, allowed, graph, calls)
    if "--matrix" in argv or "--hooks" in argv:
        if "--matrix" in argv:
            print_matrix(graph, calls, hooks, allowed)
        if "--hooks" in argv:
            print_hooks(hooks)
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
