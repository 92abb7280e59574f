#!/usr/bin/env python3
"""Lists the longest function bodies of C++ files laid out by .clang-format.

A definition starts at a line in the first column that is not a comment, a preprocessor line or a
namespace/class/struct/enum/union line, and whose statement opens a brace; it ends at the next line
that is a lone "}" in the first column. Lambdas and local classes count within their function.

    scripts/longest-functions.py [--most N] DIR...
"""
import os
import re
import sys

SKIP = re.compile(r"^(namespace|class|struct|enum|union|extern|template\s*<[^>]*>\s*(class|struct)\b|#|//|/\*|\*|})")


def functions(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line and not line[0].isspace() and not SKIP.match(line) and not line.startswith("template"):
            # the signature may span several lines; find the line that opens the body
            j = i
            while j < len(lines) and j < i + 12 and "{" not in lines[j] and not lines[j].rstrip().endswith(";"):
                j += 1
            if j < len(lines) and "{" in lines[j] and not lines[j].rstrip().endswith("};"):
                if lines[j].rstrip().endswith("}"):  # one-line body
                    i = j + 1
                    continue
                k = j + 1
                while k < len(lines) and lines[k] != "}":
                    k += 1
                name = re.sub(r"\s+", " ", " ".join(lines[i:j + 1]))
                m = re.search(r"([\w:~<>]+)\s*\(", name)
                yield (k - i + 1, m.group(1) if m else name[:60], path, i + 1)
                i = k + 1
                continue
        i += 1


def main(argv):
    most = 15
    if len(argv) > 1 and argv[0] == "--most":
        most, argv = int(argv[1]), argv[2:]
    found = []
    for top in argv:
        for root, _, names in os.walk(top):
            for n in names:
                if n.endswith((".cpp", ".h", ".cc")):
                    found.extend(functions(os.path.join(root, n)))
    found.sort(reverse=True)
    for length, name, path, line in found[:most]:
        print(f"{length:5d}  {name}  {path}:{line}")


if __name__ == "__main__":
    main(sys.argv[1:])
