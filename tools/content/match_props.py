#!/usr/bin/env python3
"""Writes the small match templates: the weapon crate "PickUpCrate" and the hit effects (props: props.py)."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402

GENERATOR = "tools/content/match_props.py"


def generate():
    files = {}

    def write(name, t):
        files["templates/%s.json" % name] = t

    write("PickUpCrate", {
        "name": "PickUpCrate",
        "tag": "PickUp",
        "components": [
            {"type": "NetworkView"},
            # One tagged entity per crate: the crate count and the point sensors read the tag of its colliders,
            # the walk-in volume around it and its solid body.
            {"type": "BoxCollider", "size": [1.8, 1.6, 1.8], "center": [0, 0.8, 0], "isTrigger": True},
            {"type": "BoxCollider", "size": [1.0, 0.7, 0.7], "center": [0, 0.35, 0]},
        ],
        "children": [
            {"name": "Body", "position": [0, 0.35, 0], "components": [
                {"type": "MeshRenderer", "shape": "Box", "size": [1.0, 0.7, 0.7], "material": "Default",
                 "color": "#3C4A5A"}],
             "children": [
                 {"name": "Stripe", "position": [0, 0, 0.36], "components": [
                     {"type": "MeshRenderer", "shape": "Box", "size": [0.9, 0.08, 0.02], "material": "Default",
                      "color": "#19E3D0", "castShadows": False}]}]},
            {"name": "Lid", "position": [0, 0.74, 0], "components": [
                {"type": "MeshRenderer", "shape": "Box", "size": [1.04, 0.08, 0.74], "material": "Default",
                 "color": "#FFD34D"}]},
        ],
    })
    write("HitSpark", {"name": "HitSpark", "components": [
        # Large enough to read across a street.
        {"type": "ParticleSystem", "effect": "Sparks", "scale": 2.2, "playOnAwake": True,
         "destroyOnFinish": True}]})
    write("BloodBurst", {"name": "BloodBurst", "components": [
        {"type": "ParticleSystem", "effect": "Blood", "scale": 1.6, "playOnAwake": True,
         "destroyOnFinish": True}]})

    return files


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
