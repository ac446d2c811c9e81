#!/usr/bin/env python3
"""Writes one template per weapon to content/templates/ (named as the weapon: "Revolver", "Grenade Launcher",
...): its look, assembled from boxes, cylinders and cones into an outline of its own, and its tuning. The characters nest these templates under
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
    # A thrower's flame goes out for the last 0.05 s of each attack: its cycle is long enough to read as a jet.
    ("Plasma Thrower", "FlameThrower", 60, 180, 0.25, 2.0, 15, 0.03, (2, 2, 2, 2), "Plasma", "plasma"),
    ("Flame Thrower", "FlameThrower", 80, 160, 0.2, 2.4, 11, 0.04, (2, 2, 2, 2), "Flame", "flamer"),
    ("Grenades", "Grenade", 3, 0, 1.5, 1.0, 0, 0.0, (0, 0, 3, 0), "Wind", "grenade"),
]
NAMES = [w[0] for w in WEAPONS]
THROWER_MUZZLE = (0, 0.027, 1.1205)  # MUZZLES of both throwers at LOOK_SCALE: where the flames burn


# Weapons are drawn a little larger than life so they read in a third-person view.
LOOK_SCALE = 1.35


def scaled(xyz):
    return [round(c * LOOK_SCALE, 4) for c in xyz]


def part(shape, size, pos, rot=(0, 0, 0), tint="#FFFFFF"):
    return {"shape": shape, "size": scaled(size), "position": scaled(pos), "rotation": list(rot), "tint": tint}


DARK, STEEL, WOOD, GRIP = "#22252B", "#4A505A", "#6B4A32", "#1C1F24"
X = (90, 0, 0)  # a cylinder or cone laid along the barrel, its tip forward
BACK = (-90, 0, 0)  # the same, its tip backward
SIDE = (0, 0, 90)  # across the weapon


def grip(z=0.0, tint=GRIP):
    return part("Box", (0.04, 0.11, 0.05), (0, -0.09, z), (20, 0, 0), tint)


# Each weapon has its own outline at a glance: the revolver's drum, the blaster's rings, the carbine's curved
# magazine and stock, the sniper's scope and bipod, the shotgun's pump, the RPG's warhead, the launcher's
# drum, the flame thrower's tank and nozzle, the plasma thrower's coils and bell.
MESHES = {
    "pistol": [part("Box", (0.04, 0.07, 0.16), (0, 0.01, 0.06), tint="#6C7380"),
               part("Cylinder", (0.07, 0.065, 0.07), (0, 0.015, 0.07), X, "#3A3F48"),
               part("Cylinder", (0.03, 0.18, 0.03), (0, 0.03, 0.2), X, "#3A3F48"),
               part("Box", (0.012, 0.014, 0.18), (0, 0.05, 0.2), tint="#6C7380"),
               part("Box", (0.015, 0.03, 0.02), (0, 0.055, -0.01), (-20, 0, 0), DARK),
               part("Box", (0.01, 0.035, 0.05), (0, -0.03, 0.04), tint=DARK),
               part("Box", (0.045, 0.12, 0.055), (0, -0.07, -0.02), (15, 0, 0), WOOD)],
    "Blaster": [part("Box", (0.07, 0.09, 0.22), (0, 0, 0.08), tint="#2A2D33"),
                part("Cylinder", (0.04, 0.16, 0.04), (0, 0.02, 0.25), X, "#1AA39A"),
                part("Cylinder", (0.095, 0.025, 0.095), (0, 0.02, 0.22), X, "#FF3FB4"),
                part("Cylinder", (0.085, 0.025, 0.085), (0, 0.02, 0.27), X, "#FF3FB4"),
                part("Cylinder", (0.075, 0.025, 0.075), (0, 0.02, 0.32), X, "#FF3FB4"),
                part("Box", (0.015, 0.05, 0.16), (0, 0.07, 0.05), tint="#1AA39A"),
                part("Cylinder", (0.045, 0.1, 0.045), (0, 0.0, -0.05), SIDE, "#FF3FB4"),
                part("Box", (0.05, 0.12, 0.06), (0, -0.09, 0.0), (15, 0, 0), "#1AA39A")],
    "rifle": [part("Box", (0.06, 0.1, 0.36), (0, 0, 0.12), tint="#3A3F48"),
              part("Box", (0.065, 0.08, 0.22), (0, 0.005, 0.39), tint="#2A2D33"),
              part("Cylinder", (0.03, 0.31, 0.03), (0, 0.02, 0.645), X, DARK),
              part("Cylinder", (0.042, 0.05, 0.042), (0, 0.02, 0.775), X, GRIP),
              part("Box", (0.045, 0.18, 0.07), (0, -0.13, 0.2), (15, 0, 0), DARK),
              grip(0.02),
              part("Box", (0.05, 0.09, 0.2), (0, -0.02, -0.15), tint="#1AA39A"),
              part("Box", (0.055, 0.14, 0.03), (0, -0.035, -0.26), tint=GRIP),
              part("Box", (0.02, 0.045, 0.1), (0, 0.07, 0.1), tint=DARK),
              part("Box", (0.01, 0.05, 0.012), (0, 0.06, 0.47), tint=DARK)],
    "sniper": [part("Box", (0.06, 0.09, 0.4), (0, 0, 0.15), tint="#2F3A2E"),
               part("Cylinder", (0.028, 0.72, 0.028), (0, 0.02, 0.85), X, GRIP),
               part("Cylinder", (0.046, 0.06, 0.046), (0, 0.02, 1.18), X, DARK),
               part("Cylinder", (0.05, 0.3, 0.05), (0, 0.11, 0.18), X, "#101215"),
               part("Cylinder", (0.068, 0.06, 0.068), (0, 0.11, 0.04), X, "#101215"),
               part("Cylinder", (0.072, 0.07, 0.072), (0, 0.11, 0.34), X, "#101215"),
               part("Box", (0.02, 0.05, 0.025), (0, 0.06, 0.1), tint=DARK),
               part("Box", (0.02, 0.05, 0.025), (0, 0.06, 0.26), tint=DARK),
               part("Box", (0.012, 0.22, 0.012), (-0.035, -0.09, 0.62), (0, 0, -15), DARK),
               part("Box", (0.012, 0.22, 0.012), (0.035, -0.09, 0.62), (0, 0, 15), DARK),
               part("Box", (0.04, 0.08, 0.07), (0, -0.08, 0.13), tint=DARK),
               grip(0.0),
               part("Box", (0.05, 0.12, 0.3), (0, -0.03, -0.18), tint="#2F3A2E"),
               part("Box", (0.05, 0.035, 0.14), (0, 0.045, -0.17), tint="#3E4A3C")],
    "shotgun": [part("Box", (0.07, 0.1, 0.22), (0, 0, 0.08), tint="#3A3F48"),
                part("Cylinder", (0.045, 0.6, 0.045), (0, 0.04, 0.48), X, DARK),
                part("Cylinder", (0.04, 0.45, 0.04), (0, -0.012, 0.42), X, STEEL),
                part("Cylinder", (0.07, 0.16, 0.07), (0, -0.012, 0.44), X, WOOD),
                part("Box", (0.06, 0.1, 0.3), (0, -0.045, -0.18), (8, 0, 0), WOOD),
                grip(0.0, WOOD),
                part("Box", (0.01, 0.02, 0.012), (0, 0.07, 0.76), tint=STEEL)],
    "rpg": [part("Cylinder", (0.12, 0.9, 0.12), (0, 0.05, 0.2), X, "#4B5A3A"),
            part("Cone", (0.19, 0.14, 0.19), (0, 0.05, -0.3), X, "#3A4530"),
            part("Cylinder", (0.1, 0.1, 0.1), (0, 0.05, 0.7), X, "#6B7A50"),
            part("Cone", (0.15, 0.24, 0.15), (0, 0.05, 0.87), X, "#B03A2E"),
            part("Box", (0.03, 0.08, 0.06), (-0.085, 0.12, 0.22), tint=DARK),
            part("Box", (0.05, 0.15, 0.07), (0, -0.1, 0.08), (15, 0, 0), GRIP),
            part("Box", (0.04, 0.12, 0.05), (0, -0.08, 0.34), tint=GRIP)],
    "launcher": [part("Cylinder", (0.2, 0.16, 0.2), (0, 0.03, 0.15), X, "#E0C050"),
                 part("Cylinder", (0.08, 0.32, 0.08), (0, 0.05, 0.36), X, "#3A3F48"),
                 part("Box", (0.03, 0.02, 0.42), (0, 0.145, 0.24), tint=DARK),
                 part("Box", (0.035, 0.03, 0.26), (0, 0.02, -0.13), tint=DARK),
                 part("Box", (0.04, 0.13, 0.03), (0, -0.02, -0.25), tint=DARK),
                 grip(0.02),
                 part("Box", (0.035, 0.1, 0.04), (0, -0.07, 0.34), tint=GRIP)],
    "flamer": [part("Cylinder", (0.1, 0.42, 0.1), (0, 0.02, 0.3), X, "#8A3A20"),
               part("Cylinder", (0.05, 0.2, 0.05), (0, 0.02, 0.62), X, DARK),
               part("Cylinder", (0.085, 0.06, 0.085), (0, 0.02, 0.8), X, STEEL),
               part("Capsule", (0.11, 0.34, 0.11), (0, -0.1, 0.26), X, "#E0C050"),
               part("Cylinder", (0.02, 0.12, 0.02), (0, -0.05, 0.46), (30, 0, 0), DARK),
               grip(0.05),
               part("Box", (0.035, 0.1, 0.04), (0, 0.1, 0.38), tint=GRIP)],
    "plasma": [part("Cylinder", (0.13, 0.56, 0.13), (0, 0.02, 0.32), X, "#3B2E5A"),
               part("Cylinder", (0.17, 0.03, 0.17), (0, 0.02, 0.2), X, "#1AA39A"),
               part("Cylinder", (0.17, 0.03, 0.17), (0, 0.02, 0.32), X, "#1AA39A"),
               part("Cylinder", (0.17, 0.03, 0.17), (0, 0.02, 0.44), X, "#1AA39A"),
               part("Cone", (0.16, 0.2, 0.16), (0, 0.02, 0.71), BACK, "#5A4A8A"),
               part("Sphere", (0.12, 0.12, 0.12), (0, 0.13, 0.14), tint="#1AA39A"),
               grip(0.05)],
    "grenade": [part("Sphere", (0.1, 0.12, 0.1), (0, 0, 0.02), tint="#4B5A3A"),
                part("Cylinder", (0.035, 0.03, 0.035), (0, 0.065, 0.02), tint="#A0A6B0"),
                part("Box", (0.02, 0.09, 0.015), (0, 0.03, -0.035), (-10, 0, 0), "#A0A6B0"),
                part("Cylinder", (0.04, 0.008, 0.04), (0.03, 0.08, 0.02), SIDE, "#A0A6B0")],
}


# Where shots leave each look: the tip of its barrel (x, y, z in the weapon's axes, z along the barrel).
MUZZLES = {
    "pistol": (0, 0.03, 0.29), "Blaster": (0, 0.02, 0.33), "rifle": (0, 0.02, 0.8), "sniper": (0, 0.02, 1.21),
    "shotgun": (0, 0.04, 0.78), "rpg": (0, 0.05, 0.92), "launcher": (0, 0.05, 0.52), "flamer": (0, 0.02, 0.83),
    "plasma": (0, 0.02, 0.83),
    "grenade": (0, 0, 0.08),
}


def default_material(name):
    # What a weapon wears without a camo: the thrower has its own finish.
    return "Sci-Fi Rifle" if name == "Flame Thrower" else "Default"


def weapon(w):
    name, kind, clip, reserve, rate, reload, damage, spread, motion, sound, meshname = w
    # "owner_view" is the holder's to set: it names the player's view, outside this template.
    return {
        "name": name,
        "children": [{"name": "Muzzle", "position": scaled(MUZZLES[meshname])}],
        "components": [
            {"type": "MeshRenderer", "shape": "Parts", "parts": MESHES[meshname],
             "material": default_material(name)},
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
