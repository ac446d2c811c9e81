#!/usr/bin/env python3
"""Lists the include cycles between the folders of src/.

A folder is a directory right under src/ (src/match, src/bots, ...), or one under src/platform/
(platform/core, platform/net, ...), since the engine's folders are layered among themselves. An edge A -> B
means some file in A has `#include "B/..."`. Prints every group of folders that reach each other (a strongly
connected component), the elementary cycles in it, and for each edge in a group the files that make it.

  tools/include_cycles.py [--src DIR] [--max-cycles N] [--quiet] [--check]

Exits 0 whatever it finds; the count is on the first line ("folder cycles: N"). With --check it prints
instead every include that breaks one of the folder rules of docs/ARCHITECTURE.md (RULES below) and exits 1
when there is one; a cycle the rules allow is no failure.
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


# The folders the match core and its neighbours are made of: they include each other (the design's own
# direct calls), and none of them includes the folders above them.
MATCH_GROUP = {"hud", "match", "player", "weapons", "world"}
# What vehicles/ may include of match/: the vocabulary (tags, RPCs, property keys), the vitals a ride keeps,
# and the one header where the two meet.
VEHICLES_FROM_MATCH = {"match/network_vocabulary.h", "match/rpc.h", "match/propierties_keys.h",
                       "match/player_vitals.h", "match/match_vehicle.h"}


def rule_broken(here, there, target):
    """Why `#include "target"` in folder `here` (target in folder `there`) breaks a folder rule, or None."""
    if here.startswith("platform") and not there.startswith("platform"):
        return "the engine never includes game code"
    if here == "platform/math":
        return "platform/math includes nothing"
    if here == "platform/core" and there != "platform/math":
        return "platform/core builds on platform/math only"
    if there == "bots" and here not in ("app", "game"):
        return "nothing in the game includes bots (src/app runs them, src/game registers them)"
    if there == "game" and here != "app":
        return "only src/app calls the registration of the game folders"
    if there in ("app", "server"):
        return f"nothing includes src/{there}"
    if here == "server" and there not in ("platform/core", "platform/net"):
        return "src/server includes only platform/core and platform/net"
    if here == "util" and not there.startswith("platform"):
        return "util is the bottom of the game: it includes only the engine"
    if here in MATCH_GROUP and there in ("vehicles", "frontend"):
        return f"{here} sits below {there}"
    if here == "vehicles" and there == "match" and target not in VEHICLES_FROM_MATCH:
        return "vehicles includes of match only " + ", ".join(sorted(VEHICLES_FROM_MATCH))
    return None


def build_graph(src, includes=None):
    """Folders and folder edges of `src`; `includes`, when given, collects (file, folder, target, folder)."""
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
                        if includes is not None:
                            includes.append((rel, here, target, there))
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
    p.add_argument("--check", action="store_true", help="fail on an include that breaks a folder rule")
    args = p.parse_args()
    includes = []
    folders, edges = build_graph(os.path.normpath(args.src), includes)
    if args.check:
        broken = [(rel, target, why) for rel, here, target, there in sorted(includes)
                  if (why := rule_broken(here, there, target))]
        for rel, target, why in broken:
            print(f"src/{rel}: includes \"{target}\": {why}")
        print(f"folder rules: {len(broken)} include(s) break them" if broken else "folder rules: kept")
        return 1 if broken else 0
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
