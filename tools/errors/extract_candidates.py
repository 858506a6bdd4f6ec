#!/usr/bin/env python3
"""Collects, for every error code, the quoted message texts that the documents
beside the sources give for it. Output: code<TAB>name<TAB>candidate texts."""
import re, sys, glob, json

docs = sorted(glob.glob(sys.argv[1] + "/*.md"))
text = {p: open(p, encoding="utf-8").read() for p in docs}

# The ERR_ list: "ERR_NAME 1234" pairs.
names = {}
for p, t in text.items():
    for m in re.finditer(r"\bERR_([A-Z0-9]+) (1\d{3})\b", t):
        names.setdefault(int(m.group(2)), "ERR_" + m.group(1))

cands = {c: [] for c in range(1000, 1630)}
pat_code = re.compile(r"\b(1[0-6]\d\d)\b[^\"\n]{0,40}?\"((?:[^\"\n]|\"(?=[^\"\n]*\"[^\"\n]*\"))*?)\"")
for p, t in text.items():
    for line in t.split("\n"):
        for m in re.finditer(r"\b(1[0-6]\d\d)\b", line):
            code = int(m.group(1))
            if code not in cands:
                continue
            rest = line[m.end():m.end() + 400]
            q = re.match(r"[^\"]{0,60}?\"(.*?)\"(?=[\s,;.)|]|$)", rest)
            if q:
                cands[code].append(q.group(1))
        for m in re.finditer(r"\b(ERR_[A-Z0-9]+)\b", line):
            nm = m.group(1)
            code = next((c for c, n in names.items() if n == nm), None)
            if code is None:
                continue
            rest = line[m.end():m.end() + 400]
            q = re.match(r"[^\"]{0,60}?\"(.*?)\"(?=[\s,;.)|]|$)", rest)
            if q:
                cands[code].append(q.group(1))

out = {}
for c in range(1000, 1630):
    seen = []
    for x in cands[c]:
        if x not in seen:
            seen.append(x)
    out[c] = {"name": names.get(c, ""), "cands": seen}
json.dump(out, sys.stdout, indent=1)
