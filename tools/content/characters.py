#!/usr/bin/env python3
"""Writes the player templates MyPlayer<Character> (and "MyPlayer", the default character) to
content/templates/: a character assembled from primitives with the parts the pose driver moves, a camera
rig, a name tag, a helmet and every weapon of the game as a hidden child with its tuning.
"""
import json
import os

HERE = os.path.dirname(__file__)
TEMPLATES = os.path.join(HERE, "..", "..", "content", "templates")

CHARACTERS = {
    # name: (jacket, trousers, skin, accent, helmet)
    "ScavGirl": ("#1AA39A", "#2B2F3A", "#E8B796", "#FF3FB4", "#3A4050"),
    "Trooper": ("#5E6B4A", "#3B4232", "#C89B7B", "#E0C050", "#4A5540"),
    "Droid": ("#B8C0CC", "#596070", "#D0D6E0", "#FF8A1E", "#707888"),
}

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


def part(shape, size, pos, rot=(0, 0, 0), tint="#FFFFFF"):
    return {"shape": shape, "size": list(size), "position": list(pos), "rotation": list(rot), "tint": tint}


WEAPON_MESHES = {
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


def v(x, y, z):
    return [x, y, z]


def mesh(shape, size, color, material="Default", shadows=True):
    c = {"type": "MeshRenderer", "shape": shape, "size": list(size), "material": material, "color": color}
    if not shadows:
        c["castShadows"] = False
    return c


def weapon_entity(w):
    name, kind, clip, reserve, rate, reload, damage, spread, motion, sound, meshname = w
    return {
        "name": name,
        "active": False,
        "components": [
            {"type": "MeshRenderer", "shape": "Parts", "parts": WEAPON_MESHES[meshname], "material": "Sci-Fi Rifle"},
            {"component": "Weapon", "type": kind, "HAS_AMMO": reserve, "CLIP_SIZE": clip, "AMMO_IN_CLIP": clip,
             "MOTION_TYPE_MOVEMENT_DIRECTIONAL": motion[0], "MOTION_TYPE_MOVEMENT_BASE": motion[1],
             "MOTION_TYPE_ATTACK": motion[2], "MOTION_TYPE_RELOAD": motion[3], "ATTACK_RATE": rate,
             "RELOAD_RATE": reload, "damage": damage, "random": spread, "owner_view": "#NetworkView",
             "fire_sound": sound},
        ],
    }


def animator():
    params = [("Damaged", "Trigger"), ("death", "Bool"), ("aiming", "Bool"), ("crouching", "Bool"),
              ("attack", "Bool"), ("reload", "Bool"), ("throw", "Bool"), ("h", "Float"), ("v", "Float"),
              ("bSpeed", "Float"), ("MType_Move", "Float"), ("MType_Attack", "Float"), ("MType_Reload", "Float")]
    cond = lambda p, mode: {"parameter": p, "mode": mode}

    def toggle_layer(name, bool_param, on_state, length=0.4):
        return {"name": name, "defaultState": "Empty",
                "states": [{"name": "Empty", "loop": True}, {"name": on_state, "length": length, "loop": True}],
                "transitions": [{"from": "Empty", "to": on_state, "conditions": [cond(bool_param, "If")]},
                                {"from": on_state, "to": "Empty", "conditions": [cond(bool_param, "IfNot")]}]}

    layers = [
        {"name": "Base", "defaultState": "Locomotion",
         "states": [{"name": "Locomotion", "loop": True}, {"name": "Death", "length": 0.6}],
         "transitions": [{"from": "Locomotion", "to": "Death", "conditions": [cond("death", "If")]}]},
        toggle_layer("Crouch", "crouching", "Crouch"),
        toggle_layer("Aim", "aiming", "Aim"),
        toggle_layer("Attack", "attack", "Attack", 0.2),
        {"name": "Damage", "defaultState": "Empty",
         "states": [{"name": "Empty", "loop": True}, {"name": "Hit", "length": 0.25}],
         "transitions": [{"from": "Empty", "to": "Hit", "conditions": [cond("Damaged", "If")]},
                         {"from": "Hit", "to": "Empty", "hasExitTime": True, "exitTime": 1.0}]},
        {"name": "Throw", "defaultState": "Empty",
         "states": [{"name": "Empty", "loop": True}, {"name": "Throw", "length": 1.2}],
         # Leaves when the throw ends, so a held throw flag does not start the state again.
         "transitions": [{"from": "Empty", "to": "Throw", "conditions": [cond("throw", "If")]},
                         {"from": "Throw", "to": "Empty", "conditions": [cond("throw", "IfNot")]}]},
    ]
    return {"type": "Animator", "controller": {
        "parameters": [{"name": n, "type": t} for n, t in params], "layers": layers}}


def character(name, colors):
    jacket, trousers, skin, accent, helmet = colors
    arm = lambda side, x: {
        "name": side + "Arm", "position": v(x, 1.42, 0),
        "components": [mesh("Capsule", (0.14, 0.62, 0.14), jacket)],
        "children": [{"name": "Hand", "position": v(0, -0.34, 0.04),
                      "components": [mesh("Sphere", (0.1, 0.1, 0.1), skin)]}]}
    right_arm = arm("Right", 0.3)
    # The weapon holder sits at the right hand and points forward; weapons hang under it.
    right_arm["children"].append({"name": "WeaponHolder", "position": v(0, -0.32, 0.1),
                                  "children": [weapon_entity(w) for w in WEAPONS] + [
                                      {"name": "FlameThrowerFlame", "active": False, "position": v(0, 0, 0.9),
                                       "components": [{"type": "ParticleSystem", "effect": "Flame"}]},
                                      {"name": "PlasmaThrowerFlame", "active": False, "position": v(0, 0, 0.9),
                                       "components": [{"type": "ParticleSystem", "effect": "Flame",
                                                       "scale": 0.8}]},
                                      {"name": "MuzzlePoint", "position": v(0, 0.05, 0.9)}]})
    leg = lambda side, x: {
        "name": side + "Leg", "position": v(x, 0.9, 0),
        "components": [mesh("Capsule", (0.17, 0.9, 0.17), trousers)],
        "children": [{"name": "Foot", "position": v(0, -0.44, 0.07),
                      "components": [mesh("Box", (0.16, 0.08, 0.26), "#1C1F24")]}]}
    model = {
        "name": "Model",
        "children": [
            {"name": "Torso", "position": v(0, 1.25, 0),
             "components": [mesh("Box", (0.46, 0.6, 0.26), jacket)],
             "children": [
                 {"name": "Belt", "position": v(0, -0.3, 0), "components": [mesh("Box", (0.48, 0.08, 0.28), accent)]},
                 {"name": "Head", "position": v(0, 0.5, 0),
                  "components": [mesh("Sphere", (0.3, 0.32, 0.3), skin)],
                  "children": [
                      {"name": "Visor", "position": v(0, 0.03, 0.13),
                       "components": [mesh("Box", (0.24, 0.07, 0.06), accent, shadows=False)]},
                      {"name": "Helmet", "active": False, "position": v(0, 0.08, 0),
                       "components": [mesh("Sphere", (0.36, 0.26, 0.36), helmet)]}]}]},
            arm("Left", -0.3), right_arm, leg("Left", -0.12), leg("Right", 0.12),
        ]}
    weapon_paths = ["Model/RightArm/WeaponHolder/%s#Weapon" % w[0] for w in WEAPONS]
    return {
        "name": "MyPlayer" + name,
        "tag": "Player",
        "layer": 9,
        "components": [
            {"type": "NetworkView"},
            {"type": "NetworkTransform"},
            {"type": "NetworkAnimator"},
            {"type": "Rigidbody", "mass": 70, "freezeRotationX": True, "freezeRotationY": True,
             "freezeRotationZ": True},
            {"type": "CapsuleCollider", "height": 1.8, "radius": 0.32, "center": [0, 0.9, 0]},
            {"type": "SoundSource", "volume": 1, "minDistance": 2, "maxDistance": 80},
            animator(),
            {"type": "PoseDriver"},
            {"type": "PlayerManager", "helmet": "Model/Torso/Head/Helmet", "current_hp": 100, "current_armor": 0,
             "camera": "CameraRig", "look_camera": "CameraRig/Main Camera", "death_audio": "Death",
             "nick_name": "NameTag", "weapon_manager": "#WeaponManager"},
            {"type": "WeaponManager", "allWeapons": weapon_paths,
             "PlasmaThrowerFlame": "Model/RightArm/WeaponHolder/PlasmaThrowerFlame",
             "FlameThrowerFlame": "Model/RightArm/WeaponHolder/FlameThrowerFlame",
             "hit_particle": "HitSpark", "blood_particle": "BloodBurst",
             "rpg_point": "Model/RightArm/WeaponHolder/MuzzlePoint",
             "grenadelauncher_point": "Model/RightArm/WeaponHolder/MuzzlePoint",
             "blaster_point": "Model/RightArm/WeaponHolder/MuzzlePoint",
             "grenade_point": "Model/RightArm/Hand"},
        ],
        "children": [
            model,
            {"name": "NameTag", "active": False, "position": v(0, 2.15, 0),
             "components": [{"type": "WorldText", "text": "", "size": 0.3}]},
            {"name": "CameraRig", "active": False, "position": v(0.55, 1.75, -2.9), "rotation": v(8, 0, 0),
             "children": [{"name": "Main Camera", "tag": "MainCamera",
                           "components": [{"type": "Camera", "fieldOfView": 60}]}]},
        ],
    }


def main():
    for name, colors in CHARACTERS.items():
        t = character(name, colors)
        with open(os.path.join(TEMPLATES, t["name"] + ".json"), "w") as f:
            json.dump(t, f, indent=1)
            f.write("\n")
    # "MyPlayer" alone is the default character.
    t = character("ScavGirl", CHARACTERS["ScavGirl"])
    t["name"] = "MyPlayer"
    with open(os.path.join(TEMPLATES, "MyPlayer.json"), "w") as f:
        json.dump(t, f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
