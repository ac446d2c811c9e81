#!/usr/bin/env python3
"""Runs every content generator of tools/content/.

    tools/content/generate.py           writes the generated files into content/
    tools/content/generate.py --check   writes nothing; exits 1 when content/ differs from what the
                                        generators make (a stale, hand-edited, missing or orphaned file)

Generated files start with "generated_by": the generator that owns them. Edit the generator, never the file.
Generated pictures (the PNG icons of icons.py, the surfaces of textures.py) and models (the .glb files of models.py) carry no header; the
check compares their bytes all the same.
"""
import argparse
import json
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import aircraft  # noqa: E402
import cars  # noqa: E402
import characters  # noqa: E402
import content_json  # noqa: E402
import icons  # noqa: E402
import loadout  # noqa: E402
import main_menu  # noqa: E402
import match_props  # noqa: E402
import models  # noqa: E402
import moon  # noqa: E402
import player_canvas  # noqa: E402
import projectiles  # noqa: E402
import props  # noqa: E402
import skifi_city  # noqa: E402
import textures  # noqa: E402
import weapons  # noqa: E402

GENERATORS = [models, weapons, projectiles, characters, match_props, props, cars, aircraft, player_canvas, skifi_city,
              loadout, main_menu, moon, icons, textures]


def expected_files():
    """{path under content/: bytes} of every generator, in a fixed order. A generator gives JSON values, or
    bytes for pictures, which carry no header."""
    out = {}
    for g in GENERATORS:
        for rel, value in g.generate().items():
            if rel in out:
                raise SystemExit("%s: %s is written by another generator too" % (g.GENERATOR, rel))
            out[rel] = value if isinstance(value, bytes) else \
                content_json.dumps(content_json.with_header(value, g.GENERATOR)).encode("utf-8")
    return out


def header_of(path):
    """The "generated_by" of a content file, or None for hand-written (and unreadable) files."""
    try:
        with open(path, encoding="utf-8") as f:
            value = json.load(f)
    except (OSError, ValueError):
        return None
    return value.get("generated_by") if isinstance(value, dict) else None


def check(root):
    expected = expected_files()
    problems = []
    for rel, text in expected.items():
        path = os.path.join(root, rel)
        try:
            with open(path, "rb") as f:
                actual = f.read()
        except OSError:
            problems.append("missing: content/" + rel)
            continue
        if actual != text:
            problems.append("differs from its generator's output: content/" + rel)
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            rel = os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")
            if name.endswith(".json") and rel not in expected and header_of(os.path.join(folder, name)):
                problems.append("says it is generated, but no generator writes it: content/" + rel)
    for p in problems:
        print("content: " + p, file=sys.stderr)
    if problems:
        print("content: run tools/content/generate.py and commit the result", file=sys.stderr)
        return 1
    print("content: %d generated files match their generators" % len(expected))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="compare instead of writing")
    parser.add_argument("--content", default=content_json.CONTENT, help="the content folder")
    args = parser.parse_args()
    if args.check:
        return check(args.content)
    for rel, text in expected_files().items():
        path = os.path.join(args.content, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
