#!/usr/bin/env python3
"""Lists the include cycles between the folders of src/.

A folder is a directory right under src/ (src/match, src/bots, ...), or one under src/platform/
(platform/core, platform/net, ...), since the engine's folders are layered among themselves. An edge A -> B
means some file in A has `#include "B/..."`. Prints every group of folders that reach each other (a strongly
connected component), the elementary cycles in it, and for each edge in a group the files that make it.

  tools/include_cycles.py [--src DIR] [--max-cycles N]

Exits 0 whatever it finds; the count is on the first line ("folder cycles: N").
"""
import argparse
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def folder_of(rel):
    parts = rel.split("/")
    if len(parts) < 2:
        return None
    if parts[0] == "platform" and len(parts) >= 3:
        return "platform/" + parts[1]
    return parts[0]


def build_graph(src):
    edges = defaultdict(lambda: defaultdict(set))  # from -> to -> {files}
    folders = set()
    for root, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".hpp", ".cpp", ".cc", ".inl")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            here = folder_of(rel)
            if here is None:
                continue
            folders.add(here)
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1)
                    if not os.path.exists(os.path.join(src, target)):
                        continue  # a header beside the file, or a third-party one
                    there = folder_of(target)
                    if there and there != here:
                        edges[here][there].add(rel)
    return folders, edges


def sccs(nodes, edges):
    index, low, on, stack, out = {}, {}, set(), [], []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, {})):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            comp = []
            while True:
                w = stack.pop()
                on.discard(w)
                comp.append(w)
                if w == v:
                    break
            out.append(sorted(comp))

    sys.setrecursionlimit(10000)
    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return [c for c in out if len(c) > 1]


def cycles_in(comp, edges, limit):
    """Elementary cycles inside one component, each starting at its smallest folder (up to `limit`)."""
    members = set(comp)
    found = []
    for start in sorted(comp):
        allowed = {v for v in members if v >= start}

        def walk(v, path, seen):
            if len(found) >= limit:
                return
            for w in sorted(edges.get(v, {})):
                if w not in allowed:
                    continue
                if w == start:
                    found.append(path + [start])
                elif w not in seen:
                    seen.add(w)
                    walk(w, path + [w], seen)
                    seen.discard(w)

        walk(start, [start], {start})
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--src", default=os.path.join(here, "..", "src"))
    p.add_argument("--max-cycles", type=int, default=100000)
    p.add_argument("--quiet", action="store_true", help="only the counts and the groups")
    args = p.parse_args()
    folders, edges = build_graph(os.path.normpath(args.src))
    groups = sccs(folders, edges)
    all_cycles = []
    for comp in groups:
        all_cycles.extend(cycles_in(comp, edges, args.max_cycles))
    print(f"folder cycles: {len(all_cycles)} in {len(groups)} group(s) of {len(folders)} folders")
    for comp in groups:
        print(f"\ngroup: {' '.join(comp)}")
        if args.quiet:
            continue
        for a in comp:
            for b in sorted(edges[a]):
                if b in comp:
                    files = sorted(edges[a][b])
                    print(f"  {a} -> {b}: {', '.join(files)}")
    if not args.quiet:
        for c in all_cycles:
            print("cycle: " + " -> ".join(c))
    return 0


if __name__ == "__main__":
    sys.exit(main())
