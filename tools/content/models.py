#!/usr/bin/env python3
"""Writes the character models content/models/<Character>.glb: one smooth skinned body each (torso, head
with a face, hair or headgear, arms with hands and a thumb, legs and boots) over the skeleton the pose driver
moves ("Model", "Torso", "Head", "LeftArm", "RightArm", "LeftLeg", "RightLeg"), and a rigid "Helmet" that
follows the helmet entity. Joint positions are the bone entities' rest positions of characters.py, so a
template's bones and its model's skin agree. Corners and undersides are darkened in the vertex colours (the
baked occlusion); clothes are "paintable" (camos); the left armband and a chest band, the rigid "TeamBand" drawn
only while its entity is on, are "tintable" (team colours).
"""
import math
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import gltf  # noqa: E402
from gltf import hex_color  # noqa: E402

GENERATOR = "tools/content/models.py"

# Rest positions of the bones in the Model entity's axes (characters.py places the entities there).
JOINTS = ["Model", "Torso", "Head", "LeftArm", "RightArm", "LeftLeg", "RightLeg"]
PARENT = {"Torso": "Model", "Head": "Torso", "LeftArm": "Model", "RightArm": "Model", "LeftLeg": "Model",
          "RightLeg": "Model"}
BONE_AT = {"Model": (0, 0, 0), "Torso": (0, 1.25, 0), "Head": (0, 1.75, 0), "LeftArm": (-0.24, 1.45, 0),
           "RightArm": (0.24, 1.45, 0), "LeftLeg": (-0.1, 0.92, 0), "RightLeg": (0.1, 0.92, 0)}
ARM_LENGTH = 0.5   # shoulder to the middle of the palm
HAND_DROP = 0.52   # the hand entity below the shoulder
HELMET_AT = (0, 0.1, 0)  # the helmet entity under the head
J = {name: i for i, name in enumerate(JOINTS)}

LOOKS = {
    # jacket, trousers, skin, accent, hair or headgear, boots, build
    "ScavGirl": {"jacket": "#1AA39A", "trousers": "#2B2F3A", "skin": "#E8B796", "accent": "#FF3FB4",
                 "hair": "#FF3FB4", "boots": "#3A2A24", "helmet": "#3A4050", "shoulders": 0.19, "waist": 0.135,
                 "hips": 0.165, "limb": 0.9},
    "Trooper": {"jacket": "#5E6B4A", "trousers": "#3B4232", "skin": "#C89B7B", "accent": "#E0C050",
                "hair": "#4A5540", "boots": "#1E2018", "helmet": "#4A5540", "shoulders": 0.235, "waist": 0.17,
                "hips": 0.18, "limb": 1.1},
    "Droid": {"jacket": "#B8C0CC", "trousers": "#596070", "skin": "#D0D6E0", "accent": "#FF8A1E",
              "hair": "#707888", "boots": "#3C424E", "helmet": "#707888", "shoulders": 0.21, "waist": 0.12,
              "hips": 0.16, "limb": 0.85},
}


def smooth(a, b, x):
    t = min(max((x - a) / (b - a), 0.0), 1.0)
    return t * t * (3 - 2 * t)


def rigid(joint):
    return lambda p: {J[joint]: 1.0}


def waist(p):
    # The belly bends with the torso, the hips stay with the body.
    t = smooth(0.98, 1.14, p[1])
    return {J["Model"]: 1 - t, J["Torso"]: t}


def neck(p):
    t = smooth(1.6, 1.7, p[1])
    return {J["Torso"]: 1 - t, J["Head"]: t}


def occlusion(p, n):
    """Baked ambient occlusion: undersides, the crotch and armpits, and the soles darken."""
    k = 0.78 + 0.22 * (0.5 + 0.5 * n[1])
    x, y = abs(p[0]), p[1]
    if 0.75 < y < 0.95 and x < 0.08:
        k *= 0.75 + 0.25 * smooth(0.0, 0.08, x)
    if 1.28 < y < 1.45 and 0.13 < x < 0.24:
        k *= 0.85
    if y < 0.25:
        k *= 0.8 + 0.2 * smooth(0.0, 0.25, y)
    return k


def planar_uv(part, start):
    # Camo patterns map across the body without a seam.
    for i in range(start, len(part.pos)):
        x, y, z = part.pos[i]
        part.uv[i] = (round((x + z) * 2.0, 6), round(y * 2.0, 6))


def body(look, name):
    cloth = gltf.Part(0)
    skin = gltf.Part(1)
    band = gltf.Part(2)
    glow = gltf.Part(3)
    jacket, trousers, skin_c = hex_color(look["jacket"]), hex_color(look["trousers"]), hex_color(look["skin"])
    accent, hair, boots = hex_color(look["accent"]), hex_color(look["hair"]), hex_color(look["boots"])
    sh, wa, hp, limb = look["shoulders"], look["waist"], look["hips"], look["limb"]
    droid = name == "Droid"
    trooper = name == "Trooper"

    # Torso: hips, waist, chest, shoulders and the base of the neck in one smooth tube.
    rings = [((0, 0.8, 0.0), hp * 0.8, 0.1), ((0, 0.9, 0.0), hp, 0.115), ((0, 1.0, 0.0), hp * 0.98, 0.11),
             ((0, 1.08, 0.0), wa, 0.105), ((0, 1.2, 0.005), wa * 1.12, 0.115), ((0, 1.32, 0.01), sh * 0.98, 0.125),
             ((0, 1.42, 0.0), sh, 0.12), ((0, 1.5, -0.005), sh * 0.8, 0.105), ((0, 1.56, -0.01), 0.07, 0.06)]
    start = len(cloth.pos)
    # The jacket above the belt, the trousers below: split at the belt so each keeps its colour.
    gltf.loft(cloth, [r for r in rings if r[0][1] <= 1.0], trousers, waist, segments=16, cap_top=False,
              shade=occlusion)
    gltf.loft(cloth, [r for r in rings if r[0][1] >= 1.0], jacket, waist, segments=16, cap_bottom=False,
              shade=occlusion)
    # A belt over the seam.
    gltf.loft(skin, [((0, 0.965, 0), hp * 1.03, 0.118), ((0, 1.035, 0), hp * 1.0, 0.116)],
              accent if not droid else hex_color("#3C424E"), waist, segments=16, cap_bottom=False, cap_top=False)
    if trooper:
        # A vest and a backpack widen the trooper's silhouette.
        gltf.loft(cloth, [((0, 1.1, 0.0), wa * 1.2, 0.135), ((0, 1.25, 0.01), sh * 1.02, 0.145),
                          ((0, 1.38, 0.0), sh * 1.02, 0.14)], hex_color("#3B4232"), rigid("Torso"), segments=16,
                  shade=occlusion)
        gltf.box(cloth, (0, 1.27, -0.2), (0.3, 0.36, 0.12), hex_color("#4A5038"), rigid("Torso"), shade=occlusion)
        gltf.box(cloth, (0, 1.47, -0.2), (0.22, 0.06, 0.1), hex_color("#3B4232"), rigid("Torso"))
        for x in (-0.09, 0.0, 0.09):
            gltf.box(cloth, (x, 1.16, 0.14), (0.07, 0.08, 0.04), hex_color("#4A5038"), rigid("Torso"))
    elif droid:
        # A chest plate with a glowing core and a power pack on the back.
        gltf.ellipsoid(cloth, (0, 1.3, 0.05), (sh * 0.88, 0.16, 0.1), hex_color("#D8DEE6"), rigid("Torso"),
                       rings=6, segments=14, shade=occlusion)
        gltf.ellipsoid(glow, (0, 1.3, 0.148), (0.035, 0.035, 0.012), [1, 1, 1, 1], rigid("Torso"), rings=4,
                       segments=10)
        gltf.box(cloth, (0, 1.3, -0.15), (0.2, 0.26, 0.08), hex_color("#596070"), rigid("Torso"), shade=occlusion)
    else:
        # A cropped jacket with an open collar and a satchel strap across the chest.
        gltf.loft(cloth, [((0, 1.46, -0.01), sh * 0.82, 0.115), ((0, 1.53, -0.02), 0.1, 0.085)],
                  hex_color("#13857E"), rigid("Torso"), segments=16, cap_bottom=False)
        gltf.box(skin, (0.02, 1.28, 0.124), (0.05, 0.34, 0.012), accent, rigid("Torso"))
        gltf.box(cloth, (0.17, 0.95, 0.05), (0.06, 0.14, 0.16), hex_color("#6B4A32"), rigid("Model"),
                 shade=occlusion)
    planar_uv(cloth, start)

    # Neck and head.
    gltf.loft(skin, [((0, 1.54, -0.005), 0.05, 0.05), ((0, 1.66, 0.0), 0.048, 0.05)], skin_c, neck, segments=10,
              cap_bottom=False, cap_top=False)
    hy = 1.79
    head_r = (0.112, 0.135, 0.122) if not droid else (0.12, 0.125, 0.12)
    gltf.ellipsoid(skin, (0, hy, 0.005), head_r, skin_c, rigid("Head"), rings=10, segments=16, shade=occlusion)
    front = head_r[2] + 0.005
    white = [0.96, 0.96, 0.94, 1] if not droid else [1, 1, 1, 1]
    pupil = [0.12, 0.1, 0.09, 1]
    for side in (-1, 1):
        ex = 0.045 * side
        ez = front * math.sqrt(max(1 - (ex / head_r[0]) ** 2, 0)) - 0.012
        if droid:
            gltf.ellipsoid(glow, (ex, hy + 0.005, ez + 0.006), (0.028, 0.018, 0.012), [1, 1, 1, 1], rigid("Head"),
                           rings=4, segments=10)
            gltf.box(skin, (ex, hy + 0.045, ez + 0.004), (0.05, 0.012, 0.02), hex_color("#707888"), rigid("Head"))
        else:
            gltf.ellipsoid(skin, (ex, hy + 0.003, ez), (0.024, 0.017, 0.012), white, rigid("Head"), rings=4,
                           segments=10)
            gltf.ellipsoid(skin, (ex, hy + 0.002, ez + 0.009), (0.011, 0.012, 0.006), pupil, rigid("Head"), rings=4,
                           segments=8)
            # Brows, slightly raised at the outer end.
            brow = hair if name == "ScavGirl" else hex_color("#2A2620")
            gltf.ellipsoid(skin, (ex, hy + 0.04, ez + 0.004), (0.026, 0.006, 0.008), brow, rigid("Head"), rings=3,
                           segments=8, tilt_z=-8 * side)
    if droid:
        # A speaker grille for a mouth and ear discs with an antenna: the droid's headgear.
        for k in range(3):
            gltf.box(skin, (0, hy - 0.055 - k * 0.014, front - 0.02), (0.05, 0.006, 0.02), hex_color("#3C424E"),
                     rigid("Head"))
        for side in (-1, 1):
            gltf.loft(skin, [((0.125 * side, hy, 0), 0.02, 0.045), ((0.125 * side, hy + 0.01, 0), 0.02, 0.045)],
                      accent, rigid("Head"), segments=10)
        gltf.loft(skin, [((0.08, hy + 0.1, -0.02), 0.008, 0.008), ((0.08, hy + 0.24, -0.02), 0.006, 0.006)],
                  hex_color("#707888"), rigid("Head"), segments=6)
        gltf.ellipsoid(glow, (0.08, hy + 0.255, -0.02), (0.018, 0.018, 0.018), [1, 1, 1, 1], rigid("Head"),
                       rings=4, segments=8)
    else:
        gltf.ellipsoid(skin, (0, hy - 0.025, front - 0.004), (0.016, 0.022, 0.018), skin_c, rigid("Head"),
                       rings=4, segments=8)
        gltf.ellipsoid(skin, (0, hy - 0.068, front - 0.025), (0.032, 0.008, 0.012), hex_color("#8E3B3B"),
                       rigid("Head"), rings=3, segments=10)
        for side in (-1, 1):
            gltf.ellipsoid(skin, (0.112 * side, hy - 0.005, -0.005), (0.014, 0.03, 0.02), skin_c, rigid("Head"),
                           rings=4, segments=8)
    if name == "ScavGirl":
        # Hair over the crown and the back of the head, a fringe, and a ponytail that swings behind.
        gltf.ellipsoid(skin, (0, hy + 0.03, -0.012), (0.122, 0.125, 0.13), hair, rigid("Head"), rings=8,
                       segments=16, shade=occlusion)
        gltf.ellipsoid(skin, (0.02, hy + 0.09, 0.09), (0.09, 0.03, 0.045), hair, rigid("Head"), rings=4,
                       segments=10, tilt_z=-12)
        gltf.loft(skin, [((0, hy - 0.17, -0.2), 0.02, 0.02), ((0, hy - 0.08, -0.18), 0.04, 0.035),
                         ((0, hy + 0.02, -0.14), 0.035, 0.035)], hair, rigid("Head"), segments=8)
    elif trooper:
        # A field cap with a peak.
        gltf.ellipsoid(skin, (0, hy + 0.05, -0.005), (0.122, 0.1, 0.13), hair, rigid("Head"), rings=6,
                       segments=16, shade=occlusion)
        gltf.ellipsoid(skin, (0, hy + 0.04, 0.12), (0.09, 0.01, 0.06), hex_color("#3B4232"), rigid("Head"),
                       rings=3, segments=12)
        gltf.box(skin, (0, hy + 0.1, 0.115), (0.03, 0.03, 0.01), accent, rigid("Head"))

    # Arms: a round shoulder at the pivot so that a swing shows no joint, the sleeve, the forearm and a hand
    # with a thumb.
    for side, joint in ((-1, "LeftArm"), (1, "RightArm")):
        sx, sy, _ = BONE_AT[joint]
        w = rigid(joint)
        r0 = 0.062 * limb
        sleeve = jacket if not droid else hex_color("#596070")
        arm = [((sx, sy, 0), r0, r0), ((sx, sy - 0.12, 0.0), r0 * 0.9, r0 * 0.92),
               ((sx, sy - 0.24, 0.005), r0 * 0.78, r0 * 0.8)]
        start = len(cloth.pos)
        gltf.loft(cloth, arm, sleeve, w, segments=12, cap_top=True, cap_bottom=False, shade=occlusion)
        planar_uv(cloth, start)
        fore = [((sx, sy - 0.25, 0.005), r0 * 0.72, r0 * 0.74), ((sx, sy - 0.36, 0.01), r0 * 0.66, r0 * 0.68),
                ((sx, sy - 0.44, 0.015), r0 * 0.55, r0 * 0.56)]
        gltf.loft(skin if not droid else cloth, fore, skin_c if name == "ScavGirl" else sleeve, w, segments=12,
                  cap_top=False, shade=occlusion)
        if trooper:
            gltf.ellipsoid(cloth, (sx + 0.01 * side, sy + 0.01, 0), (0.075, 0.05, 0.075), hex_color("#3B4232"), w,
                           rings=5, segments=12, shade=occlusion)
        # The left armband takes a team colour; the right one is the character's accent.
        gltf.loft(band if side < 0 else skin, [((sx, sy - 0.13, 0.0), r0 * 0.95, r0 * 0.97), ((sx, sy - 0.17, 0.0), r0 * 0.93, r0 * 0.95)],
                  [0.92, 0.92, 0.92, 1] if side < 0 else accent, w, segments=12, cap_bottom=False, cap_top=False)
        hand_c = skin_c if not droid else hex_color("#D8DEE6")
        if trooper:
            hand_c = hex_color("#2A2C22")  # gloves
        hy2 = sy - ARM_LENGTH
        gltf.ellipsoid(skin, (sx, hy2 + 0.01, 0.02), (0.032 * limb, 0.052, 0.045), hand_c, w, rings=6, segments=10,
                       shade=occlusion)
        gltf.ellipsoid(skin, (sx - 0.03 * side, hy2 + 0.025, 0.05), (0.014, 0.032, 0.014), hand_c, w, rings=4,
                       segments=8, tilt_x=-35)

    # Legs: trousers from a round hip down to the ankle, and a boot.
    for side, joint in ((-1, "LeftLeg"), (1, "RightLeg")):
        lx, ly, _ = BONE_AT[joint]
        w = rigid(joint)
        r0 = 0.082 * limb
        leg = [((lx, ly, 0), r0, r0), ((lx, ly - 0.2, 0.0), r0 * 0.88, r0 * 0.9),
               ((lx, ly - 0.42, 0.01), r0 * 0.7, r0 * 0.72), ((lx, ly - 0.6, 0.0), r0 * 0.72, r0 * 0.76),
               ((lx, ly - 0.78, -0.01), r0 * 0.55, r0 * 0.58)]
        start = len(cloth.pos)
        gltf.loft(cloth, leg, trousers, w, segments=12, shade=occlusion)
        planar_uv(cloth, start)
        if trooper:
            gltf.box(cloth, (lx + 0.075 * side, ly - 0.3, 0.01), (0.04, 0.12, 0.1), hex_color("#4A5038"), w,
                     shade=occlusion)
        boot_h = 0.22 if name != "ScavGirl" else 0.28
        gltf.loft(skin, [((lx, 0.04, 0.0), r0 * 0.68, r0 * 0.72), ((lx, boot_h, -0.005), r0 * 0.64, r0 * 0.68)],
                  boots, w, segments=12, cap_top=False, shade=occlusion)
        gltf.ellipsoid(skin, (lx, 0.045, 0.05), (0.05 * limb, 0.045, 0.115), boots, w, rings=6, segments=12,
                       shade=occlusion)
        gltf.box(skin, (lx, 0.008, 0.05), (0.075 * limb, 0.016, 0.2), hex_color("#15161A"), w)
    return [cloth, skin, band, glow]


# The team band's rows, heights in the model's axes: round the chest below the shoulders, where it reads
# from every side at a distance without hiding the jacket.
TEAM_BAND_ROWS = (1.11, 1.27)


def outer_torso(look, name, y):
    """The torso's outermost radii at height `y` (the trooper's vest over the jacket), between 1.08 and 1.32."""
    sh, wa = look["shoulders"], look["waist"]
    t = (y - 1.08) / 0.24
    rx, rz = wa + (sh * 0.98 - wa) * t, 0.105 + 0.02 * t
    if name == "Trooper":
        rx, rz = max(rx, wa * 1.2 + (sh * 1.02 - wa * 1.2) * t), max(rz, 0.135 + 0.01 * t)
    return rx, rz


def team_band(look, name):
    """A band round the chest that sits just over the clothes, in the torso bone's axes. It is drawn only while
    the game switches its entity on (team matches), in the team's colour: the "Band" material takes the tint."""
    part = gltf.Part(2)
    torso_y = BONE_AT["Torso"][1]
    rings = []
    for y in TEAM_BAND_ROWS:
        rx, rz = outer_torso(look, name, y)
        rings.append(((0, y - torso_y, 0.005), rx * 1.06 + 0.008, rz * 1.06 + 0.008))
    gltf.loft(part, rings, [1, 1, 1, 1], lambda p: {0: 1.0}, segments=16, cap_bottom=False, cap_top=False)
    return part


def helmet(look):
    part = gltf.Part(4)
    c = hex_color(look["helmet"])
    # A dome over the crown with a rim and a visor band, in the helmet entity's axes.
    gltf.ellipsoid(part, (0, -0.02, -0.005), (0.135, 0.12, 0.145), c, lambda p: {0: 1.0}, rings=8, segments=16,
                   shade=lambda p, n: 0.8 + 0.2 * n[1])
    gltf.loft(part, [((0, -0.05, -0.005), 0.14, 0.152), ((0, -0.035, -0.005), 0.142, 0.154)],
              [c[0] * 0.8, c[1] * 0.8, c[2] * 0.8, 1], lambda p: {0: 1.0}, segments=16, cap_bottom=False,
              cap_top=False)
    return part


def model(name):
    look = LOOKS[name]
    g = gltf.Glb(GENERATOR)
    g.material("Cloth", [1, 1, 1, 1], metallic=0.6 if name == "Droid" else 0.0,
               roughness=0.45 if name == "Droid" else 0.85, extras={"paintable": True})
    g.material("Skin", [1, 1, 1, 1], metallic=0.5 if name == "Droid" else 0.0,
               roughness=0.4 if name == "Droid" else 0.65)
    g.material("Band", [1, 1, 1, 1], roughness=0.7, extras={"tintable": True})
    accent = hex_color(look["accent"])
    g.material("Glow", accent, roughness=0.3, emission=[accent[0] * 1.4, accent[1] * 1.4, accent[2] * 1.4])
    g.material("Helmet", [1, 1, 1, 1], metallic=0.2, roughness=0.5, extras={"paintable": True})
    body_mesh = g.mesh(name + "Body", body(look, name), skinned=True)
    helmet_mesh = g.mesh(name + "Helmet", [helmet(look)], skinned=False)
    band_mesh = g.mesh(name + "TeamBand", [team_band(look, name)], skinned=False)

    # Bones as nodes: children placed relative to their parents, as the entities are.
    index = {}

    def add(joint):
        kids = [add(k) for k in JOINTS if PARENT.get(k) == joint]
        if joint == "Head":
            kids.append(g.node("Helmet", translation=HELMET_AT, mesh=helmet_mesh))
        if joint == "Torso":
            kids.append(g.node("TeamBand", mesh=band_mesh))
        at = BONE_AT[joint]
        parent = BONE_AT[PARENT[joint]] if joint in PARENT else (0, 0, 0)
        rel = tuple(a - b for a, b in zip(at, parent))
        index[joint] = g.node(joint, translation=rel if any(rel) else None, children=kids or None,
                              root=joint == "Model")
        return index[joint]

    add("Model")
    skin = g.skin([index[j] for j in JOINTS], [BONE_AT[j] for j in JOINTS])
    g.node(name + "Body", mesh=body_mesh, skin=skin, root=True)
    return g.bytes()


NAMES = ["ScavGirl", "Trooper", "Droid"]


def generate():
    return {"models/%s.glb" % n: model(n) for n in NAMES}


def main():
    root = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", "..", "content"))
    for rel, data in generate().items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
