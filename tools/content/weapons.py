#!/usr/bin/env python3
"""Writes one template per weapon to content/templates/ (named as the weapon: "Revolver", "Grenade Launcher",
...): its look, assembled from boxes and cylinders, and its tuning. The characters nest these templates under
their weapon holder and point each weapon at the player's network view.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402

GENERATOR = "tools/content/weapons.py"

# name, kind, clip, reserve, attack rate, reload rate, damage, spread, motion types (dir, base, attack, reload),
# fire sound, mesh parts
WEAPONS = [
    ("Revolver", "Rifle", 6, 36, 0.45, 1.4, 34, 0.012, (0, 0, 0, 0), "Revolver", "pistol"),
    ("Blaster", "Blaster", 8, 32, 0.55, 1.3, 0, 0.0, (0, 0, 0, 0), "Blaster", "Blaster"),
    ("Carbine", "Rifle", 30, 120, 0.12, 1.7, 17, 0.018, (1, 1, 1, 1), "Carbine", "rifle"),
    ("Sniper", "Rifle", 5, 20, 1.25, 2.3, 95, 0.0, (1, 1, 1, 1), "Sniper", "sniper"),
    ("Shotgun", "Shootgun", 8, 32, 0.85, 2.1, 15, 0.06, (1, 1, 1, 1), "Shotgun", "shotgun"),
    ("RPG", "RPG", 1, 6, 1.6, 2.6, 0, 0.0, (2, 2, 2, 2), "Rocket", "rpg"),
    ("Grenade Launcher", "GrenadeLauncher", 6, 18, 0.9, 2.4, 0, 0.0, (2, 2, 2, 2), "Rocket", "launcher"),
    ("Plasma Thrower", "FlameThrower", 60, 180, 0.1, 2.0, 7, 0.03, (2, 2, 2, 2), "Plasma", "thrower"),
    ("Flame Thrower", "FlameThrower", 80, 160, 0.08, 2.4, 5, 0.04, (2, 2, 2, 2), "Flame", "thrower"),
    ("Grenades", "Grenade", 3, 0, 1.5, 1.0, 0, 0.0, (0, 0, 3, 0), "Wind", "grenade"),
]
NAMES = [w[0] for w in WEAPONS]


def part(shape, size, pos, rot=(0, 0, 0), tint="#FFFFFF"):
    return {"shape": shape, "size": list(size), "position": list(pos), "rotation": list(rot), "tint": tint}


MESHES = {
    "pistol": [part("Box", (0.05, 0.09, 0.22), (0, 0, 0.08), tint="#6C7380"),
               part("Cylinder", (0.05, 0.16, 0.05), (0, 0.03, 0.2), (90, 0, 0), "#3A3F48"),
               part("Box", (0.045, 0.12, 0.06), (0, -0.08, 0.0), (15, 0, 0), "#2A2D33")],
    "Blaster": [part("Box", (0.07, 0.1, 0.26), (0, 0, 0.1), tint="#2A2D33"),
                part("Cylinder", (0.08, 0.12, 0.08), (0, 0.02, 0.26), (90, 0, 0), "#FF3FB4"),
                part("Box", (0.05, 0.12, 0.06), (0, -0.09, 0.0), (15, 0, 0), "#1AA39A")],
    "rifle": [part("Box", (0.07, 0.11, 0.55), (0, 0, 0.2), tint="#3A3F48"),
              part("Cylinder", (0.035, 0.35, 0.035), (0, 0.02, 0.62), (90, 0, 0), "#22252B"),
              part("Box", (0.05, 0.16, 0.07), (0, -0.12, 0.22), (10, 0, 0), "#22252B"),
              part("Box", (0.06, 0.1, 0.18), (0, -0.02, -0.14), tint="#1AA39A")],
    "sniper": [part("Box", (0.06, 0.1, 0.8), (0, 0, 0.3), tint="#2F3A2E"),
               part("Cylinder", (0.03, 0.5, 0.03), (0, 0.02, 0.95), (90, 0, 0), "#1C1F24"),
               part("Cylinder", (0.06, 0.28, 0.06), (0, 0.1, 0.3), (90, 0, 0), "#101215"),
               part("Box", (0.06, 0.12, 0.22), (0, -0.03, -0.2), tint="#2F3A2E")],
    "shotgun": [part("Box", (0.08, 0.1, 0.5), (0, 0, 0.18), tint="#5A3B28"),
                part("Cylinder", (0.06, 0.45, 0.06), (0, 0.04, 0.55), (90, 0, 0), "#2A2D33"),
                part("Box", (0.07, 0.07, 0.2), (0, -0.05, 0.5), tint="#2A2D33")],
    "rpg": [part("Cylinder", (0.14, 1.0, 0.14), (0, 0.05, 0.25), (90, 0, 0), "#4B5A3A"),
            part("Cone", (0.18, 0.18, 0.18), (0, 0.05, 0.82), (90, 0, 0), "#B03A2E"),
            part("Box", (0.05, 0.15, 0.07), (0, -0.1, 0.1), tint="#22252B")],
    "launcher": [part("Cylinder", (0.16, 0.5, 0.16), (0, 0.03, 0.25), (90, 0, 0), "#3A3F48"),
                 part("Cylinder", (0.2, 0.16, 0.2), (0, 0.03, 0.1), (0, 0, 90), "#E0C050"),
                 part("Box", (0.05, 0.15, 0.07), (0, -0.1, 0.05), tint="#22252B")],
    "thrower": [part("Cylinder", (0.12, 0.6, 0.12), (0, 0.02, 0.3), (90, 0, 0), "#8A3A20"),
                part("Cylinder", (0.05, 0.25, 0.05), (0, 0.02, 0.7), (90, 0, 0), "#22252B"),
                part("Sphere", (0.16, 0.16, 0.16), (0, -0.1, 0.05), tint="#E0C050")],
    "grenade": [part("Sphere", (0.1, 0.12, 0.1), (0, 0, 0.02), tint="#4B5A3A"),
                part("Box", (0.03, 0.04, 0.06), (0, 0.07, 0.02), tint="#A0A6B0")],
}


def weapon(w):
    name, kind, clip, reserve, rate, reload, damage, spread, motion, sound, meshname = w
    # "owner_view" is the holder's to set: it names the player's view, outside this template.
    return {
        "name": name,
        "components": [
            {"type": "MeshRenderer", "shape": "Parts", "parts": MESHES[meshname], "material": "Sci-Fi Rifle"},
            {"component": "Weapon", "type": kind, "HAS_AMMO": reserve, "CLIP_SIZE": clip, "AMMO_IN_CLIP": clip,
             "MOTION_TYPE_MOVEMENT_DIRECTIONAL": motion[0], "MOTION_TYPE_MOVEMENT_BASE": motion[1],
             "MOTION_TYPE_ATTACK": motion[2], "MOTION_TYPE_RELOAD": motion[3], "ATTACK_RATE": rate,
             "RELOAD_RATE": reload, "damage": damage, "random": spread, "fire_sound": sound},
            {"type": "ApplyCamoInGame"},
        ],
    }


def generate():
    return {"templates/%s.json" % w[0]: weapon(w) for w in WEAPONS}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
