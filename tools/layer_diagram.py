#!/usr/bin/env python3
"""Draws the layers of src/ from its #include lines, as the Mermaid diagram ARCHITECTURE.md shows.

    python3 tools/layer_diagram.py          # rewrites the diagram between the markers of ARCHITECTURE.md
    python3 tools/layer_diagram.py --print  # prints it instead

The libraries are drawn as boxes with an arrow for each library a library includes; the binding layer
(src/python) is drawn as levels, a file's level being one above the highest binding file it includes.
tests/python/test_layers.py checks that the libraries include only what they may and that the
diagram in ARCHITECTURE.md is the one the includes give.
"""

import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "src"
DOC = ROOT / "ARCHITECTURE.md"
BEGIN, END = "<!-- layers: begin (tools/layer_diagram.py) -->", "<!-- layers: end -->"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# The libraries, bottom up, and the libraries each may include.
LIBRARIES = {
    "common": set(),
    "core": {"common"},
    "exact": {"core", "common"},
    "variational": {"common"},
    "krylov": {"core", "common"},
    "python": {"variational", "exact", "core", "common"},
}
# Folders whose files stand beside the libraries: the plain transcriptions the tests hold fast paths to.
ORACLES = ("exact/reference", "variational/reference")


def sources():
    """{path relative to src/: its quoted includes} for every tracked kind of source file."""
    found = {}
    for path in sorted(SRC.rglob("*")):
        if path.suffix in (".hpp", ".cpp", ".inc"):
            found[path.relative_to(SRC).as_posix()] = INCLUDE.findall(path.read_text())
    return found


def library(name):
    return name.split("/", 1)[0]


def is_module_file(name):
    """The files of the vendrel_quantum module itself: its frame and its functions, above the binding."""
    return name == "python/module.cpp" or name.startswith("python/functions/")


def is_oracle(name):
    return name.startswith(ORACLES)


def library_edges(files):
    """{(from, to)} between libraries, the oracles left out, and the includes that break the rule."""
    edges, broken = set(), []
    for name, includes in files.items():
        if is_oracle(name):
            continue
        for included in includes:
            if included not in files:
                continue  # a header generated or installed elsewhere
            source, target = library(name), library(included)
            if source == target:
                continue
            edges.add((source, target))
            if target not in LIBRARIES[source] or is_oracle(included):
                broken.append(f"{name} includes {included}")
    # The binding is a library that every module is made with: it knows no module's files.
    broken += [f"{name} includes {included}" for name, includes in files.items()
               if library(name) == "python" and not is_module_file(name)
               for included in includes if is_module_file(included)]
    return edges, broken


def binding_levels(files):
    """{file stem under python/: level}; a stem is a .hpp and its .cpp taken together."""
    def stem(name):
        return name.rsplit(".", 1)[0]

    includes = {}
    for name, listed in files.items():
        if library(name) == "python" and not is_module_file(name):
            includes.setdefault(stem(name), set()).update(
                stem(i) for i in listed if library(i) == "python" and not is_module_file(i) and stem(i) != stem(name))
    levels = {}

    def level(node, path=()):
        if node in path:
            raise SystemExit("include cycle: " + " -> ".join((*path, node)))
        if node not in levels:
            below = [level(other, (*path, node)) for other in includes[node] if other in includes]
            levels[node] = 1 + max(below) if below else 0
        return levels[node]

    for node in includes:
        level(node)
    return levels


def diagram(files):
    edges, _ = library_edges(files)
    levels = binding_levels(files)
    lines = ["```mermaid", "flowchart BT"]
    by_level = {}
    for node, value in levels.items():
        by_level.setdefault(value, []).append(node.removeprefix("python/"))
    functions = sorted(n.removeprefix("python/functions/").removesuffix(".cpp") for n in files
                       if n.startswith("python/functions/") and n.endswith(".cpp"))
    lines.append(f'  module["vendrel_quantum: module.cpp, functions/: {", ".join(functions)}"]')
    lines.append("  module --> python")
    lines.append('  subgraph python["src/python: the binding library, bottom up"]')
    for value in sorted(by_level):
        names = ", ".join(sorted(by_level[value]))
        lines.append(f'    L{value}["{value}: {names}"]')
    for value in sorted(by_level)[1:]:
        lines.append(f"    L{value} --> L{value - 1}")
    lines.append("  end")
    for name in ("common", "core", "exact", "variational", "krylov"):
        lines.append(f'  {name}["src/{name}"]')
    for source, target in sorted(edges):
        lines.append(f"  {source} --> {target}")
    lines.append("```")
    return "\n".join(lines) + "\n"


def document_with(text, drawn):
    head, rest = text.split(BEGIN, 1)
    _, tail = rest.split(END, 1)
    return head + BEGIN + "\n" + drawn + END + tail


def main():
    drawn = diagram(sources())
    if "--print" in sys.argv:
        sys.stdout.write(drawn)
        return
    DOC.write_text(document_with(DOC.read_text(), drawn))


if __name__ == "__main__":
    main()
