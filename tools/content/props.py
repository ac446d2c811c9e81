#!/usr/bin/env python3
"""Writes the physics props of the spawn menu and the blast effect of the explosive ones."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402

GENERATOR = "tools/content/props.py"

# name, mesh, size, mass, colour, material, blast (None for a plain prop: chain_reaction, damage, radius)
PROPS = (
    ("Prop_Crate", "Box", [1.0, 1.0, 1.0], 25, "#B07A42", "Crate Wood", None),
    ("Prop_Barrel", "Cylinder", [0.8, 1.1, 0.8], 30, "#E8A317", "Hazard", (False, 120, 6)),
    # Gas tanks set each other off, so a row of them goes up in steps.
    ("Prop_GasTank", "Cylinder", [0.6, 1.5, 0.6], 20, "#D7263D", "Metal", (True, 150, 7)),
    ("Prop_Cone", "Cone", [0.6, 0.9, 0.6], 4, "#FF7A1A", "Default", None),
    ("Prop_Ramp", "Box", [3.0, 0.3, 5.0], 120, "#5A6070", "Metal", None),
    ("Prop_Wall", "Box", [4.0, 2.5, 0.4], 200, "#8C929C", "Concrete", None),
    ("Prop_Ball", "Sphere", [1.2, 1.2, 1.2], 10, "#19E3D0", "Default", None),
)

EFFECT = "PropExplosion"


def collider_for(shape, size):
    if shape == "Sphere":
        return {"type": "SphereCollider", "radius": size[0] / 2}
    return {"type": "BoxCollider", "size": size}


def prop_component(blast):
    if blast is None:
        return {"type": "Prop", "prop_type": "Default"}
    chain, damage, radius = blast
    return {"type": "Prop", "prop_type": "Explode",
            "explode_setup": {"chain_reaction": chain, "damage": damage, "radius": radius,
                              "explosion_particle": EFFECT}}


def prop(name, shape, size, mass, color, material, blast):
    renderer = {"type": "MeshRenderer", "shape": shape, "size": size, "material": material, "color": color}
    collider = collider_for(shape, size)
    t = {"name": name, "tag": "Prop", "components": [
        {"type": "NetworkView"},
        {"type": "NetworkTransform"},
        {"type": "Rigidbody", "mass": mass},
        prop_component(blast),
        renderer,
        collider]}
    if name == "Prop_Ramp":
        # Spawned props stand upright, so the slope sits on a tilted child; the blast and the sensors read
        # the tag of the collider's own entity.
        t["components"] = t["components"][:4]
        t["children"] = [{"name": "Slab", "tag": "Prop", "position": [0, 0.55, 0], "rotation": [-12, 0, 0],
                          "components": [renderer, collider]}]
    if blast is not None:
        # A hazard band reads as "this one explodes" from across a street.
        t["children"] = [{"name": "Band", "components": [
            {"type": "MeshRenderer", "shape": "Cylinder", "size": [size[0] * 1.04, 0.16, size[2] * 1.04],
             "material": "Default", "color": "#1A1A1A", "castShadows": False}]}]
    return t


def generate():
    files = {}
    for row in PROPS:
        files["templates/%s.json" % row[0]] = prop(*row)
    files["templates/%s.json" % EFFECT] = {"name": EFFECT, "components": [
        {"type": "ParticleSystem", "effect": "Explosion", "scale": 2.4, "playOnAwake": True},
        {"type": "SoundSource", "clip": "Explosion", "playOnAwake": True, "minDistance": 4, "maxDistance": 150},
        {"type": "DestroyTime", "time": 3}]}
    return files


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
