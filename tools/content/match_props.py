#!/usr/bin/env python3
"""Writes the small match templates: the weapon crate "PickUpCrate", the bonus "Bonus" and the hit effects
(props: props.py)."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402
import weapons  # noqa: E402

GENERATOR = "tools/content/match_props.py"

# Crate items: every weapon of the player but the hand grenades, and the two armor pieces.
CRATE_WEAPONS = [w for w in weapons.WEAPONS if w[1] != "Grenade"]
VEST_PARTS = [
    {"shape": "Box", "size": [0.5, 0.55, 0.18], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#2F4F8F"},
    {"shape": "Box", "size": [0.14, 0.12, 0.2], "position": [-0.16, 0.3, 0], "rotation": [0, 0, 0], "tint": "#23395F"},
    {"shape": "Box", "size": [0.14, 0.12, 0.2], "position": [0.16, 0.3, 0], "rotation": [0, 0, 0], "tint": "#23395F"},
    {"shape": "Box", "size": [0.4, 0.06, 0.2], "position": [0, -0.1, 0], "rotation": [0, 0, 0], "tint": "#4DA6FF"}]
HELMET_PARTS = [
    {"shape": "Sphere", "size": [0.42, 0.32, 0.46], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#3E4A38"},
    {"shape": "Box", "size": [0.44, 0.04, 0.5], "position": [0, -0.08, 0.02], "rotation": [0, 0, 0],
     "tint": "#2A3326"}]


def scaled_parts(parts, k):
    return [dict(p, size=[round(c * k, 4) for c in p["size"]], position=[round(c * k, 4) for c in p["position"]])
            for p in parts]


def crate_item(name, parts, position, rotation):
    # The offer turns slowly above the open crate; the model keeps its own lie under the spin.
    return {"name": name, "active": False, "position": position,
            "components": [{"type": "RotateVisual", "speed": 45}],
            "children": [{"name": "Model", "rotation": rotation, "components": [
                {"type": "MeshRenderer", "shape": "Parts", "parts": parts, "material": "Default"}]}]}


def crate_items():
    items = []
    for w in CRATE_WEAPONS:
        # Lying across the open crate, barrel along its long side, centred on the crate.
        items.append(crate_item(w[0], weapons.MESHES[w[10]], [0, 0.82, 0], [0, 90, 0]))
    items.append(crate_item("Armor", VEST_PARTS, [0, 0.9, 0], [-70, 0, 0]))
    items.append(crate_item("Helmet", HELMET_PARTS, [0, 0.88, 0], [0, 0, 0]))
    return items


# The bonus kinds in BonusType order; each visual floats above a glowing pad in its own colour.
BONUS_VISUALS = [
    ("Hp", "NeonMagenta", [
        {"shape": "Box", "size": [0.8, 0.8, 0.8], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#FFFFFF"},
        {"shape": "Box", "size": [0.6, 0.18, 0.82], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#FF3A2E"},
        {"shape": "Box", "size": [0.18, 0.6, 0.82], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#FF3A2E"},
        {"shape": "Box", "size": [0.82, 0.18, 0.6], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#FF3A2E"},
        {"shape": "Box", "size": [0.82, 0.6, 0.18], "position": [0, 0, 0], "rotation": [0, 0, 0], "tint": "#FF3A2E"}]),
    ("M4A1", "NeonTeal", "rifle"),
    ("AK47", "NeonTeal", "sniper"),
    ("Shotgun", "NeonTeal", "shotgun"),
    ("RPG", "NeonTeal", "rpg"),
]


def bonus_template():
    visuals = []
    for name, glow, look in BONUS_VISUALS:
        # Weapons are drawn at two and a half times their size in bright gold, tilted, so that they read
        # across a street at dusk.
        if isinstance(look, list):
            parts, material = look, "Default"
        else:
            parts = [dict(p, tint="#FFFFFF") for p in scaled_parts(weapons.MESHES[look], 2.5)]
            material = "Gold"
        rotation = [0, 45, 0] if name == "Hp" else [0, 45, -20]
        visuals.append({"name": name, "active": False, "children": [
            # The spin sits above the tilt, so that a tilted gun turns about the upright axis.
            {"name": "Spin", "position": [0, 0.55, 0], "components": [{"type": "RotateVisual", "speed": 90}],
             "children": [{"name": "Model", "rotation": rotation, "components": [
                 {"type": "MeshRenderer", "shape": "Parts", "parts": parts, "material": material}]}]},
            {"name": "Pad", "position": [0, -0.72, 0], "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": [1.6, 0.08, 1.6], "material": glow,
                 "castShadows": False}]},
            {"name": "Beam", "position": [0, 0.55, 0], "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": [0.08, 2.6, 0.08], "material": glow,
                 "castShadows": False}]}]})
    return {
        "name": "Bonus",
        "components": [
            {"type": "NetworkView"},
            {"type": "SphereCollider", "radius": 1.0, "center": [0, 0.2, 0], "isTrigger": True},
            {"type": "Bonus", "visual_objects": [v["name"] for v in visuals]},
        ],
        "children": visuals,
    }


def generate():
    files = {}

    def write(name, t):
        files["templates/%s.json" % name] = t

    write("PickUpCrate", {
        "name": "PickUpCrate",
        "tag": "PickUp",
        "components": [
            {"type": "NetworkView"},
            {"type": "PickUpWeapon", "allPickups": [i["name"] for i in crate_items()], "lid": "Lid"},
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
            *crate_items(),
        ],
    })
    write("Bonus", bonus_template())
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
