#!/usr/bin/env python3
"""clang_check.py COMPILE_COMMANDS CLANG: clang's syntax check of what ./fuzz builds.

The fuzz targets are built by clang, everything else by GCC, so an error only clang reports
(a limit GCC does not have, a rule it enforces more strictly) broke ./fuzz unnoticed. This
checks the runtime, the assembler library and the fuzz harnesses with `clang++ -fsyntax-only`,
on the flags of the GCC build's compilation database: the front end is where the two differ.
Of the runtime, only the sources that define templates: the limits on instantiation, folds and
constant evaluation, where the two compilers part, bite there, and checking every source took
minutes of the two cores CI has. Exit 77 (skipped) without clang.
"""
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

# The libraries a fuzz target links (fuzzers/CMakeLists.txt).
LIBRARIES = ("vxcore", "vxasmlib", "vxupcallsatload")


def jobs():
    count = len(os.sched_getaffinity(0))
    cap = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "")
    return max(1, min(count, int(cap))) if cap.isdigit() and int(cap) > 0 else count


def defines_templates(source):
    with open(source, encoding="utf-8", errors="replace") as file:
        return re.search(r"\btemplate\s*<", file.read()) is not None


def clang_words(command, clang, source):
    """The GCC command's includes, definitions and standard, for clang, on source."""
    words = shlex.split(command)
    kept = [clang]
    index = 1
    while index < len(words):
        word = words[index]
        if word in ("-o", "-c", "-MF", "-MT", "-MQ") or word.endswith(".cpp"):
            index += 2 if word in ("-o", "-MF", "-MT", "-MQ") else 1
            continue
        if word in ("-isystem", "-I", "-D", "-include"):
            kept += [word, words[index + 1]]
            index += 2
            continue
        # Code generation flags (some only GCC knows) do not touch the front end.
        if word.startswith(("-I", "-D", "-std=")):
            kept.append(word)
        index += 1
    # Warnings are GCC's gate; here only errors count.
    return kept + ["-fsyntax-only", "-w", source]


def main():
    if len(sys.argv) != 3:
        print(__doc__.splitlines()[0], file=sys.stderr)
        return 2
    database, clang = sys.argv[1], sys.argv[2]
    if not shutil.which(clang):
        print(f"{clang} is not installed: run ./setup")
        return 77
    with open(database) as file:
        entries = json.load(file)
    checks = []
    template = None
    for entry in entries:
        command = entry.get("command") or shlex.join(entry["arguments"])
        if any(f"CMakeFiles/{library}.dir/" in command for library in LIBRARIES) and defines_templates(
            entry["file"]):
            checks.append((entry["directory"], clang_words(command, clang, entry["file"])))
        if template is None and "CMakeFiles/vxcore.dir/" in command:
            template = (entry["directory"], command)
    if template is None:
        print(f"no runtime sources in {database}")
        return 1
    # The harnesses are not in a database without VX_FUZZ: the runtime's flags and tools/.
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    harnesses = sorted(name for name in os.listdir(os.path.join(top, "fuzzers")) if name.endswith(".cpp"))
    for name in harnesses:
        words = clang_words(template[1], clang, os.path.join(top, "fuzzers", name))
        checks.append((template[0], words[:1] + ["-I" + os.path.join(top, "tools")] + words[1:]))

    def check(item):
        directory, words = item
        run = subprocess.run(words, cwd=directory, capture_output=True, text=True)
        return words[-1], run.returncode, run.stdout + run.stderr

    failed = 0
    with ThreadPoolExecutor(jobs()) as pool:
        for source, status, output in pool.map(check, checks):
            if status != 0:
                failed += 1
                print(f"{source}: clang++ -fsyntax-only failed\n{output}")
    print(f"{len(checks)} files checked by {clang}, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
