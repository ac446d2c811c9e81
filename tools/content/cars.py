#!/usr/bin/env python3
"""Writes the car templates "Car_Buggy" (rear-wheel drive) and "Car_Truck" (all-wheel drive).

A car's root is the physics body tagged "Vehicle" (the vehicle hazard tests the body it hits); its solid
parts are tagged "Car" (the exit-point sensors of other vehicles test them). Four physics wheels carry it;
the wheel models beside them are turned by CarControlCS to the wheels' poses.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402
import vehicle_parts  # noqa: E402

GENERATOR = "tools/content/cars.py"

WHEELS = ("FL", "FR", "RL", "RR")


def box(name, pos, size, material, color=None, tag=None, collider=False, rot=None):
    comps = [{"type": "MeshRenderer", "shape": "Box", "size": list(size), "material": material}]
    if color:
        comps[0]["color"] = color
    if collider:
        comps.append({"type": "BoxCollider", "size": list(size)})
    e = {"name": name, "position": list(pos), "components": comps}
    if tag:
        e["tag"] = tag
    if rot:
        e["rotation"] = list(rot)
    return e


def tire(name, pos, radius, width, hub_color):
    # A cylinder turned onto the axle, a hub and one spoke bar, so that the roll shows.
    d = 2 * radius
    return {"name": name, "position": list(pos), "children": [
        {"name": "Tread", "rotation": [0, 0, 90], "components": [
            {"type": "MeshRenderer", "shape": "Cylinder", "size": [d, width, d], "material": "Rubber",
             "color": "#1A1C22"}]},
        {"name": "Hub", "rotation": [0, 0, 90], "components": [
            {"type": "MeshRenderer", "shape": "Cylinder", "size": [d * 0.55, width + 0.04, d * 0.55],
             "material": "Metal", "color": hub_color, "castShadows": False}]},
        {"name": "Spoke", "components": [
            {"type": "MeshRenderer", "shape": "Box", "size": [width + 0.06, d * 0.7, 0.09], "material": "Metal",
             "color": "#D8DEE8", "castShadows": False}]}]}


def car(name, kit):
    r = kit["wheel_radius"]
    half_track, half_base, axle_y = kit["half_track"], kit["half_base"], kit["axle_height"]
    spots = {"FL": (-half_track, axle_y, half_base), "FR": (half_track, axle_y, half_base),
             "RL": (-half_track, axle_y, -half_base), "RR": (half_track, axle_y, -half_base)}
    wheels = []
    tires = []
    for w in WHEELS:
        x, y, z = spots[w]
        wheels.append({"name": "Wheel" + w, "position": [x, y, z], "components": [
            {"type": "WheelCollider", "radius": r, "suspensionDistance": kit["suspension"],
             "suspensionSpring": kit["spring"], "suspensionDamper": kit["damper"], "friction": kit["grip"]}]})
        # The model sits where the wheel settles under the car's weight.
        sag = kit["suspension"] - kit["mass"] * 9.81 / 4 / kit["spring"]
        tires.append(tire("Tire" + w, (x, round(y - sag, 3), z), r, kit["tire_width"], kit["hub"]))
    body = [box("Chassis", (0, kit["chassis_y"], 0), kit["chassis"], "Metal", kit["paint"], tag="Car",
                collider=True)]
    body += kit["parts"]
    t = {
        "name": name,
        "tag": "Vehicle",
        "components": [
            {"type": "NetworkView"},
            {"type": "NetworkTransform"},
            {"type": "Rigidbody", "mass": kit["mass"], "drag": 0.02, "angularDrag": 0.4},
            {"type": "SoundSource", "clip": "EngineHum", "loop": True, "playOnAwake": True, "volume": 0,
             "minDistance": 3, "maxDistance": 120},
            {"type": "CarControlCS",
             "wheels": {w_: "Wheel%s#WheelCollider" % w_[-2:] for w_ in ("wheelFL", "wheelFR", "wheelRL",
                                                                         "wheelRR")},
             "tires": {w_: "Tire%s" % w_[-2:] for w_ in ("wheelFL", "wheelFR", "wheelRL", "wheelRR")},
             "DriveTrain": kit["drive"], "centerOfGravity": kit["center_of_gravity"],
             "maxTorque": kit["torque"], "mobileInput": False, "GearRatio": kit["gears"]},
        ],
        "children": body + wheels + tires + [
            vehicle_parts.seat_trigger(kit["seat"]),
            *vehicle_parts.exit_points((-half_track - 1.4, 0.1, 0.2), (half_track + 1.4, 0.1, 0.2)),
            vehicle_parts.ground_check((0, 0.05, 0), (kit["chassis"][0], 0.3, kit["chassis"][2])),
            {"name": "Radio", "components": [
                {"type": "SoundSource", "clip": "RadioMusic", "loop": True, "playOnAwake": True, "volume": 0.35,
                 "minDistance": 2, "maxDistance": 25},
                {"type": "CarMusic"}]},
            vehicle_parts.chase_camera("Car Camera", kit["camera_distance"], kit["camera_height"]),
        ],
    }
    return t


BUGGY = {
    "mass": 800, "drive": "RWD", "torque": 1000, "center_of_gravity": [0, 0.25, 0],
    "wheel_radius": 0.42, "tire_width": 0.34, "half_track": 0.95, "half_base": 1.3, "axle_height": 0.75,
    "suspension": 0.3, "spring": 28000, "damper": 3000, "grip": 1.6, "hub": "#FF3FB4",
    "chassis": [1.5, 0.4, 3.4], "chassis_y": 0.85, "paint": "#19E3D0",
    "gears": [0, 20, 45, 75, 110, 150],
    "seat": [4.6, 2.6, 5.4], "camera_distance": 8, "camera_height": 3.2,
    "parts": [
        box("Nose", (0, 1.0, 1.55), (1.3, 0.25, 0.5), "Metal", "#19E3D0", tag="Car", collider=True, rot=(-12, 0, 0)),
        box("Seat", (0, 1.2, -0.3), (0.6, 0.35, 0.6), "Cloth Red"),
        box("Engine", (0, 1.2, -1.3), (1.0, 0.45, 0.7), "Metal", "#30343E"),
        box("BarL", (-0.6, 1.65, -0.2), (0.08, 0.08, 1.6), "Metal", "#FF3FB4"),
        box("BarR", (0.6, 1.65, -0.2), (0.08, 0.08, 1.6), "Metal", "#FF3FB4"),
        box("BarFront", (0, 1.65, 0.6), (1.28, 0.08, 0.08), "Metal", "#FF3FB4"),
        box("BarBack", (0, 1.65, -1.0), (1.28, 0.08, 0.08), "Metal", "#FF3FB4"),
        box("PostFL", (-0.6, 1.35, 0.6), (0.08, 0.6, 0.08), "Metal", "#FF3FB4"),
        box("PostFR", (0.6, 1.35, 0.6), (0.08, 0.6, 0.08), "Metal", "#FF3FB4"),
        box("PostBL", (-0.6, 1.35, -1.0), (0.08, 0.6, 0.08), "Metal", "#FF3FB4"),
        box("PostBR", (0.6, 1.35, -1.0), (0.08, 0.6, 0.08), "Metal", "#FF3FB4"),
        box("LampL", (-0.45, 1.02, 1.8), (0.25, 0.12, 0.05), "NeonTeal"),
        box("LampR", (0.45, 1.02, 1.8), (0.25, 0.12, 0.05), "NeonTeal"),
    ],
}

TRUCK = {
    "mass": 1800, "drive": "AWD", "torque": 1400, "center_of_gravity": [0, 0.35, 0],
    "wheel_radius": 0.55, "tire_width": 0.45, "half_track": 1.1, "half_base": 1.75, "axle_height": 0.95,
    "suspension": 0.35, "spring": 60000, "damper": 6500, "grip": 1.5, "hub": "#FFD34D",
    "chassis": [2.1, 0.55, 4.8], "chassis_y": 1.15, "paint": "#8A2BE2",
    "gears": [0, 15, 35, 60, 90, 125],
    "seat": [5.6, 3.2, 7.0], "camera_distance": 10, "camera_height": 4.2,
    "parts": [
        box("Cab", (0, 2.0, 1.1), (2.0, 1.2, 1.8), "Metal", "#8A2BE2", tag="Car", collider=True),
        box("Windshield", (0, 2.15, 2.01), (1.7, 0.7, 0.04), "Glass"),
        box("Bed", (0, 1.65, -1.2), (2.0, 0.45, 2.4), "Metal", "#4B1C7A", tag="Car", collider=True),
        box("Bumper", (0, 1.05, 2.45), (2.2, 0.3, 0.2), "Metal", "#30343E"),
        box("LightBar", (0, 2.66, 1.3), (1.6, 0.12, 0.2), "NeonMagenta"),
        box("LampL", (-0.7, 1.5, 2.42), (0.3, 0.16, 0.05), "NeonTeal"),
        box("LampR", (0.7, 1.5, 2.42), (0.3, 0.16, 0.05), "NeonTeal"),
    ],
}


def generate():
    return {"templates/Car_Buggy.json": car("Car_Buggy", BUGGY),
            "templates/Car_Truck.json": car("Car_Truck", TRUCK)}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
