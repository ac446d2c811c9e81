#!/usr/bin/env python3
"""Writes the small match templates: the weapon crate "PickUpCrate" and the hit effects."""
import json
import os

TEMPLATES = os.path.join(os.path.dirname(__file__), "..", "..", "content", "templates")


def write(name, t):
    with open(os.path.join(TEMPLATES, name + ".json"), "w") as f:
        json.dump(t, f, indent=1)
        f.write("\n")


def main():
    write("PickUpCrate", {
        "name": "PickUpCrate",
        "tag": "PickUp",
        "components": [
            {"type": "NetworkView"},
            # The walk-in volume around the crate.
            {"type": "BoxCollider", "size": [1.8, 1.6, 1.8], "center": [0, 0.8, 0], "isTrigger": True},
        ],
        "children": [
            {"name": "Body", "tag": "PickUp", "position": [0, 0.35, 0], "components": [
                {"type": "MeshRenderer", "shape": "Box", "size": [1.0, 0.7, 0.7], "material": "Default",
                 "color": "#3C4A5A"},
                {"type": "BoxCollider", "size": [1.0, 0.7, 0.7]}],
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
        {"type": "ParticleSystem", "effect": "Sparks", "playOnAwake": True, "destroyOnFinish": True}]})
    write("BloodBurst", {"name": "BloodBurst", "components": [
        {"type": "ParticleSystem", "effect": "Blood", "playOnAwake": True, "destroyOnFinish": True}]})


if __name__ == "__main__":
    main()
