#!/usr/bin/env python3
"""Writes content/scenes/SkiFi_City.json: a dusk city block of streets, plazas, ramps and rooftops.

The layout is generated so that its proportions stay consistent (street widths, cover spacing, roof
heights reachable by ramps); edit the numbers here and run the script again rather than the JSON.
"""
import math
import os
import random
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402

GENERATOR = "tools/content/skifi_city.py"
SEED = 7
rng = random.Random(SEED)

BLOCK = 28.0        # edge of one city block
STREET = 12.0       # street width between blocks
PITCH = BLOCK + STREET
HALF = 1.5 * BLOCK + STREET + 10  # a ring street runs between the outer blocks and the boundary
LANE = 4.6  # the bots' lanes beside an inner street's middle: clear of its barriers and lamp posts


def v3(x, y, z):
    return [round(x, 3), round(y, 3), round(z, 3)]


def solid(name, pos, size, material, rot=None, tag=None, collider=True, shape="Box", children=None):
    e = {"name": name, "position": v3(*pos), "components": [
        {"type": "MeshRenderer", "shape": shape, "size": v3(*size), "material": material}]}
    if rot:
        e["rotation"] = v3(*rot)
    if collider:
        e["components"].append({"type": "BoxCollider", "size": v3(*size)})
    if tag:
        e["tag"] = tag
    if children:
        e["children"] = children
    return e


def glow(name, pos, size, material):
    # Neon strips and lamp heads are light only: nothing to bump into.
    e = solid(name, pos, size, material, collider=False)
    e["components"][0]["castShadows"] = False
    return e


def building(name, cx, cz, w, d, h, material, neon):
    kids = []
    # Neon bands around the facade at a few heights.
    for i, y in enumerate(frange(4.0, h - 1.0, 6.0)):
        m = neon if i % 2 == 0 else ("NeonMagenta" if neon == "NeonTeal" else "NeonTeal")
        kids.append(glow("Band%d" % i, (0, y - h / 2, d / 2 + 0.06), (w * 0.9, 0.25, 0.1), m))
        kids.append(glow("BandBack%d" % i, (0, y - h / 2, -d / 2 - 0.06), (w * 0.9, 0.25, 0.1), m))
        kids.append(glow("BandLeft%d" % i, (-w / 2 - 0.06, y - h / 2 + 1.5, 0), (0.1, 0.25, d * 0.9), m))
        kids.append(glow("BandRight%d" % i, (w / 2 + 0.06, y - h / 2 + 1.5, 0), (0.1, 0.25, d * 0.9), m))
    # A parapet on the roof gives cover up there.
    kids.append(solid("Parapet", (0, h / 2 + 0.5, d / 2 - 0.2), (w, 1.0, 0.4), "Concrete"))
    kids.append(solid("ParapetBack", (0, h / 2 + 0.5, -d / 2 + 0.2), (w, 1.0, 0.4), "Concrete"))
    return solid(name, (cx, h / 2, cz), (w, h, d), material, children=kids)


def frange(a, b, step):
    x = a
    while x <= b:
        yield x
        x += step


def ramp(name, foot, top_height, length, width, yaw):
    """A ramp from the ground at `foot` climbing to `top_height` over `length`, facing `yaw` degrees."""
    pitch = math.degrees(math.atan2(top_height, length))
    slope = math.hypot(top_height, length)
    fx, fz = math.sin(math.radians(yaw)), math.cos(math.radians(yaw))
    cx, cz = foot[0] + fx * length / 2, foot[1] + fz * length / 2
    thickness = 0.5
    return solid(name, (cx, top_height / 2 - thickness / 2, cz), (width, thickness, slope), "Ramp Steel",
                 rot=(-pitch, yaw, 0))


def city_blocks():
    ents = []
    mats = ["Tower Dark", "Tower Slate", "Tower Violet"]
    for bx in (-1, 0, 1):
        for bz in (-1, 0, 1):
            cx, cz = bx * PITCH, bz * PITCH
            name = "Block_%d_%d" % (bx + 1, bz + 1)
            if bx == 0 and bz == 0:
                ents.extend(plaza(cx, cz))
                continue
            # Four towers per block with alleys between them; one corner of some blocks stays low, with a ramp.
            low_corner = rng.randrange(4) if (bx + bz) % 2 == 0 else -1
            quarter = (BLOCK - 4.0) / 2
            for i, (qx, qz) in enumerate(((-1, -1), (1, -1), (-1, 1), (1, 1))):
                px, pz = cx + qx * (quarter / 2 + 1.0), cz + qz * (quarter / 2 + 1.0)
                if i == low_corner:
                    h = 4.5
                else:
                    h = rng.choice([9.0, 12.0, 15.0, 18.0, 24.0, 30.0])
                neon = "NeonTeal" if (i + bx + bz) % 2 == 0 else "NeonMagenta"
                ents.append(building("%s_Tower%d" % (name, i), px, pz, quarter, quarter, h, mats[(i + bx) % 3], neon))
                if i == low_corner:
                    # The ramp leans on the low building's side that faces an inner street.
                    if bz == 0 or qz == -bz:
                        fx, fz, yaw = px, pz + qz * (quarter / 2 + 9.0), 180 if qz > 0 else 0
                    else:
                        fx, fz, yaw = px + qx * (quarter / 2 + 9.0), pz, -90 if qx > 0 else 90
                    ents.append(ramp("%s_Ramp" % name, (fx, fz), 4.5, 9.0, 4.0, yaw))
    return ents


def plaza(cx, cz):
    ents = [solid("Plaza_Floor", (cx, 0.05, cz), (BLOCK, 0.1, BLOCK), "Plaza Tile", collider=False)]
    # A monument in the middle and low walls around it: something to hide behind everywhere.
    ents.append(solid("Plaza_Monument", (cx, 3.0, cz), (3.0, 6.0, 3.0), "Metal", shape="Cylinder"))
    ents.append(glow("Plaza_MonumentRing", (cx, 6.2, cz), (3.6, 0.3, 3.6), "NeonTeal"))
    for i, (dx, dz, w, d) in enumerate(((-7, 0, 0.6, 6), (7, 0, 0.6, 6), (0, -7, 6, 0.6), (0, 7, 6, 0.6),
                                        (-10, -10, 3, 0.6), (10, 10, 3, 0.6), (10, -10, 0.6, 3), (-10, 10, 0.6, 3))):
        ents.append(solid("Plaza_Wall%d" % i, (cx + dx, 0.6, cz + dz), (w, 1.2, d), "Concrete"))
    # A raised deck on one side, reached by two ramps.
    ents.append(solid("Plaza_Deck", (cx, 2.0, cz + 11), (12.0, 4.0, 5.0), "Tower Violet"))
    ents.append(ramp("Plaza_RampWest", (cx - 13.5, cz + 11), 4.0, 7.5, 3.0, 90))
    ents.append(ramp("Plaza_RampEast", (cx + 13.5, cz + 11), 4.0, 7.5, 3.0, -90))
    return ents


def street_furniture():
    ents = []
    n = 0
    # Concrete barriers and lamp posts along the streets between blocks.
    for axis in ("x", "z"):
        for line in (-PITCH / 2, PITCH / 2):
            for t in frange(-HALF + 8, HALF - 8, 9.0):
                if abs(t) < 3:
                    continue
                jitter = rng.uniform(-3.0, 3.0)
                pos = (line + jitter, 0.45, t) if axis == "z" else (t, 0.45, line + jitter)
                size = (0.8, 0.9, 2.4) if axis == "z" else (2.4, 0.9, 0.8)
                if rng.random() < 0.55:
                    ents.append(solid("Barrier%d" % n, pos, size, "Concrete"))
                    n += 1
    for i, (x, z) in enumerate(((-PITCH / 2, -PITCH / 2), (PITCH / 2, -PITCH / 2), (-PITCH / 2, PITCH / 2),
                                (PITCH / 2, PITCH / 2), (0, -PITCH / 2), (0, PITCH / 2), (-PITCH / 2, 0),
                                (PITCH / 2, 0))):
        ox, oz = x + 5.5, z + 5.5
        ents.append(solid("Lamp%d" % i, (ox, 3.0, oz), (0.25, 6.0, 0.25), "Metal",
                          children=[glow("Light", (0, 3.1, 0), (0.8, 0.3, 0.8), "NeonMagenta" if i % 2 else "NeonTeal")]))
    return ents


def boundary():
    ents = []
    for i, (x, z, w, d) in enumerate(((0, HALF, 2 * HALF, 1), (0, -HALF, 2 * HALF, 1),
                                      (HALF, 0, 1, 2 * HALF), (-HALF, 0, 1, 2 * HALF))):
        ents.append(solid("Boundary%d" % i, (x, 4.0, z), (w, 8.0, d), "Tower Slate",
                          children=[glow("Trim", (0, 4.1, 0), (max(w, 1.2), 0.3, max(d, 1.2)), "NeonTeal")]))
        # Above the wall an invisible one: a blast on a rooftop throws a player higher than the wall.
        ents.append({"name": "SkyWall%d" % i, "position": v3(x, 58, z),
                     "components": [{"type": "BoxCollider", "size": v3(w, 100, d)}]})
    return ents


def points():
    spawn = []
    # Spawn points on the streets, facing the centre.
    spots = [(-PITCH / 2, -HALF + 6), (PITCH / 2, -HALF + 6), (-PITCH / 2, HALF - 6), (PITCH / 2, HALF - 6),
             (-HALF + 6, -PITCH / 2), (-HALF + 6, PITCH / 2), (HALF - 6, -PITCH / 2), (HALF - 6, PITCH / 2),
             (0, -PITCH / 2 - 4), (0, PITCH / 2 + 4)]
    for i, (x, z) in enumerate(spots):
        yaw = math.degrees(math.atan2(-x, -z))
        spawn.append({"name": "Spawn%d" % (i + 1), "position": v3(x, 0.1, z), "rotation": v3(0, yaw, 0)})
    crates = []
    for i, (x, z) in enumerate(((-9, -9), (9, -9), (-9, 9), (9, 9))):
        crates.append({"name": "CratePoint%d" % (i + 1), "position": v3(x, 0.6, z), "components": [
            {"type": "BoxCollider", "size": v3(2.2, 1.2, 2.2), "isTrigger": True},
            {"type": "PickUpWeaponCanSpawn"}]})
    bonus = []
    for i, (x, z) in enumerate(((-PITCH, 0), (PITCH, 0), (0, -PITCH), (0, PITCH), (-PITCH / 2, PITCH / 2),
                                (PITCH / 2, -PITCH / 2))):
        bonus.append({"name": "BonusPoint%d" % (i + 1), "position": v3(x, 0.8, z)})
    return spawn, crates, bonus


def on_ramp(x, z, ramps):
    # A ramp's footprint, with the room a walker's body takes: no waypoint stands on one.
    for e in ramps:
        (cx, _, cz), yaw = e["position"], e["rotation"][1]
        w, _, length = e["components"][0]["size"]
        along_x = abs(math.sin(math.radians(yaw))) > 0.5
        hx, hz = (length / 2, w / 2) if along_x else (w / 2, length / 2)
        if abs(x - cx) < hx + 0.8 and abs(z - cz) < hz + 0.8:
            return True
    return False


def waypoints(ramps):
    # Bots walk between these: every street line and the ring street, a point every ~13 m, a lane along each
    # side of the inner streets (their middle has the barriers, which nobody jumps), and the plaza round its
    # monument and walls. Links come from what a walker's body clears between them, so the list is all there is.
    lines = (-HALF + 5, -PITCH / 2, PITCH / 2, HALF - 5)
    lanes = list(lines) + [a + side * LANE for a in (-PITCH / 2, PITCH / 2) for side in (-1, 1)]
    spots = []
    for a in lanes:
        for k in range(10):
            t = -HALF + 5 + k * (2 * HALF - 10) / 9
            spots.append((a, t))
            spots.append((t, a))
    spots += [(-11, 0), (11, 0), (0, -11), (-11, -11), (11, -11)]
    # Round the monument, in the gaps between the plaza's low walls and in front of its deck.
    spots += [(x, z) for x in (-4.5, 4.5) for z in (-4.5, 4.5)]
    spots += [(-11, -4.5), (11, -4.5), (-11, 4.5), (11, 4.5), (-4.5, -11), (4.5, -11), (-8.5, 7), (8.5, 7)]
    seen, out = set(), []
    for x, z in spots:
        key = (round(x, 1), round(z, 1))
        if key in seen or on_ramp(x, z, ramps):
            continue
        seen.add(key)
        out.append({"name": "Waypoint%d" % (len(out) + 1), "position": v3(x, 0.1, z),
                    "components": [{"type": "BotWaypoint"}]})
    return out


def hazards_and_barrels():
    # Hazard pylons in the middle of street stretches, where a car or a low helicopter runs into them.
    hazards = []
    for i, (x, z) in enumerate(((PITCH / 2, PITCH), (-PITCH / 2, -PITCH), (PITCH, -PITCH / 2), (-PITCH, PITCH / 2),
                                (0, -HALF + 4))):
        e = solid("Hazard%d" % (i + 1), (x, 0.9, z), (1.4, 1.8, 1.4), "Hazard", shape="Cylinder",
                  children=[glow("Beacon", (0, 1.05, 0), (0.6, 0.3, 0.6), "Beacon Red")])
        e["components"].append({"type": "IfHitExplode"})
        hazards.append(e)
    # Explosive props by the plaza's cover, where fights happen; the gas tanks stand in a row and go up in
    # a chain.
    barrels = []
    for i, (template, x, y, z) in enumerate((
            ("Prop_Barrel", -8.2, 0.6, 2.5), ("Prop_Barrel", 8.2, 0.6, -2.5), ("Prop_Barrel", 2.5, 0.6, -8.2),
            ("Prop_GasTank", -4.0, 0.8, 7.6), ("Prop_GasTank", -2.6, 0.8, 7.6), ("Prop_GasTank", -1.2, 0.8, 7.6))):
        barrels.append({"name": "PropPoint%d" % (i + 1), "position": v3(x, y, z),
                        "components": [{"type": "PropSpawnPoint", "prop": template}]})
    return hazards, barrels


def mode_sites(red_base, blue_base, points):
    """The flag bases and control points of the team modes: "FlagSites" and "PointSites", shown only in theirs."""
    def base(name, at, material):
        return {"name": name, "position": v3(*at), "components": [
            {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(3.2, 0.12, 3.2), "material": material,
             "castShadows": False}],
            "children": [{"name": "Ring", "position": v3(0, 0.08, 0), "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(3.8, 0.05, 3.8), "material": "Default",
                 "castShadows": False}]}]}

    def point(name, at):
        # A flat disc the size of the zone, and a post that reads from afar; both take the owner's colour.
        return {"name": name, "position": v3(*at), "components": [
            {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(12.0, 0.06, 12.0), "castShadows": False}],
            "children": [{"name": "Post", "position": v3(0, 2.0, 0), "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(0.35, 4.0, 0.35)}]},
                {"name": "Light", "position": v3(0, 4.2, 0), "components": [
                    {"type": "MeshRenderer", "shape": "Sphere", "size": v3(0.9, 0.9, 0.9), "castShadows": False}]}]}

    return [
        {"name": "FlagSites", "active": False, "children": [
            base("RedBase", red_base, "Beacon Red"), base("BlueBase", blue_base, "NeonTeal")]},
        {"name": "PointSites", "active": False, "children": [
            point("Point%s" % n, at) for n, at in zip("ABC", points)]},
    ]


def match_managers(spawn, crates, bonus):
    """The match's scene managers every map has, over its "SpawnPoints", "CratePoints" and "BonusPoints"."""
    return [
        {"name": "MatchMode", "components": [
            {"type": "NetworkView", "viewID": 3},
            {"type": "SoundSource", "volume": 0.8, "minDistance": 1000, "maxDistance": 1000},
            {"type": "MatchMode", "red_base": "FlagSites/RedBase", "blue_base": "FlagSites/BlueBase",
             "control_points": ["PointSites/PointA", "PointSites/PointB", "PointSites/PointC"],
             "flag_sites": "FlagSites", "point_sites": "PointSites", "flag_touch_radius": 1.8,
             "point_radius": 6, "capture_audio": "FlagCapture", "flag_audio": "FlagAlert"}]},
        {"name": "GameManager", "components": [
            {"type": "NetworkView", "viewID": 1},
            {"type": "GameManager",
             "spawn_points": ["SpawnPoints/" + s["name"] for s in spawn],
             "weaponpickup_spawn_points": ["CratePoints/" + c["name"] for c in crates],
             "scene_camera": "SceneCamera", "playerCarLimit": 1},
            {"type": "ChatManager", "message_template": "ChatLine", "destroy_time": 2},
            # Fewer bonuses than points, so the schedule always finds a free one.
            {"type": "BonusManager", "max_bonus_count": 3,
             "spawn_points": ["BonusPoints/" + b["name"] for b in bonus]}]},
        {"name": "ScoreManager", "components": [
            {"type": "NetworkView", "viewID": 2},
            {"type": "ScoreManager", "player_button_template": "ScoreRow"}]},
    ]


def generate():
    # The layout draws from the generator's random source: start it afresh, so every run gives the same city.
    rng.seed(SEED)
    spawn, crates, bonus = points()
    hazards, barrels = hazards_and_barrels()
    blocks = city_blocks()
    ramps = [e for e in blocks if e["name"].endswith("_Ramp")]
    entities = [
        # The ground layer: the helicopter's ground check and the vehicles' exit points test for it.
        {**solid("Ground", (0, -0.5, 0), (2 * HALF + 20, 1.0, 2 * HALF + 20), "Asphalt"), "layer": 9},
        {"name": "City", "children": blocks},
        {"name": "Streets", "children": street_furniture()},
        {"name": "Boundary", "children": boundary()},
        {"name": "SpawnPoints", "children": spawn},
        {"name": "CratePoints", "children": crates},
        {"name": "BonusPoints", "children": bonus},
        {"name": "Hazards", "children": hazards},
        {"name": "PropPoints", "children": barrels},
        {"name": "Waypoints", "children": waypoints(ramps)},
        {"name": "SceneCamera", "tag": "MainCamera", "position": v3(0, 48, -HALF - 12), "rotation": v3(32, 0, 0),
         "components": [{"type": "Camera", "fieldOfView": 60}]},
    ] + mode_sites((0, 0.06, -HALF + 8), (0, 0.06, HALF - 8),
                   [(-PITCH / 2, 0.03, 0), (0, 0.03, -3.5), (PITCH / 2, 0.03, 0)]) + match_managers(spawn, crates, bonus)
    scene = {
        "settings": {
            "gravity": [0, -9.81, 0],
            "skyColor": [0.13, 0.08, 0.22],
            "ambientColor": [0.55, 0.5, 0.66],
            "lightRotation": [38, -35, 0],
            "lightColor": [1.0, 0.78, 0.72],
            "lightIntensity": 1.25,
            "fog": True,
            "fogColor": [0.2, 0.12, 0.28],
            "fogStart": 35,
            "fogEnd": 170,
        },
        "entities": entities,
    }
    return {"scenes/SkiFi_City.json": scene}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
