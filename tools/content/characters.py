#!/usr/bin/env python3
"""Writes the player templates MyPlayer<Character> (and "MyPlayer", the default character) to
content/templates/: a character drawn by its skinned model (models.py) over the bone entities the pose
driver moves, a camera rig, a name tag, a helmet and every weapon of the game (the templates of weapons.py)
as a hidden child.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402
import models  # noqa: E402
import weapons  # noqa: E402

GENERATOR = "tools/content/characters.py"

# The three characters; how each looks is its model's (models.py).
CHARACTERS = list(models.NAMES)


def v(x, y, z):
    return [x, y, z]


def mesh(shape, size, color, material="Default", shadows=True):
    c = {"type": "MeshRenderer", "shape": shape, "size": list(size), "material": material, "color": color}
    if not shadows:
        c["castShadows"] = False
    return c


def held_weapon(name):
    # A weapon template, hidden until selected, whose Weapon answers to this player's network view.
    return {"template": name, "active": False, "overrides": {"#Weapon": {"owner_view": "#NetworkView"}}}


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
         "states": [{"name": "Empty", "loop": True}, {"name": "Throw", "length": 2.0}],
         # Leaves when the throw ends, so a held throw flag does not start the state again.
         "transitions": [{"from": "Empty", "to": "Throw", "conditions": [cond("throw", "If")]},
                         {"from": "Throw", "to": "Empty", "conditions": [cond("throw", "IfNot")]}]},
    ]
    return {"type": "Animator", "controller": {
        "parameters": [{"name": n, "type": t} for n, t in params], "layers": layers}}


RIG = "Free Look Camera Rig"
# The bones bent by the look angle, hip to head: each takes its share, so the head ends at the full angle.
UPPER_BODY = ["Model/Torso", "Model/Torso/Head"]


def camera_rig():
    # Follows the player in the physics step; the camera sits over the right shoulder, its distance behind
    # the pivot pulled in while aiming.
    return {"name": RIG, "active": False,
            "components": [{"type": "FreeLookCam", "target": ".", "moveSpeed": 8, "turnSpeed": 1.5,
                            "turnSmoothing": 0.1, "z": "#PlayerMyController"}],
            "children": [{"name": "Pivot", "position": v(0, 1.75, 0),
                          "children": [{"name": "Main Camera", "tag": "MainCamera", "position": v(0.6, 0.15, -3.4),
                                        "components": [{"type": "Camera", "fieldOfView": 60},
                                                       {"type": "CameraOrbitMy",
                                                        "camera_PositionOffset_normal": 3.4,
                                                        "camera_PositionOffset_aiming": 2.2,
                                                        "speed_offsetChange": 15}]}]}]}


def character(name):
    # The body is one skinned model (models.py); the entities below are its bones, which the pose driver
    # moves, placed where the model's joints rest.
    bone = lambda joint: list(models.BONE_AT[joint])
    rel = lambda joint: [a - b for a, b in zip(models.BONE_AT[joint], models.BONE_AT[models.PARENT[joint]])]
    arm = lambda side: {
        "name": side + "Arm", "position": bone(side + "Arm"),
        "children": [{"name": "Hand", "position": v(0, -models.HAND_DROP, 0.04)}]}
    right_arm = arm("Right")
    # Grenades leave well in front of the hand: a grenade goes off at its first touch, the thrower included.
    right_arm["children"][0]["children"] = [{"name": "GrenadeRelease", "position": v(0, 0, 0.6)}]
    # The weapon holder sits at the right hand and points forward; weapons hang under it.
    right_arm["children"].append({"name": "WeaponHolder", "position": v(0, -models.HAND_DROP + 0.02, 0.1),
                                  "children": [held_weapon(w) for w in weapons.NAMES] + [
                                      {"name": "FlameThrowerFlame", "active": False,
                                       "position": list(weapons.THROWER_MUZZLE),
                                       "components": [{"type": "ParticleSystem", "effect": "Flame"}]},
                                      {"name": "PlasmaThrowerFlame", "active": False,
                                       "position": list(weapons.THROWER_MUZZLE),
                                       "components": [{"type": "ParticleSystem", "effect": "Flame",
                                                       "scale": 0.8}]}]})
    leg = lambda side: {"name": side + "Leg", "position": bone(side + "Leg")}
    model = {
        "name": "Model",
        "components": [{"type": "ModelRenderer", "model": "models/%s.glb" % name}],
        "children": [
            {"name": "Torso", "position": bone("Torso"),
             "children": [
                 {"name": "Head", "position": rel("Head"),
                  # Drawn by the model's "Helmet" node while this entity is active.
                  "children": [{"name": "Helmet", "active": False, "position": list(models.HELMET_AT)}]},
                 # The model's chest band: the team matches switch it on and tint it.
                 {"name": "TeamBand", "active": False}]},
            arm("Left"), right_arm, leg("Left"), leg("Right"),
        ]}
    weapon_paths = ["Model/RightArm/WeaponHolder/%s#Weapon" % w for w in weapons.NAMES]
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
            # Frictionless: the controller alone brakes and drives the body on the ground.
            {"type": "CapsuleCollider", "height": 1.8, "radius": 0.32, "center": [0, 0.92, 0], "friction": 0},
            {"type": "SoundSource", "volume": 1, "minDistance": 2, "maxDistance": 80},
            animator(),
            {"type": "PoseDriver"},
            {"type": "PlayerManager", "helmet": "Model/Torso/Head/Helmet", "current_hp": 100, "current_armor": 0,
             "camera": RIG, "look_camera": RIG + "/Pivot/Main Camera", "death_audio": "Death",
             "nick_name": "NameTag", "weapon_manager": "#WeaponManager"},
            {"type": "WeaponManager", "allWeapons": weapon_paths,
             "PlasmaThrowerFlame": "Model/RightArm/WeaponHolder/PlasmaThrowerFlame",
             "FlameThrowerFlame": "Model/RightArm/WeaponHolder/FlameThrowerFlame",
             "hit_particle": "HitSpark", "blood_particle": "BloodBurst",
             "rpg_point": "Model/RightArm/WeaponHolder/RPG/Muzzle",
             "grenadelauncher_point": "Model/RightArm/WeaponHolder/Grenade Launcher/Muzzle",
             "blaster_point": "Model/RightArm/WeaponHolder/Blaster/Muzzle",
             "grenade_point": "Model/RightArm/Hand/GrenadeRelease"},
            {"type": "PlayerMyController", "upperBodyChain": UPPER_BODY,
             "camera_orbit": RIG + "/Pivot/Main Camera#CameraOrbitMy", "animator": "#Animator",
             "weapon_manager": "#WeaponManager", "capsule_collider": "#CapsuleCollider"},
            # After the animator, so that the look bend goes on top of the animated pose.
            {"type": "V_LookSync", "upperBodyChain": UPPER_BODY},
        ],
        "children": [
            model,
            {"name": "NameTag", "active": False, "position": v(0, 2.15, 0),
             "components": [{"type": "WorldText", "text": "", "size": 0.3}, {"type": "NickName"}]},
            camera_rig(),
        ],
    }


def generate():
    files = {"templates/MyPlayer%s.json" % name: character(name) for name in CHARACTERS}
    # "MyPlayer" alone is the default character, by reference.
    files["templates/MyPlayer.json"] = {"name": "MyPlayer", "template": "MyPlayerScavGirl"}
    return files


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
