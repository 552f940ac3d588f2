#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The folders' include graph: no folder reaches back to one that includes
it, and the layers keep their directions (the core over the contract alone,
the host and the provider over the core and never the decoder behind the
exports). The build's include roots hold the directions between targets;
this holds them between the host's own folders too.

usage: include_graph_check.py SOURCE_DIR"""
import os
import re
import sys

# Folders whose sub-folders count as folders of their own.
SPLIT = {"host"}
SOURCES = ["core", "decoder", "host", "kde", "platform", "plugin", "shell", "include/vellum"]
# What each layer may not include.
FORBIDDEN = {
    "core": {"decoder", "host", "plugin", "shell"},
    "decoder": {"host", "plugin", "shell"},
    "host": {"decoder", "plugin", "shell"},
    "shell": {"decoder", "host", "plugin"},
    "kde": {"decoder", "host", "plugin", "shell"},
    "platform": {"core", "decoder", "host", "plugin", "shell"},
    "vellum": {"core", "decoder", "host", "plugin", "shell"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def folder_of(path):
    parts = path.split("/")
    if parts[0] == "include":
        return "vellum"
    if parts[0] in SPLIT and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def graph(root):
    edges = {}
    for top in SOURCES:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.relpath(os.path.join(folder, name), root)
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    text = f.read()
                source = folder_of(path)
                for included in INCLUDE.findall(text):
                    if "/" not in included:
                        continue
                    target = folder_of(included)
                    if target != source:
                        edges.setdefault(source, {}).setdefault(target, path)
    return edges


def cycle(edges):
    """A cycle as a list of folders, or None."""
    state = {}

    def visit(node, trail):
        state[node] = "open"
        for target in sorted(edges.get(node, {})):
            if state.get(target) == "open":
                return trail[trail.index(target):] + [target]
            if target not in state:
                found = visit(target, trail + [target])
                if found:
                    return found
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node, [node])
            if found:
                return found
    return None


def problems(edges):
    said = []
    for source, targets in sorted(edges.items()):
        layer = source.split("/")[0]
        for target, where in sorted(targets.items()):
            if target.split("/")[0] in FORBIDDEN.get(layer, set()):
                said.append(f"{where} ({source}) includes {target}")
    found = cycle(edges)
    if found:
        steps = [f"{a} -> {b} ({edges[a][b]})" for a, b in zip(found, found[1:])]
        said.append("a cycle: " + ", ".join(steps))
    return said


def main():
    said = problems(graph(sys.argv[1]))
    for line in said:
        print("include_graph_check: " + line, file=sys.stderr)
    return 1 if said else 0


if __name__ == "__main__":
    sys.exit(main())
