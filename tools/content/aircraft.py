#!/usr/bin/env python3
"""Writes the aircraft templates: the helicopter "Heli_Scout", the plane "Plane_Glider" and the plane's cockpit
controls "MobileAircraftControls", plus the buttons of the HUD's "Heli Controls" panel (heli_controls(), used by
player_canvas.py).

Both aircraft are built from primitives around their physics body. The helicopter is tuned to hover with an
engine force a little above gravity; the plane to leave the ground within half of the SkiFi_City ring street,
whose width its 8 m wings fit.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402
import vehicle_parts  # noqa: E402

GENERATOR = "tools/content/aircraft.py"

TEAL = "#19E3D0"
MAGENTA = "#FF3FB4"
KEY = [0.16, 0.22, 0.34, 0.62]


def part(name, pos, shape, size, color, material="Default", rot=None, collider=False, children=None, tag=None,
         shadows=True):
    e = {"name": name, "position": list(pos), "components": [
        {"type": "MeshRenderer", "shape": shape, "size": list(size), "material": material, "color": color}]}
    if not shadows:
        e["components"][0]["castShadows"] = False
    if rot:
        e["rotation"] = list(rot)
    if collider:
        e["components"].append({"type": "BoxCollider", "size": list(size)})
    if tag:
        e["tag"] = tag
    if children:
        e["children"] = children
    return e


def heli_scout():
    body = [
        part("Cabin", (0, 1.25, 0.3), "Sphere", (2.4, 2.0, 3.6), "#4A6688", "Metal"),
        part("Canopy", (0, 1.45, 1.35), "Sphere", (1.7, 1.3, 1.7), "#6FE8FF", "Glass"),
        part("Tail", (0, 1.45, -2.9), "Box", (0.45, 0.45, 4.2), "#4A6688", "Metal"),
        part("Fin", (0, 2.0, -4.85), "Box", (0.12, 1.2, 0.8), MAGENTA, "Metal"),
        part("Stabiliser", (0, 1.5, -4.4), "Box", (1.6, 0.08, 0.5), "#4A6688", "Metal"),
        part("Stripe", (0, 1.25, 0.3), "Box", (2.45, 0.12, 2.4), TEAL, "NeonTeal", shadows=False),
        part("SkidLeft", (-0.95, 0.08, 0.2), "Box", (0.14, 0.14, 3.4), "#11151C", "Metal"),
        part("SkidRight", (0.95, 0.08, 0.2), "Box", (0.14, 0.14, 3.4), "#11151C", "Metal"),
        part("StrutFrontLeft", (-0.75, 0.4, 1.0), "Box", (0.1, 0.6, 0.1), "#11151C", "Metal", rot=(0, 0, -25)),
        part("StrutFrontRight", (0.75, 0.4, 1.0), "Box", (0.1, 0.6, 0.1), "#11151C", "Metal", rot=(0, 0, 25)),
        part("StrutBackLeft", (-0.75, 0.4, -0.6), "Box", (0.1, 0.6, 0.1), "#11151C", "Metal", rot=(0, 0, -25)),
        part("StrutBackRight", (0.75, 0.4, -0.6), "Box", (0.1, 0.6, 0.1), "#11151C", "Metal", rot=(0, 0, 25)),
        part("Mast", (0, 2.4, 0.2), "Cylinder", (0.25, 0.5, 0.25), "#11151C", "Metal"),
    ]
    main_rotor = {"name": "MainRotor", "position": [0, 2.7, 0.2], "components": [
        {"type": "HeliRotorController", "RotateAxis": "Y"}], "children": [
        part("BladeA", (0, 0, 0), "Box", (9.0, 0.05, 0.32), "#C8CED8", "Metal"),
        part("BladeB", (0, 0, 0), "Box", (0.32, 0.05, 9.0), "#C8CED8", "Metal"),
        part("Hub", (0, 0.05, 0), "Cylinder", (0.4, 0.15, 0.4), MAGENTA, "Metal")]}
    tail_rotor = {"name": "TailRotor", "position": [0.22, 2.0, -4.9], "components": [
        {"type": "HeliRotorController", "RotateAxis": "X"}], "children": [
        part("BladeA", (0, 0, 0), "Box", (0.05, 1.5, 0.16), "#C8CED8", "Metal"),
        part("BladeB", (0, 0, 0), "Box", (0.05, 0.16, 1.5), "#C8CED8", "Metal")]}
    return {
        "name": "Heli_Scout",
        "tag": "Vehicle",
        "components": [
            {"type": "NetworkView"},
            {"type": "NetworkTransform"},
            # Drag damps the climb toward the height where lift equals weight, and the yaw of the turn buttons.
            {"type": "Rigidbody", "mass": 400, "drag": 0.8, "angularDrag": 2.5,
             "freezeRotationX": True, "freezeRotationZ": True},
            {"type": "BoxCollider", "size": [2.2, 1.8, 3.4], "center": [0, 1.3, 0.3]},
            {"type": "BoxCollider", "size": [0.5, 0.6, 4.4], "center": [0, 1.5, -3.0]},
            {"type": "BoxCollider", "size": [2.1, 0.2, 3.4], "center": [0, 0.1, 0.2], "friction": 0.9},
            {"type": "SoundSource", "clip": "Rotor", "loop": True, "playOnAwake": True, "volume": 0, "pitch": 0,
             "minDistance": 6, "maxDistance": 300},
            {"type": "HelicopterController", "HelicopterSound": "#SoundSource", "HelicopterModel": "#Rigidbody",
             "MainRotorController": "MainRotor#HeliRotorController",
             "SubRotorController": "TailRotor#HeliRotorController"},
        ],
        "children": [
            {"name": "Body", "children": body},
            main_rotor,
            tail_rotor,
            # The seat: walking up to the cabin offers the enter button.
            vehicle_parts.seat_trigger((5.0, 3.0, 6.0), (0, 1.5, 0.3)),
            # Just under the skids: the ground, a prop or a car there means the helicopter stands on it.
            vehicle_parts.ground_check((0, -0.05, 0.2), (2.0, 0.3, 3.0)),
            *vehicle_parts.exit_points((2.7, 0.1, 0.6), (-2.7, 0.1, 0.6)),
            vehicle_parts.chase_camera("Heli Camera", 14, 5),
        ],
    }


def plane_glider():
    body = [
        part("Fuselage", (0, 1.3, 0), "Capsule", (1.3, 7.0, 1.3), "#E8ECF2", "Metal", rot=(90, 0, 0)),
        part("Canopy", (0, 1.85, 1.1), "Sphere", (0.9, 0.7, 1.8), "#6FE8FF", "Glass"),
        part("Wing", (0, 1.2, 0.4), "Box", (8.0, 0.14, 1.6), "#E8ECF2", "Metal"),
        part("WingStripe", (0, 1.28, 0.4), "Box", (8.05, 0.04, 0.3), MAGENTA, "NeonMagenta", shadows=False),
        part("TailPlane", (0, 1.45, -3.2), "Box", (3.6, 0.1, 0.9), "#E8ECF2", "Metal"),
        part("Fin", (0, 2.15, -3.3), "Box", (0.1, 1.4, 1.0), TEAL, "NeonTeal"),
        part("Nose", (0, 1.3, 3.5), "Cone", (0.7, 0.6, 0.7), "#11151C", "Metal", rot=(90, 0, 0)),
        part("PropellerBlade", (0, 1.3, 3.85), "Box", (0.12, 2.2, 0.06), "#11151C", "Metal"),
        part("GearLeft", (-1.0, 0.32, -0.7), "Cylinder", (0.64, 0.25, 0.64), "#11151C", "Rubber", rot=(0, 0, 90)),
        part("GearRight", (1.0, 0.32, -0.7), "Cylinder", (0.64, 0.25, 0.64), "#11151C", "Rubber", rot=(0, 0, 90)),
        part("GearNose", (0, 0.32, 2.6), "Cylinder", (0.64, 0.2, 0.64), "#11151C", "Rubber", rot=(0, 0, 90)),
        part("StrutLeft", (-0.7, 0.75, -0.7), "Box", (0.1, 0.8, 0.1), "#11151C", "Metal", rot=(0, 0, -35)),
        part("StrutRight", (0.7, 0.75, -0.7), "Box", (0.1, 0.8, 0.1), "#11151C", "Metal", rot=(0, 0, 35)),
        part("StrutNose", (0, 0.75, 2.6), "Box", (0.1, 0.8, 0.1), "#11151C", "Metal"),
    ]
    particles = {"name": "Particles", "active": False, "children": [
        # A blurred disc for the spinning propeller and a thin exhaust behind the engine.
        {"name": "PropellerDisc", "position": [0, 1.3, 3.88], "components": [
            {"type": "MeshRenderer", "shape": "Cylinder", "size": [2.2, 0.02, 2.2], "material": "Glass",
             "color": [0.8, 0.85, 0.9, 0.35], "castShadows": False}], "rotation": [90, 0, 0]},
        {"name": "Exhaust", "position": [0, 1.0, 2.6], "rotation": [0, 180, 0], "components": [
            {"type": "ParticleSystem", "effect": "Custom", "playOnAwake": True, "settings": {
                "duration": 1, "loop": True, "burst": 0, "rate": 24, "lifetimeMin": 0.4, "lifetimeMax": 0.8,
                "speedMin": 1, "speedMax": 2, "spreadAngle": 12, "startSize": 0.25, "endSize": 0.6,
                "startColor": [0.7, 0.7, 0.75, 0.5], "endColor": [0.5, 0.5, 0.55, 0], "maxParticles": 80}}]}]}
    trail = {"type": "ParticleSystem", "effect": "Custom", "playOnAwake": True, "settings": {
        # Dense enough to read as a line at flying speed.
        "duration": 1, "loop": True, "burst": 0, "rate": 160, "lifetimeMin": 0.9, "lifetimeMax": 1.1,
        "speedMin": 0, "speedMax": 0.2, "spreadAngle": 5, "startSize": 0.6, "endSize": 0.1,
        "startColor": [0.1, 0.9, 0.82, 0.8], "endColor": [1.0, 0.25, 0.7, 0], "additive": True,
        "maxParticles": 220}}
    trails = {"name": "Trails", "active": False, "children": [
        {"name": "TrailLeft", "position": [-3.9, 1.2, 0.2], "components": [trail]},
        {"name": "TrailRight", "position": [3.9, 1.2, 0.2], "components": [trail]}]}
    return {
        "name": "Plane_Glider",
        "tag": "Vehicle",
        "components": [
            {"type": "NetworkView"},
            {"type": "NetworkTransform"},
            # Parked until its first driver: heavy, and held by the parked drag.
            # The centre of mass sits ahead of the main gear, so the rolling plane keeps its heading.
            {"type": "Rigidbody", "mass": 2000, "drag": 0.15, "angularDrag": 0.12, "centerOfMass": [0, 1.0, 0.3]},
            # The gear slides: the body's friction is its first collider's.
            {"type": "SphereCollider", "radius": 0.32, "center": [-1.0, 0.32, -0.7], "friction": 0.02},
            {"type": "SphereCollider", "radius": 0.32, "center": [1.0, 0.32, -0.7], "friction": 0.02},
            {"type": "SphereCollider", "radius": 0.32, "center": [0, 0.32, 2.6], "friction": 0.02},
            {"type": "BoxCollider", "size": [1.3, 1.3, 7.4], "center": [0, 1.3, 0], "friction": 0.02},
            {"type": "BoxCollider", "size": [8.0, 0.14, 1.6], "center": [0, 1.2, 0.4], "friction": 0.02},
            {"type": "BoxCollider", "size": [3.6, 1.4, 1.0], "center": [0, 1.7, -3.2], "friction": 0.02},
            {"type": "SoundSource", "clip": "EngineHum", "loop": True, "playOnAwake": True, "volume": 0,
             "pitch": 0.7, "minDistance": 4, "maxDistance": 120},
            {"type": "AeroplaneController", "m_MaxEnginePower": 15, "m_Lift": 0.02, "m_ZeroLiftSpeed": 300,
             "m_RollEffect": 0.5, "m_PitchEffect": 0.6, "m_YawEffect": 0.2, "m_BankedTurnEffect": 0.5,
             "m_AerodynamicEffect": 0.02, "m_AutoTurnPitch": 0.5, "m_AutoRollLevel": 0.2,
             "m_AutoPitchLevel": 0.2, "m_AirBrakesEffect": 6, "m_ThrottleChangeSpeed": 1.0,
             "m_DragIncreaseFactor": 0.001, "parked": True},
            {"type": "AeroplaneUserControl2Axis", "maxRollAngle": 60, "maxPitchAngle": 35},
            {"type": "AeroplaneAudio", "m_EngineSound": "PlaneEngine", "m_WindSound": "Wind", "sound": False},
            {"type": "GetInAndOutPlane"},
        ],
        "children": [
            {"name": "Body", "children": body},
            particles,
            trails,
            # The seat: walking up to the cockpit or under the wing offers the enter button.
            vehicle_parts.seat_trigger((6.0, 3.0, 8.0), (0, 1.5, 0)),
            # Behind the wing on either side: clear of the wing, the tail plane and the gear.
            *vehicle_parts.exit_points((-2.0, 0.1, -1.6), (2.0, 0.1, -1.6)),
            vehicle_parts.chase_camera("Plane Camera", 16, 5),
        ],
    }


def rect(amin, amax, pivot, pos, size):
    return {"type": "UiRect", "anchorMin": list(amin), "anchorMax": list(amax), "pivot": list(pivot),
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def caption(value, size=22, color="#FFFFFF"):
    return {"name": "Text", "components": [
        rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)),
        {"type": "Text", "text": value, "fontSize": size, "alignment": "MiddleCenter", "color": color,
         "shadow": True, "wrap": False}]}


def mobile_aircraft_controls():
    stick = {"name": "Stick", "components": [
        rect((0, 0), (0, 0), (0.5, 0.5), (170, 170), (240, 240)),
        {"type": "Image", "color": [1, 1, 1, 0.16], "rounding": 120},
        {"type": "Joystick", "auto": False, "radius": 70, "joy_model": "PlaneControls/Touch/Stick/Knob",
         "horizontalAxisName": "PlaneRoll", "verticalAxisName": "PlanePitch"}],
        "children": [{"name": "Knob", "components": [
            rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (100, 100)),
            {"type": "Image", "color": [1, 1, 1, 0.4], "rounding": 50, "raycastTarget": False}]}]}
    slow = {"name": "Slow", "components": [
        rect((1, 0), (1, 0), (0.5, 0.5), (-130, 140), (150, 150)),
        {"type": "Image", "color": KEY, "rounding": 75},
        {"type": "TouchButton", "buttonName": "Fire1"}], "children": [caption("SLOW", 26)]}
    touch = {"name": "Touch", "components": [rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), {"type": "TouchOnly"}],
             "children": [stick, slow]}

    def button(name, pos, text, color):
        return {"name": name, "components": [
            rect((1, 0.5), (1, 0.5), (1, 0.5), pos, (180, 56)),
            {"type": "Image", "color": color, "rounding": 10},
            {"type": "Button"}], "children": [caption(text)]}

    controls = {"name": "PlaneControls", "tag": "PlaneControls",
                # Out of the display's cut-outs, like the HUD's own controls.
                "components": [rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), {"type": "SafeAreaContent"}],
                "children": [
                    touch,
                    # Below the HUD's leave button on the right edge.
                    button("On/Off", (-16, 96), "ENGINE", [0.1, 0.45, 0.4, 0.8]),
                    button("Break", (-16, 32), "AIR BRAKE", KEY),
                    {"name": "BreakingText", "components": [
                        rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -80), (500, 40)),
                        {"type": "Text", "text": "", "fontSize": 28, "alignment": "MiddleCenter",
                         "color": "#FFD34D", "shadow": True, "wrap": False}]}]}
    return {"name": "MobileAircraftControls", "components": [
        {"type": "Canvas", "referenceWidth": 1280, "referenceHeight": 720, "match": 0.5, "sortOrder": 2}],
        "children": [controls]}


HELI_BUTTONS = [
    # name, caption, position from the bottom-right corner, ControlPanel operation
    # Below the HUD's leave button on the right edge.
    ("Up", "UP", (-130, 220), "Up"),
    ("Down", "DOWN", (-130, 80), "Down"),
    ("Forward", "FWD", (-1080, 330), "Forward"),
    ("Back", "BACK", (-1080, 120), "Back"),
    ("Left", "LEFT", (-1185, 225), "Left"),
    ("Right", "RIGHT", (-975, 225), "Right"),
]


def heli_controls():
    """The children and components of the HUD's "Heli Controls": six buttons that hold a ControlPanel flag
    while pressed, and the keyboard for them."""
    buttons = []
    for name, text, pos, op in HELI_BUTTONS:
        target = "Heli Controls#ControlPanel"
        buttons.append({"name": name, "components": [
            rect((1, 0), (1, 0), (0.5, 0.5), pos, (120, 120)),
            {"type": "Image", "color": KEY, "rounding": 60},
            {"type": "PointerEvents",
             "onPointerDown": [{"target": target, "method": op + "True"}],
             "onPointerUp": [{"target": target, "method": op + "False"}]},
            # Touch keys: the desktop flies with its keyboard.
            {"type": "TouchOnly"}], "children": [caption(text)]})
    return [{"type": "ControlPanel"}, {"type": "ControlPanelKeys"}], buttons


def generate():
    return {"templates/%s.json" % t["name"]: t for t in (heli_scout(), plane_glider(), mobile_aircraft_controls())}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
