#!/usr/bin/env python3
"""Writes content/scenes/Moon.json: a grey regolith plain in low gravity, pocked with craters whose rims are
cover, boulder fields, a small base (habitat modules, a dome, a landing pad, a tower reached by a ramp), under a
black sky with stars and a blue planet. Ridges ring the plain, walled above by invisible barriers because
jumps go high here.
"""
import math
import os
import random
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402
from skifi_city import match_managers, mode_sites, solid, v3  # noqa: E402

GENERATOR = "tools/content/moon.py"
SEED = 1969
rng = random.Random(SEED)

HALF = 70.0       # half the edge of the playable plain
GRAVITY = -1.62   # m/s², the Moon's surface gravity

# Craters: centre x, z, radius. The base sits in the clear middle-north.
CRATERS = [(-38, -30, 11), (34, -36, 9), (-44, 30, 8), (40, 28, 12), (0, -48, 7), (-12, 8, 6), (18, -6, 5)]


BOULDER_FIELDS = [(-20, -12), (24, 14), (-30, 50), (52, -6), (-56, -4), (8, 40), (-8, -28)]


def crater(i, cx, cz, r):
    # A dark floor disc and a broken rim of tilted slabs: gaps let players through, the slabs hide them.
    kids = [{"name": "Floor", "position": v3(0, 0.02, 0), "components": [
        {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(2 * r, 0.04, 2 * r), "material": "Regolith Dark",
         "castShadows": False}]}]
    n = max(8, int(2 * math.pi * r / 3.2))
    for k in range(n):
        if k % 5 == 2:
            continue  # a gap in the rim
        a = 2 * math.pi * k / n
        h = 1.1 + rng.random() * 0.9
        w = 2 * math.pi * r / n + 0.4
        x, z = math.sin(a) * r, math.cos(a) * r
        kids.append(solid("Rim%d" % k, (x, h / 2 - 0.15, z), (w, h, 1.4), "Moon Rock",
                          rot=(-12, math.degrees(a), 0)))
    return {"name": "Crater%d" % (i + 1), "position": v3(cx, 0, cz), "children": kids}


def boulders():
    ents = []
    k = 0
    for cx, cz in BOULDER_FIELDS:
        for _ in range(4):
            x = cx + rng.uniform(-5, 5)
            z = cz + rng.uniform(-5, 5)
            s = rng.uniform(1.0, 2.4)
            k += 1
            ents.append({"name": "Boulder%d" % k, "position": v3(x, s * 0.35, z),
                         "rotation": v3(rng.uniform(0, 30), rng.uniform(0, 360), 0),
                         "components": [
                             {"type": "MeshRenderer", "shape": "Sphere", "size": v3(s * 1.3, s * 0.9, s),
                              "material": "Moon Rock"},
                             {"type": "SphereCollider", "radius": round(s * 0.45, 3)}]})
    return ents


def base():
    # Around (0, 18): two habitat modules joined by a corridor, a dome, a landing pad, a tower with a ramp.
    bx, bz = 0.0, 20.0
    ents = [
        solid("HabitatWest", (bx - 9, 1.8, bz), (8, 3.6, 5), "Base Panel", children=[
            solid("Window", (0, 0.5, -2.52), (5, 0.9, 0.06), "Glass", collider=False),
            solid("Stripe", (0, -1.2, -2.53), (8, 0.3, 0.06), "Hazard", collider=False)]),
        solid("HabitatEast", (bx + 9, 1.8, bz), (8, 3.6, 5), "Base Panel", children=[
            solid("Window", (0, 0.5, -2.52), (5, 0.9, 0.06), "Glass", collider=False),
            solid("Stripe", (0, -1.2, -2.53), (8, 0.3, 0.06), "Hazard", collider=False)]),
        solid("Corridor", (bx, 1.2, bz + 1.2), (10, 2.4, 2.4), "Metal"),
        {"name": "Dome", "position": v3(bx, 0, bz + 9), "components": [
            {"type": "MeshRenderer", "shape": "Sphere", "size": v3(10, 7, 10), "material": "Glass"},
            {"type": "SphereCollider", "radius": 4.4}],
         "children": [solid("Ring", (0, 0.2, 0), (10.4, 0.5, 10.4), "Metal", shape="Cylinder", collider=False),
                      solid("Garden", (0, 0.4, 0), (6, 0.4, 6), "Grass", shape="Cylinder", collider=False)]},
        solid("LandingPad", (bx + 24, 0.15, bz + 6), (12, 0.3, 12), "Concrete", shape="Cylinder", children=[
            solid("Mark", (0, 0.17, 0), (8, 0.04, 1.2), "Hazard", collider=False),
            solid("Mark2", (0, 0.17, 0), (1.2, 0.04, 8), "Hazard", collider=False)]),
        solid("Lander", (bx + 24, 2.3, bz + 6), (3.2, 2.6, 3.2), "Gold", shape="Box", children=[
            solid("Leg%d" % i, (x, -1.6, z), (0.25, 1.6, 0.25), "Metal", collider=False)
            for i, (x, z) in enumerate(((-1.6, -1.6), (1.6, -1.6), (-1.6, 1.6), (1.6, 1.6)))]),
        solid("Tower", (bx - 22, 4.0, bz + 4), (5, 8, 5), "Tower Slate", children=[
            solid("Parapet%d" % i, (x, 4.5, z), (w, 1.0, d), "Metal")
            for i, (x, z, w, d) in enumerate(((0, 2.4, 5, 0.25), (0, -2.4, 5, 0.25),
                                              (2.4, 0, 0.25, 5), (-2.4, 0, 0.25, 5)))] + [
            {"name": "Antenna", "position": v3(1.5, 7.0, 1.5), "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(0.15, 6, 0.15), "material": "Metal"}],
             "children": [solid("Beacon", (0, 3.1, 0), (0.5, 0.5, 0.5), "Beacon Red", shape="Sphere",
                                collider=False)]}]),
        # The ramp climbs east to the tower roof at 8 m.
        solid("TowerRamp", (bx - 13.2, 3.85, bz + 4), (13.6, 0.5, 3.2), "Ramp Steel", rot=(0, 0, 35)),
        solid("SolarArray1", (bx - 6, 1.6, bz - 10), (7, 0.15, 3), "Cloth Blue", rot=(-30, 0, 0)),
        solid("SolarArray2", (bx + 6, 1.6, bz - 10), (7, 0.15, 3), "Cloth Blue", rot=(-30, 0, 0)),
    ]
    # Supply crates and low walls around the base: cover for a fight at the airlock.
    for i, (x, z, yaw) in enumerate(((-4, 12, 0), (4, 12, 10), (-14, 12, 80), (14, 13, -30), (0, 6, 45),
                                     (-26, -6, 0), (26, -4, 90))):
        ents.append(solid("CoverWall%d" % (i + 1), (bx + x, 0.75, bz + z - 20), (4, 1.5, 0.6), "Concrete",
                          rot=(0, yaw, 0)))
    for i, (x, z) in enumerate(((-7, 6), (7, 5), (20, 14), (-18, 10))):
        ents.append(solid("Container%d" % (i + 1), (bx + x, 1.0, bz + z - 20 + 12), (2, 2, 2), "Crate Wood"))
    return ents


def ridges():
    # A ring of rock ridges at the edge of the plain.
    ents = []
    for i, (x, z, w, d) in enumerate(((0, HALF, 2 * HALF + 8, 6), (0, -HALF, 2 * HALF + 8, 6),
                                      (HALF, 0, 6, 2 * HALF + 8), (-HALF, 0, 6, 2 * HALF + 8))):
        ents.append(solid("Ridge%d" % i, (x, 7, z), (w, 14, d), "Regolith Dark"))
        # Above the rock an invisible wall keeps the longest low-gravity jump inside, and a blast from under a
        # player, which throws it some 200 m high here.
        ents.append({"name": "Barrier%d" % i, "position": v3(x, 510, z),
                     "components": [{"type": "BoxCollider", "size": v3(w, 1000, d)}]})
        # Lower foothills in front of the wall break its straight line.
        for k in range(6):
            t = (k + 0.5) / 6 - 0.5
            fx = x + (t * w if w > d else -math.copysign(5, x))
            fz = z + (t * d if d > w else -math.copysign(5, z))
            s = rng.uniform(6, 12)
            ents.append({"name": "Foothill%d_%d" % (i, k), "position": v3(fx, 0, fz), "components": [
                {"type": "MeshRenderer", "shape": "Sphere", "size": v3(s * 1.6, s, s * 1.4), "material": "Moon Rock"},
                {"type": "SphereCollider", "radius": round(s * 0.5, 3)}]})
    return ents


def sky():
    # A far blue planet with a thin haze, and stars: light only, nothing to collide with.
    ents = [{"name": "Planet", "position": v3(-300, 200, 480), "rotation": v3(20, 30, 0), "components": [
        {"type": "MeshRenderer", "shape": "Sphere", "size": v3(210, 210, 210), "segments": 40,
         "material": "Planet Blue", "castShadows": False},
        {"type": "Rotate", "speed": v3(0, 0.02, 0)}]},
            {"name": "PlanetHaze", "position": v3(-300, 200, 480), "components": [
                {"type": "MeshRenderer", "shape": "Sphere", "size": v3(222, 222, 222), "segments": 40,
                 "material": "Glass", "color": [0.6, 0.8, 1.0, 0.35], "castShadows": False}]}]
    for k in range(120):
        yaw = rng.uniform(0, 2 * math.pi)
        pitch = rng.uniform(0.12, 1.4)
        d = 800
        x, y, z = math.cos(pitch) * math.sin(yaw) * d, math.sin(pitch) * d, math.cos(pitch) * math.cos(yaw) * d
        s = rng.uniform(1.2, 3.0)
        ents.append({"name": "Star%d" % k, "position": v3(x, y, z), "components": [
            {"type": "MeshRenderer", "shape": "Sphere", "size": v3(s, s, s), "segments": 4, "material": "Star",
             "castShadows": False}]})
    return ents


# The checkpoint course: out on the plain south of the base, past the dome to the east, up the ramp to the
# tower roof (8 m). Each point floats just clear of the ground it stands on.
COURSE = [("Checkpoint1", (-10, 0.05, -14)), ("Checkpoint2", (10, 0.05, 36)), ("Checkpoint3", (-22, 8.05, 24))]
ARROW_AT = (0, 5.2, -4)


def checkpoint(name, at):
    return {"name": name, "position": v3(*at), "components": [
        {"type": "BoxCollider", "size": v3(3, 3, 3), "center": v3(0, 1.5, 0), "isTrigger": True},
        {"type": "Checkpoint"}],
        "children": [
            {"name": "Pad", "position": v3(0, 0.03, 0), "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(3, 0.06, 3), "material": "NeonTeal",
                 "castShadows": False}]},
            {"name": "Beam", "position": v3(0, 4, 0), "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(0.2, 8, 0.2), "material": "NeonTeal",
                 "castShadows": False}]},
            {"name": "Marker", "position": v3(0, 2.2, 0), "components": [{"type": "RotateVisual", "speed": 120}],
             "children": [{"name": "Diamond", "rotation": v3(45, 0, 45), "components": [
                 {"type": "MeshRenderer", "shape": "Box", "size": v3(0.9, 0.9, 0.9), "material": "Beacon Red"}]}]}]}


def course():
    arrow_parts = [
        {"shape": "Box", "size": [0.4, 0.4, 2.6], "position": [0, 0, -0.3], "rotation": [0, 0, 0],
         "tint": "#FFD34D"},
        {"shape": "Box", "size": [1.3, 0.4, 1.3], "position": [0, 0, 1.0], "rotation": [0, 45, 0],
         "tint": "#FFD34D"}]
    return {"name": "CheckpointCourse", "components": [
        {"type": "CheckpointController", "CheckpointsList": ["CheckpointCourse/%s#Checkpoint" % n for n, _ in COURSE],
         "Arrow": "CheckpointCourse/Arrow#LookAtTargetController"}],
        "children": [checkpoint(n, at) for n, at in COURSE] + [
            {"name": "ArrowPost", "position": v3(ARROW_AT[0], ARROW_AT[1] / 2 - 0.4, ARROW_AT[2]), "components": [
                {"type": "MeshRenderer", "shape": "Cylinder", "size": v3(0.25, ARROW_AT[1] - 0.8, 0.25),
                 "material": "Metal"}]},
            # The pointer's forward axis turns to the current checkpoint.
            {"name": "Arrow", "position": v3(*ARROW_AT), "components": [
                {"type": "MeshRenderer", "shape": "Parts", "parts": arrow_parts, "material": "Default"},
                {"type": "LookAtTargetController", "smooth": True, "damping": 6}]}]}


def points():
    spawn = []
    spots = [(-50, -50), (50, -50), (-50, 50), (50, 52), (-58, 0), (58, 8), (0, -60), (-20, -40), (22, -20),
             (-28, 10)]
    for i, (x, z) in enumerate(spots):
        yaw = math.degrees(math.atan2(-x, -z))
        spawn.append({"name": "Spawn%d" % (i + 1), "position": v3(x, 0.1, z), "rotation": v3(0, yaw, 0)})
    crates = []
    for i, (x, z) in enumerate(((-30, -20), (30, -26), (-36, 38), (34, 38))):
        crates.append({"name": "CratePoint%d" % (i + 1), "position": v3(x, 0.6, z), "components": [
            {"type": "BoxCollider", "size": v3(2.2, 1.2, 2.2), "isTrigger": True},
            {"type": "PickUpWeaponCanSpawn"}]})
    bonus = []
    for i, (x, z) in enumerate(((-38, -30), (40, 28), (0, -48), (-22, 24), (0, 10), (24, 26))):
        bonus.append({"name": "BonusPoint%d" % (i + 1), "position": v3(x, 0.8, z)})
    return spawn, crates, bonus


def waypoints():
    # Bots walk between these: a grid over the plain, leaving out the base, the craters and the boulder
    # fields, which the lines of sight between the points then route round.
    out = []
    for i in range(8):
        for k in range(8):
            x, z = -52.5 + 15 * i, -52.5 + 15 * k
            if -28 < x < 32 and 6 < z < 36:
                continue
            if any(math.hypot(x - cx, z - cz) < r + 3 for cx, cz, r in CRATERS):
                continue
            if any(math.hypot(x - cx, z - cz) < 8 for cx, cz in BOULDER_FIELDS):
                continue
            out.append({"name": "Waypoint%d" % (len(out) + 1), "position": v3(x, 0.1, z),
                        "components": [{"type": "BotWaypoint"}]})
    # The open ground in front of the base and round its sides, where the fights are, and beside each flag.
    for x, z in ((-12, -2), (12, 2), (0, -2), (-34, 20), (36, 22), (0, 40), (-9, -56), (9, -56), (-9, 56),
                 (9, 56)):
        out.append({"name": "Waypoint%d" % (len(out) + 1), "position": v3(x, 0.1, z),
                    "components": [{"type": "BotWaypoint"}]})
    return out


def generate():
    rng.seed(SEED)
    spawn, crates, bonus = points()
    entities = [
        # The ground layer: the helicopter's ground check and the vehicles' exit points test for it.
        {**solid("Ground", (0, -0.5, 0), (2 * HALF + 40, 1.0, 2 * HALF + 40), "Regolith"), "layer": 9},
        {"name": "Craters", "children": [crater(i, *c) for i, c in enumerate(CRATERS)]},
        {"name": "Boulders", "children": boulders()},
        {"name": "Base", "children": base()},
        {"name": "Ridges", "children": ridges()},
        {"name": "Sky", "children": sky()},
        {"name": "SpawnPoints", "children": spawn},
        {"name": "CratePoints", "children": crates},
        {"name": "BonusPoints", "children": bonus},
        course(),
        {"name": "Waypoints", "children": waypoints()},
        {"name": "SceneCamera", "tag": "MainCamera", "position": v3(0, 40, -HALF + 4), "rotation": v3(28, 0, 0),
         "components": [{"type": "Camera", "fieldOfView": 60}]},
    ] + mode_sites((0, 0.06, -HALF + 12), (0, 0.06, HALF - 12),
                   [(-36, 0.03, -4), (0, 0.03, -4), (36, 0.03, -4)]) + match_managers(spawn, crates, bonus)
    scene = {
        "settings": {
            "gravity": [0, GRAVITY, 0],
            "skyColor": [0.0, 0.0, 0.012],
            "ambientColor": [0.3, 0.31, 0.36],
            "lightRotation": [32, 60, 0],
            "lightColor": [1.0, 0.98, 0.94],
            "lightIntensity": 1.45,
            "fog": False,
        },
        "entities": entities,
    }
    return {"scenes/Moon.json": scene}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
