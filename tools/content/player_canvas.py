#!/usr/bin/env python3
"""Writes the match HUD templates: PlayerCanvas, ChatLine and ScoreRow (content/templates/).

Layout is for a phone in landscape at the 1280 x 720 reference size: chat and kill feed top left, vitals and
ammunition top right, movement stick bottom left, look pads on the right half with fire and the action keys
bottom right, weapon slots above them, spawn menu and remove buttons at the top edge, crosshair in the middle.
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import aircraft  # noqa: E402
import content_json  # noqa: E402

GENERATOR = "tools/content/player_canvas.py"

ACCENT = "#19E3D0"       # teal
ACCENT2 = "#FF3FB4"      # magenta
KEY = [0.16, 0.22, 0.34, 0.62]
GUI = "#GuiManager"


def rect(amin, amax, pivot, pos, size):
    return {"type": "UiRect", "anchorMin": list(amin), "anchorMax": list(amax), "pivot": list(pivot),
            "anchoredPosition": list(pos), "sizeDelta": list(size)}


def node(name, r, comps=(), children=(), active=True):
    e = {"name": name, "components": [r] + list(comps)}
    if children:
        e["children"] = list(children)
    if not active:
        e["active"] = False
    return e


def text(value, size=24, align="MiddleCenter", color="#FFFFFF", shadow=True):
    return {"type": "Text", "text": value, "fontSize": size, "alignment": align, "color": color,
            "shadow": shadow, "wrap": False}


def label(name, value, size=24, align="MiddleCenter", color="#FFFFFF"):
    return node(name, rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [text(value, size, align, color)])


def image(color, rounding=0, raycast=True):
    return {"type": "Image", "color": color, "rounding": rounding, "raycastTarget": raycast}


def call(method, argument=None):
    c = {"target": GUI, "method": method}
    if argument is not None:
        c["argument"] = argument
    return c


def button(name, r, caption, calls=(), color=KEY, size=24, interactable=True, active=True, rounding=10):
    comps = [image(color, rounding), {"type": "Button", "interactable": interactable,
                                      "onClick": list(calls)}]
    # A greyed-out button reads greyed out in its caption too.
    return node(name, r, comps, [label("Text", caption, size, color="#FFFFFF" if interactable else "#7A8090")],
                active)


def touch_key(name, pos, diameter, caption, button_name):
    r = rect((1, 0), (1, 0), (0.5, 0.5), pos, (diameter, diameter))
    comps = [image(KEY, diameter / 2), {"type": "TouchButton", "buttonName": button_name}]
    return node(name, r, comps, [label("Text", caption, 22 if diameter < 120 else 30)])


def pickup_button():
    # The crate sets the icon and the caption; the icon keeps its round shape and the caption sits under it.
    icon = {"type": "Image", "color": "#FFFFFF", "rounding": 0, "raycastTarget": True, "preserveAspect": True}
    caption = node("Text", rect((0, 0), (1, 0), (0.5, 1), (0, -4), (80, 32)), [text("", 24)])
    # Centre right, in the gap between the action keys and the screen's middle.
    return node("PickupButton", rect((1, 0), (1, 0), (0.5, 0.5), (-415, 255), (110, 110)),
                [icon, {"type": "Button", "interactable": True, "onClick": []},
                 {"type": "ButtonShortcut", "buttonName": "Use"}, {"type": "RotateIcon"}], [caption], active=False)


def top_right():
    rows = []
    for i, (name, icon_color, value) in enumerate((("HpText", "#FF4D5E", "100"), ("ArmorText", "#4DA6FF", "0"),
                                                   ("BulletsText", "#FFD34D", "0/0"))):
        y = -16 - i * 56
        rows.append(node(name + "Icon", rect((1, 1), (1, 1), (1, 1), (-196, y - 8), (32, 32)),
                         [image(icon_color, 6, raycast=False)]))
        rows.append(node(name, rect((1, 1), (1, 1), (1, 1), (-16, y), (170, 48)),
                         [text(value, 40, "MiddleRight")]))
    return node("TopRight", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [], rows)


def leave_button():
    # Top left above the chat, and drawn over every panel: a dead player or one in the spawn menu can leave.
    return button("ExitButton", rect((0, 1), (0, 1), (0, 1), (16, -16), (120, 44)), "Leave",
                  [call("ExitLobby")], color=[0.35, 0.05, 0.12, 0.85], size=20)


def chat():
    return [
        node("Chat", rect((0, 1), (0, 1), (0, 1), (16, -72), (560, 232)),
             [image([0, 0, 0, 0.12], 8, raycast=False),
              {"type": "VerticalLayoutGroup", "paddingLeft": 10, "paddingRight": 10, "paddingTop": 6, "spacing": 2},
              # The box would sit inside the scope's clear circle; the lines stay.
              {"type": "ChatBackdrop", "cover": "SniperPanel"}]),
        # Short of the crosshair on a 4:3 tablet with a notch on its long edge.
        node("ChatInput", rect((0, 1), (0, 1), (0, 1), (16, -312), (360, 40)),
             [image([0.92, 0.94, 1.0, 0.85], 6),
              {"type": "TextInput", "placeholder": "Say something...", "fontSize": 20, "characterLimit": 120,
               "onSubmit": [call("SendMessageChat")]}]),
    ]


def compass():
    # Top centre under SPAWN: where the other players are, by bearing, name and distance.
    return node("Compass", rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -70), (440, 30)),
                [image([0, 0, 0, 0.3], 8, raycast=False), {"type": "Compass", "halfSpan": 90, "fontSize": 18}])


def crosshair():
    # Thin marks around the exact centre; the centre pixel itself stays clear.
    parts = []
    for i, (dx, dy, w, h) in enumerate(((0, 12, 2, 12), (0, -12, 2, 12), (12, 0, 12, 2), (-12, 0, 12, 2))):
        parts.append(node("Mark%d" % i, rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (dx, dy), (w, h)),
                          [image([1, 1, 1, 0.9], 0, raycast=False)]))
    return node("Crosshair", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (40, 40)), [], parts)


def mouse_sensitivity():
    # The look pads move the view as far per pixel as the mouse does.
    with open(os.path.join(os.path.dirname(__file__), "..", "..", "content", "input.json")) as f:
        axes = json.load(f)["axes"]
    def mouse_entry(axis):
        entries = axis if isinstance(axis, list) else [axis]
        return next(e for e in entries if "mouse" in e)

    x, y = mouse_entry(axes["Mouse X"])["sensitivity"], mouse_entry(axes["Mouse Y"])["sensitivity"]
    assert x == y, "the look pads take one sensitivity for both axes"
    return x


MOUSE_SENSITIVITY = mouse_sensitivity()


def look_pads():
    # Touch-only, under everything else: the scope's surround lies above them and below the keys that stay
    # usable while scoped (fire, reload, weapon slots), so those keys still show over the dark surround.
    pads = []
    for i in range(3):
        pads.append(node("TouchPad%d" % (i + 1), rect((0.5, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)),
                         [image([0, 0, 0, 0], 0),
                          {"type": "TouchPad", "horizontalAxisName": "Mouse X", "verticalAxisName": "Mouse Y",
                           "sensitivity": MOUSE_SENSITIVITY, "enabled": i == 0}]))
    return node("LookPads", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [{"type": "TouchOnly"}], pads)


SLOT_X = -442  # centre of the first slot from the right edge; the last ends 16 units from it
SLOT_Y = 425   # centre height: above JUMP (367), below the vitals (544) and the screen's middle (360 + 20)


def mobile_panel():
    stick = node("JoyStick", rect((0, 0), (0, 0), (0.5, 0.5), (170, 170), (240, 240)),
                 [image([1, 1, 1, 0.16], 120),
                  {"type": "Joystick", "auto": False, "radius": 70, "joy_model": "MobilePanel/JoyStick/Knob",
                   "horizontalAxisName": "Horizontal", "verticalAxisName": "Vertical"}],
                 [node("Knob", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (100, 100)),
                       [image([1, 1, 1, 0.4], 50, raycast=False)])])
    keys = [touch_key("Fire", (-130, 140), 160, "FIRE", "Fire"),
            touch_key("Aim", (-305, 105), 104, "AIM", "Aim"),
            touch_key("Jump", (-130, 315), 104, "JUMP", "Jump"),
            touch_key("Sit", (-290, 245), 92, "SIT", "Sit"),
            touch_key("Reload", (-440, 95), 92, "RELOAD", "Reload")]
    # The slot row sits on the right edge just above the action keys: clear of the crosshair on a 4:3 tablet
    # (the canvas keeps the reference height, so the row stays above the screen's middle) and of the vitals.
    slots = []
    for i in range(4):
        slots.append(button("Weapon%d" % (i + 1), rect((1, 0), (1, 0), (0.5, 0.5), (SLOT_X + i * 96, SLOT_Y), (84, 56)),
                            str(i + 1), [call("SelectWeapon", i)], size=26))
    slots.append(node("NextWeapon", rect((1, 0), (1, 0), (0.5, 0.5), (SLOT_X + 4 * 96, SLOT_Y), (84, 56)),
                      [image(KEY, 10), {"type": "TouchButton", "buttonName": "NextWeapon"}],
                      [label("Text", ">>", 26)]))
    remove = node("Remove", rect((0.5, 1), (0.5, 1), (0.5, 1), (110, -16), (150, 48)),
                  [image([0.35, 0.05, 0.12, 0.7], 10), {"type": "TouchButton", "buttonName": "Remove"}],
                  [label("Text", "REMOVE", 20)])
    return node("MobilePanel", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [{"type": "TouchOnly"}],
                [stick] + keys + slots + [remove])


def vehicle_controls():
    # The seat code binds the enter and leave buttons' clicks; "Vehicle" (F) clicks whichever is shown.
    def seat_button(name, caption, pos, color=KEY, size=(220, 64)):
        b = button(name, rect((1, 0.5), (1, 0.5), (1, 0.5), pos, size), caption, color=color, size=22,
                   active=False)
        b["components"].append({"type": "ButtonShortcut", "buttonName": "Vehicle"})
        return b
    enter = [0.05, 0.42, 0.40, 0.8]
    leave = [0.35, 0.05, 0.12, 0.75]
    # A touch key: on the desktop Space is the handbrake.
    brake = node("Break", rect((0, 0), (0, 0), (0.5, 0.5), (420, 110), (150, 120)),
                 [image([0.9, 0.3, 0.1, 0.55], 16), {"type": "TouchButton", "buttonName": "Jump"},
                  {"type": "TouchOnly"}],
                 [label("Text", "Brake", 24)], active=False)
    return [
        # Left of JUMP and above SIT, short of the crosshair of a 4:3 screen (with a notch on its side too).
        seat_button("CarKeys", "Get in", (-230, 0), enter, (170, 56)),
        seat_button("HeliKeys", "Get in", (-230, 0), enter, (170, 56)),
        seat_button("PlaneKeys", "Get in", (-230, 0), enter, (170, 56)),
        node("Heli Controls", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), aircraft.heli_controls()[0],
             aircraft.heli_controls()[1], active=False),
        node("Car Locked", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 120), (300, 40)),
             [text("Vehicle taken", 26, color="#FF4D5E")], active=False),
        seat_button("Leave Car", "Leave car", (-16, -40), leave),
        seat_button("Leave Heli", "Leave heli", (-16, -40), leave),
        seat_button("Leave Plane", "Leave plane", (-16, -40), leave),
        brake,
    ]


SCOPE = "SniperAim#SniperScopeToggle"
# The scope picture: a square of SCOPE_SIZE canvas units with the clear circle in the middle (icons.py draws
# it with the same proportion), wider than the screen is tall so that it covers phones and tablets alike.
SCOPE_SIZE = 900
SCOPE_BLACK = [0.0, 0.0, 0.0, 1.0]


def reticle():
    # Fine cross hairs that thicken towards the rim, with a small gap and a red dot at the exact centre.
    dark = [0.02, 0.02, 0.02, 0.95]
    marks = []
    for i, (x, y, w, h) in enumerate(((-170, 0, 320, 2), (170, 0, 320, 2), (0, -170, 2, 320), (0, 170, 2, 320),
                                      (-265, 0, 130, 6), (265, 0, 130, 6), (0, -265, 6, 130))):
        marks.append(node("Line%d" % i, rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (x, y), (w, h)),
                          [image(dark, 0, raycast=False)]))
    for i, d in enumerate((60, 120)):
        for j, (x, y) in enumerate(((-d, 0), (d, 0), (0, -d))):
            marks.append(node("Dot%d_%d" % (i, j), rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (x, y), (6, 6)),
                              [image(dark, 3, raycast=False)]))
    marks.append(node("Centre", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (4, 4)),
                      [image([1.0, 0.15, 0.15, 0.95], 2, raycast=False)]))
    return node("Reticle", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (0, 0)), [], marks)


def sniper():
    half = SCOPE_SIZE / 2 - 2  # the bars overlap the picture's black edge a little
    mask = node("Mask", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (SCOPE_SIZE, SCOPE_SIZE)),
                [{"type": "Image", "color": "#FFFFFF", "sprite": "Icons/scope_mask", "raycastTarget": False}])
    left = node("LeftBar", rect((0, 0), (0.5, 1), (0, 0.5), (0, 0), (-half, 0)), [image(SCOPE_BLACK, 0, False)])
    right = node("RightBar", rect((0.5, 0), (1, 1), (1, 0.5), (0, 0), (-half, 0)), [image(SCOPE_BLACK, 0, False)])
    top = node("TopBar", rect((0, 0.5), (1, 1), (0.5, 1), (0, 0), (0, -half)), [image(SCOPE_BLACK, 0, False)])
    bottom = node("BottomBar", rect((0, 0), (1, 0.5), (0.5, 0), (0, 0), (0, -half)), [image(SCOPE_BLACK, 0, False)])
    # Right edge, below the scope toggle; the jump key it overlaps is hidden while scoped.
    zoom = node("ZoomButton", rect((1, 0.5), (1, 0.5), (1, 0.5), (-16, 0), (110, 56)),
                [image([0.1, 0.55, 0.5, 0.9], 10),
                 {"type": "Button", "onClick": [{"target": SCOPE, "method": "ZoomButton"}]},
                 {"type": "ButtonShortcut", "buttonName": "Zoom"},
                 {"type": "IgnoreUiRaycastWhenInactive"}],
                [label("Text", "ZOOM", 24)])
    panel = node("SniperPanel", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [],
                 [mask, left, right, top, bottom, reticle(), zoom], active=False)
    # The toggle lights its frame while the scope is up.
    lit = node("On", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0.1, 0.89, 0.82, 0.55], 10, False)],
               active=False)
    # Right edge under the vitals, above the weapon row.
    aim = node("SniperAim", rect((1, 1), (1, 1), (1, 1), (-16, -190), (110, 56)),
               [image(KEY, 10),
                {"type": "Toggle", "isOn": False, "graphic": "SniperAim/On",
                 "onValueChanged": [{"target": SCOPE, "method": "ToggleScope"}]},
                {"type": "ButtonShortcut", "buttonName": "Scope"},
                {"type": "SniperScopeToggle", "spawnmenu": "SpawnMenuButton", "jump": "MobilePanel/Jump",
                 "sit": "MobilePanel/Sit", "aim": "MobilePanel/Aim", "delprop": "MobilePanel/Remove",
                 "sniperpanel": "SniperPanel", "joystick": "MobilePanel/JoyStick",
                 "touchpad": "LookPads/TouchPad1"}],
               [lit, label("Text", "SCOPE", 24)], active=False)
    return panel, aim


def fps_display():
    # Top centre, under the compass; small, and only when asked for (F3).
    return node("FpsDisplay", rect((0.5, 1), (0.5, 1), (0.5, 1), (10, -128), (240, 24)),
                [text("", 17, color="#B8C2D6"), {"type": "FpsDisplay", "interval": 0.5}])


def mode_strip():
    # The team modes' scores and flag or point states, top centre under the compass and the three rows of
    # names it keeps in these modes, between the kill feed and the health labels, far above the crosshair.
    # Shown only in a team mode.
    return node("ModeStrip", rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -196), (600, 60)),
                [image([0.02, 0.02, 0.06, 0.72], 10, False)],
                [node("Text", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)),
                      [text("", 20, "MiddleCenter")])], active=False)


def round_end_panel():
    return node("RoundEndPanel", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0.02, 0.0, 0.06, 0.7], 0, False)],
                [node("Text", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 60), (900, 240)),
                      [text("", 46, "MiddleCenter")])], active=False)


def respawn_panel():
    btn = button("RespawnButton", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, -40), (380, 110)), "RESPAWN",
                 [call("OnClickRespawnButton")], color="#19B8AA", size=44, rounding=16)
    title = node("Title", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 90), (600, 70)),
                 [text("You were killed", 48, color="#FF3FB4")])
    return node("RespawnPanel", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0.02, 0.0, 0.06, 0.62])],
                [title, btn], active=False)


def players_list():
    header = node("Header", rect((0, 1), (1, 1), (0.5, 1), (0, -12), (-40, 40)), [],
                  [node("Nickname", rect((0, 0), (0.6, 1), (0, 0.5), (16, 0), (0, 0)), [text("Player", 26, "MiddleLeft", ACCENT)]),
                   node("Kills", rect((0.6, 0), (0.8, 1), (0.5, 0.5), (0, 0), (0, 0)), [text("Kills", 26, color=ACCENT)]),
                   node("Deaths", rect((0.8, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [text("Deaths", 26, color=ACCENT)])])
    rows = node("Rows", rect((0, 0), (1, 1), (0.5, 1), (0, -60), (-40, -80)),
                [{"type": "VerticalLayoutGroup", "spacing": 4}])
    return node("PlayersList", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (680, 460)),
                [image([0.03, 0.03, 0.08, 0.82], 14)], [header, rows], active=False)


SPAWN_SECTIONS = [
    ("PropsMenu", "Props", ["Prop_Crate", "Prop_Barrel", "Prop_GasTank", "Prop_Cone", "Prop_Ramp", "Prop_Wall",
                            "Prop_Ball"]),
    ("CarMenu", "Cars", ["Car_Buggy", "Car_Truck"]),
    ("HeliMenu", "Helicopters", ["Heli_Scout"]),
    ("PlaneMenu", "Planes", ["Plane_Glider"]),
]


def spawn_menu():
    sections = []
    y = -56
    for name, title, entries in SPAWN_SECTIONS:
        tiles = []
        for t in entries:
            exists = os.path.exists(os.path.join(content_json.CONTENT, "templates", t + ".json"))
            caption = t.split("_", 1)[1]
            # Templates that do not exist yet stay listed, greyed out.
            tiles.append(button(t, rect((0, 1), (0, 1), (0, 1), (0, 0), (150, 64)), caption,
                                [call("SpawnOject", t)], color=[0.1, 0.16, 0.24, 0.9], size=20,
                                interactable=exists))
        rows = (len(tiles) + 4) // 5
        sections.append(node(name, rect((0, 1), (1, 1), (0.5, 1), (0, y), (-40, 40 + rows * 72)), [],
                             [node("Title", rect((0, 1), (1, 1), (0.5, 1), (0, 0), (0, 34)),
                                   [text(title, 24, "MiddleLeft", ACCENT)]),
                              node("Tiles", rect((0, 0), (1, 1), (0.5, 1), (0, -38), (0, -38)),
                                   [{"type": "GridLayoutGroup", "cellSize": [150, 64], "spacing": [8, 8],
                                     "columns": 5}], tiles)]))
        y -= 40 + rows * 72 + 8
    close = button("Close", rect((1, 1), (1, 1), (1, 1), (-12, -12), (44, 44)), "X", [call("ActiveSpawnMenu")])
    title = node("Title", rect((0, 1), (1, 1), (0.5, 1), (0, -10), (0, 40)), [text("Spawn", 30, color=ACCENT2)])
    return node("SpawnMenu", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, -30), (860, 640)),
                [image([0.03, 0.03, 0.08, 0.88], 14)], [title, close] + sections, active=False)


def safe(entity):
    """Keeps a HUD group out of the display's cut-outs: it lays out against the screen's safe area."""
    entity["components"] = entity["components"] + [{"type": "SafeAreaContent"}]
    return entity


def generate():
    scope_panel, scope_button = sniper()
    touchpads = ["LookPads/TouchPad%d#TouchPad" % (i + 1) for i in range(3)]
    canvas = {
        "name": "PlayerCanvas",
        "tag": "PlayerCanvas",
        "components": [
            # Scaled by the height: every screen gets the reference's 720 units top to bottom, so the edge
            # groups never squeeze into each other on a wide phone; a 4:3 tablet is 960 units wide.
            {"type": "Canvas", "referenceWidth": 1280, "referenceHeight": 720, "match": 1, "sortOrder": 1},
            {"type": "GuiManager",
             "bullets_text": "TopRight/BulletsText#Text", "hp_text": "TopRight/HpText#Text",
             "armor_text": "TopRight/ArmorText#Text", "players_list": "PlayersList",
             "players_list_root": "PlayersList/Rows", "respawn_panel": "RespawnPanel",
             "mobile_panel": "MobilePanel", "respawn_button": "RespawnPanel/RespawnButton#Button",
             "spawn_menu": "SpawnMenu", "gravity_buttons": ["GravityButtons/Grab", "GravityButtons/Throw"],
             "chat": "Chat", "pickup_button": "PickupButton", "touchpads": touchpads},
            # Other players' name tags hide behind buildings as the local camera sees them.
            {"type": "NameTagSight", "lookEvery": 0.1, "fadePerSecond": 6},
        ],
        # The look pads, the scope's ring, the crosshair and the dimming panels cover the whole screen (the
        # crosshair stays at its exact centre); everything a player presses or reads keeps to the safe area.
        "children": [
            look_pads(),
            scope_panel,
            safe(mobile_panel()),
            crosshair(),
            *[safe(e) for e in chat()],
            safe(compass()),
            safe(top_right()),
            safe(button("SpawnMenuButton", rect((0.5, 1), (0.5, 1), (0.5, 1), (-90, -16), (150, 48)), "SPAWN",
                        [call("ActiveSpawnMenu")], size=20)),
            safe(pickup_button()),
            safe(node("GravityButtons", rect((1, 0.5), (1, 0.5), (1, 0.5), (-16, -100), (200, 130)), [],
                      [button("Grab", rect((0, 1), (1, 1), (0.5, 1), (0, 0), (0, 60)), "GRAB"),
                       button("Throw", rect((0, 0), (1, 0), (0.5, 0), (0, 0), (0, 60)), "THROW")],
                      active=False)),
            *[safe(e) for e in vehicle_controls()],
            safe(scope_button),
            safe(fps_display()),
            safe(mode_strip()),
            safe(players_list()),
            safe(spawn_menu()),
            respawn_panel(),
            safe(leave_button()),
            round_end_panel(),
        ],
    }
    chat_line = {"name": "ChatLine", "components": [
        rect((0, 1), (0, 1), (0, 1), (0, 0), (540, 26)),
        {"type": "Text", "text": "", "fontSize": 21, "alignment": "MiddleLeft", "shadow": True, "wrap": False}]}
    score_row = {"name": "ScoreRow", "components": [
        rect((0, 1), (0, 1), (0, 1), (0, 0), (600, 36)), image([1, 1, 1, 0.06], 6), {"type": "Button"}],
        "children": [
            node("Nickname", rect((0, 0), (0.6, 1), (0, 0.5), (16, 0), (0, 0)), [text("", 24, "MiddleLeft")]),
            node("Kills", rect((0.6, 0), (0.8, 1), (0.5, 0.5), (0, 0), (0, 0)), [text("0", 24)]),
            node("Deaths", rect((0.8, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [text("0", 24)])]}
    return {"templates/%s.json" % name: t
            for name, t in (("PlayerCanvas", canvas), ("ChatLine", chat_line), ("ScoreRow", score_row))}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
