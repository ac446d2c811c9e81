#!/usr/bin/env python3
"""Writes the loadout and settings screens the main menu nests (content/templates/):

- "LoadoutPanel": the showcase stage (a turntable with every character, the guns the showcase character
  holds, a weapon pedestal and a camo pedestal, lit and filmed by its own camera) and its screen: tabs
  "Character", "Weapons" and "Camo" with the character, primary, secondary, weapon, gun and camo pickers.
- "SettingsPanel": graphics quality, the language in use, the three links and the controls page ("Controls"):
  every action with its keyboard keys and its game controller binding, each a button that rebinds it.

Both are drawn over the menu (higher canvas order, higher camera depth) while they are active. The stage
stands far from the menu's own set so that neither shows in the other's view.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import characters  # noqa: E402
import content_json  # noqa: E402
import weapons  # noqa: E402
from player_canvas import button, image, label, node, rect, text  # noqa: E402

GENERATOR = "tools/content/loadout.py"

CHARACTER_NAMES = list(characters.CHARACTERS)
PRIMARY_BASE = ["Carbine", "Sniper", "Shotgun", "RPG", "Grenade Launcher", "Plasma Thrower"]
SECONDARY_BASE = ["Revolver"]
PRIMARIES = PRIMARY_BASE + ["Flame Thrower"]
SECONDARIES = SECONDARY_BASE + ["Blaster"]
CAMOS = ["Woodland", "Desert", "Arctic", "Tiger", "Digital", "Neon", "Carbon", "Gold"]
MESH_OF = {w[0]: w[10] for w in weapons.WEAPONS}
STAGE = [200.0, 0.0, 0.0]  # far from the menu's set
PANEL = [0.06, 0.08, 0.14, 0.82]
PICKER_BG = [0.93, 0.95, 0.98, 1]
OPAQUE = [0.07, 0.09, 0.15, 1]


def default_material(weapon):
    return "Sci-Fi Rifle" if weapon == "Flame Thrower" else "Default"


def gun_mesh(weapon):
    return {"type": "MeshRenderer", "shape": "Parts", "parts": weapons.MESHES[MESH_OF[weapon]],
            "material": default_material(weapon)}


def held_gun(weapon):
    # Primaries in the right hand, secondaries holstered at the left hip, grenades on the belt.
    if weapon in PRIMARIES:
        pos, rot = [0.3, 1.1, 0.1], [0, 0, 0]
    elif weapon in SECONDARIES:
        pos, rot = [-0.31, 0.98, 0.02], [75, 0, 0]
    else:
        pos, rot = [0.16, 0.95, 0.17], [0, 0, 0]
    e = {"name": weapon, "position": pos, "rotation": rot,
         "components": [gun_mesh(weapon), {"type": "ApplyCamoInGame"}]}
    if weapon not in ("Carbine", "Revolver", "Grenades"):
        e["active"] = False
    return e


def showcase_character(name):
    body = characters.character(name)["children"][0]
    # The player's weapon holder holds game weapons; the showcase's guns hang under "CharacterGuns".
    arm = next(c for c in body["children"] if c["name"] == "RightArm")
    arm["children"] = [c for c in arm["children"] if c["name"] != "WeaponHolder"]
    e = {"name": name, "components": body.get("components", []), "children": body["children"]}
    if name != "ScavGirl":
        e["active"] = False
    return e


def pedestal(name, guns, active):
    # A gun floats large beside the character, side on to the camera.
    e = {"name": name, "position": [0.3, 1.0, -1.7], "rotation": [0, 180, 0], "children": [
        {"name": "Plinth", "position": [0, -0.22, 0.1],
         "components": [{"type": "MeshRenderer", "shape": "Cylinder", "size": [0.5, 0.06, 0.5],
                         "material": "Metal"}]},
        {"name": "Guns", "rotation": [0, 90, 0], "scale": [1.3, 1.3, 1.3], "children": guns}]}
    if not active:
        e["active"] = False
    return e


def stage():
    # A drag over the stage turns the showcase (the touch area is on the loadout screen).
    turntable = {"name": "Turntable", "rotation": [0, 200, 0], "components": [{"type": "RotateObjectOnTouch"}],
                 "children": [
        {"name": "Disc", "position": [0, 0.05, 0],
         "components": [{"type": "MeshRenderer", "shape": "Cylinder", "size": [1.8, 0.1, 1.8],
                         "material": "Ramp Steel"}]},
        # The bodies are built for a capsule centred 0.9 m up; the showcase stands their feet on the disc.
        {"name": "Characters", "position": [0, -0.36, 0], "children": [showcase_character(n) for n in CHARACTER_NAMES]},
        {"name": "CharacterGuns", "position": [0, -0.36, 0], "children": [held_gun(w) for w in weapons.NAMES]},
    ]}
    weapon_guns = [{"name": w, "active": w == "Carbine", "components": [gun_mesh(w)]} for w in weapons.NAMES]
    # Showcase guns of the camo menu: the parts sit on a direct child, which the camo picker repaints.
    camo_guns = [{"name": w, "active": w == "Carbine",
                  "components": [{"type": "GetDefaultCamo", "DefaultMat": default_material(w)}],
                  "children": [{"name": "Model", "components": [gun_mesh(w)]}]} for w in weapons.NAMES]
    return {"name": "Stage", "position": STAGE, "children": [
        {"name": "ShowcaseCamera", "tag": "MainCamera", "position": [-0.5, 1.25, -3.7], "rotation": [5, 3, 0],
         "components": [{"type": "Camera", "fieldOfView": 40, "depth": 5}]},
        {"name": "Floor", "components": [{"type": "MeshRenderer", "shape": "Plane", "size": [30, 1, 30],
                                          "material": "Plaza Tile", "castShadows": False}]},
        {"name": "Backdrop", "position": [0, 4, 6], "components": [
            {"type": "MeshRenderer", "shape": "Box", "size": [30, 8, 0.2], "material": "Tower Slate"}]},
        {"name": "NeonLeft", "position": [-4.5, 2, 5.5], "components": [
            {"type": "MeshRenderer", "shape": "Box", "size": [0.15, 4, 0.15], "material": "NeonTeal"}]},
        {"name": "NeonRight", "position": [4.5, 2, 5.5], "components": [
            {"type": "MeshRenderer", "shape": "Box", "size": [0.15, 4, 0.15], "material": "NeonMagenta"}]},
        turntable,
        pedestal("WeaponPedestal", weapon_guns, False),
        pedestal("CamoPedestal", camo_guns, False),
    ]}


def picker(name, r, options, method, target):
    return node(name, r, [image(PICKER_BG, 8),
                          {"type": "Picker", "options": options, "fontSize": 24, "textColor": "#101420",
                           "itemHeight": 40, "onValueChanged": [{"target": target, "method": method}]}])


def row(i):
    # Label and picker rows of the left column, top-down.
    return -70 - i * 96


def caption(name, value, y):
    return node(name, rect((0, 1), (1, 1), (0.5, 1), (0, y), (-40, 30)), [text(value, 22, "MiddleLeft")])


def field(i):
    return rect((0, 1), (1, 1), (0.5, 1), (0, row(i) - 32), (-40, 50))


def tab_panel(name, children, active):
    return node(name, rect((0, 0), (0, 1), (0, 0.5), (16, -40), (420, -120)), [image(PANEL, 14)], children,
                active)


def screen():
    cs, sw, sc = "#CharacterSelect", "#SelectWeapon", "#SelectCamo"
    character_tab = tab_panel("CharacterTab", [
        caption("CharacterLabel", "Character", row(0)),
        picker("CharacterPicker", field(0), CHARACTER_NAMES, "OnCharacterDropdown", cs),
        caption("PrimaryLabel", "Primary weapon", row(1)),
        picker("PrimaryPicker", field(1), PRIMARY_BASE, "OnPrimaryDropdown", cs),
        caption("SecondaryLabel", "Secondary weapon", row(2)),
        picker("SecondaryPicker", field(2), SECONDARY_BASE, "OnSecondaryDropdown", cs),
    ], True)
    weapons_tab = tab_panel("WeaponsTab", [
        caption("WeaponLabel", "Weapon", row(0)),
        picker("WeaponPicker", field(0), weapons.NAMES, "OnWeaponSelect", sw),
    ], False)
    camo_tab = tab_panel("CamoTab", [
        caption("GunLabel", "Weapon", row(0)),
        picker("GunPicker", field(0), [], "OnGunSelect", sc),
        caption("CamoLabel", "Camo", row(1)),
        picker("CamoPicker", field(1), ["Default"] + CAMOS, "OnCamoSelect", sc),
    ], False)
    tabs = ["Canvas/CharacterTab", "Canvas/WeaponsTab", "Canvas/CamoTab"]
    pedestals = ["", "Stage/WeaponPedestal", "Stage/CamoPedestal"]

    def tab_button(i, caption_text):
        calls = [{"target": "Canvas#CategoryChange", "method": "ChangeCategory", "argument": i},
                 {"target": "#CategoryChange", "method": "ChangeCategory", "argument": i}]
        b = button(caption_text + "Button", rect((0, 1), (0, 1), (0, 1), (16 + i * 142, -16), (134, 56)),
                   caption_text, calls, size=21)
        # The open tab's button is underlined.
        b["children"].append(node("Selected", rect((0, 0), (1, 0), (0.5, 0), (0, 4), (-16, 6)),
                                  [image([0.1, 0.89, 0.82, 1], 3, raycast=False)], active=i == 0))
        b["components"].append({"type": "MarkWhileShown", "shown": tabs[i],
                                "mark": "Canvas/%sButton/Selected" % caption_text})
        return b

    return {"name": "Canvas", "components": [
        # A screen of its own: the main menu's labels never show through it.
        {"type": "Canvas", "referenceWidth": 1280, "referenceHeight": 720, "match": 0.5, "sortOrder": 5,
         "coversBelow": True},
        {"type": "CategoryChange", "category": tabs}],
        "children": [
            # Under every other widget: the stage right of the tab panels, a drag there turns the showcase.
            node("TouchArea", rect((0, 0), (1, 1), (0.5, 0.5), (228, 0), (-488, -200)),
                 [image([0, 0, 0, 0], 0),
                  {"type": "PointerEvents",
                   "onPointerEnter": [{"target": "Stage/Turntable#RotateObjectOnTouch", "method": "TouchArea"}],
                   "onPointerExit": [{"target": "Stage/Turntable#RotateObjectOnTouch", "method": "NotTouchArea"}]}]),
            tab_button(0, "Character"), tab_button(1, "Weapons"), tab_button(2, "Camo"),
            button("BackButton", rect((1, 1), (1, 1), (1, 1), (-16, -16), (150, 56)), "Back",
                   [{"target": "#ButtonManager", "method": "HidePanel", "argument": {"entity": "."}}], size=24),
            character_tab, weapons_tab, camo_tab,
            node("Hint", rect((0.5, 0), (1, 0), (0.5, 0), (0, 14), (-40, 32)),
                 [text("Your choices are kept for the next match", 20, "MiddleRight", "#C8D0E0")]),
        ]}, pedestals


def stage_with_empty_slot():
    s = stage()
    s["children"].append({"name": "NoPedestal"})
    return s


def loadout_panel():
    canvas, pedestals = screen()
    tab_paths = ["Canvas/CharacterTab", "Canvas/WeaponsTab", "Canvas/CamoTab"]
    # The root's CategoryChange switches the pedestal next to the character with the tab (none for index 0).
    return {
        "name": "LoadoutPanel",
        "components": [
            # The weapon showcase starts first, so a stored "Flame Thrower" or "Blaster" is on the pickers
            # when the character screen applies the stored choices.
            {"type": "SelectWeapon", "allWeapons": ["Stage/WeaponPedestal/Guns/%s" % w for w in weapons.NAMES],
             "weaponDropdown": "Canvas/WeaponsTab/WeaponPicker#Picker", "selectCamo": "#SelectCamo",
             "characterSelect": "#CharacterSelect"},
            {"type": "CharacterSelect",
             "characterDropdown": "Canvas/CharacterTab/CharacterPicker#Picker",
             "primaryWeaponDropdown": "Canvas/CharacterTab/PrimaryPicker#Picker",
             "secondaryWeaponDropdown": "Canvas/CharacterTab/SecondaryPicker#Picker",
             "characters": ["Stage/Turntable/Characters/%s" % n for n in CHARACTER_NAMES],
             "primaryWeapons": ["Stage/Turntable/CharacterGuns/%s" % w for w in PRIMARIES],
             "secondaryWeapons": ["Stage/Turntable/CharacterGuns/%s" % w for w in SECONDARIES]},
            {"type": "SelectCamo", "allCamos": CAMOS, "allGuns": "Stage/CamoPedestal/Guns",
             "allGunsOnCharacter": "Stage/Turntable/CharacterGuns",
             "gunDropdown": "Canvas/CamoTab/GunPicker#Picker", "camosDropdown": "Canvas/CamoTab/CamoPicker#Picker"},
            {"type": "AllCamos", "allCamos": CAMOS},
            {"type": "CategoryChange", "category": ["Stage/NoPedestal"] + [p for p in pedestals if p]},
            {"type": "ButtonManager"},
        ],
        "children": [stage_with_empty_slot(), canvas],
    }, tab_paths


# The controls page's rows: the action (a button of content/input.json, an axis with its direction, or "Look")
# and its label, in the order a player looks for them.
CONTROLS = [
    ("Vertical+", "Move forward"), ("Vertical-", "Move back"), ("Horizontal-", "Move left"),
    ("Horizontal+", "Move right"), ("Look", "Look around"), ("Fire", "Fire"), ("Aim", "Aim"), ("Jump", "Jump"),
    ("Sit", "Crouch"), ("Run", "Run"), ("Reload", "Reload"), ("NextWeapon", "Next weapon"),
    ("Weapon1", "Weapon 1"), ("Weapon2", "Weapon 2"), ("Weapon3", "Weapon 3"), ("Weapon4", "Weapon 4"),
    ("Vehicle", "Get in or out"), ("Use", "Pick up"), ("Scope", "Scope"), ("Zoom", "Zoom"),
    ("Remove", "Remove object"), ("Score", "Scoreboard"), ("Pause", "Pause"), ("Music", "Music"),
    ("Submit", "Send"), ("HeliUp", "Helicopter up"), ("HeliDown", "Helicopter down"),
    ("HeliForward", "Helicopter forward"), ("HeliBack", "Helicopter back"), ("HeliLeft", "Helicopter left"),
    ("HeliRight", "Helicopter right"), ("PlaneThrottle+", "Plane faster"), ("PlaneThrottle-", "Plane slower"),
    ("PlanePitch+", "Plane nose down"), ("PlanePitch-", "Plane nose up"), ("PlaneRoll-", "Plane roll left"),
    ("PlaneRoll+", "Plane roll right"), ("Fire1", "Plane air brake"),
]
BINDING_BG = [0.16, 0.2, 0.3, 1]


def controls_page():
    def head(name, value, x0, x1):
        return node(name, rect((x0, 1), (x1, 1), (0, 1), (0, -74), (0, 30)), [text(value, 22, "MiddleLeft", "#8FA0BF")])

    def binding(name, x0, x1):
        return node(name, rect((x0, 0), (x1, 1), (0.5, 0.5), (0, 0), (0, -4)),
                    [image(BINDING_BG, 8), {"type": "Button", "onClick": []}], [label("Text", "", 22)])

    rows = [node("Row%d" % i, rect((0, 1), (1, 1), (0.5, 1), (0, 0), (0, 44)), [], [
        node("Label", rect((0, 0), (0.44, 1), (0, 0.5), (12, 0), (-12, 0)), [text(caption_text, 22, "MiddleLeft")]),
        binding("Key", 0.45, 0.71), binding("Pad", 0.73, 0.99)]) for i, (_, caption_text) in enumerate(CONTROLS)]
    window = node("Window", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (1000, 680)), [image(OPAQUE, 16)], [
        node("Title", rect((0, 1), (1, 1), (0.5, 1), (0, -14), (-40, 50)), [text("Controls", 38)]),
        head("ActionHead", "Action", 0.02, 0.44), head("KeyHead", "Keyboard", 0.46, 0.71),
        head("PadHead", "Gamepad", 0.74, 0.99),
        node("List", rect((0, 0), (1, 1), (0.5, 1), (0, -108), (-32, -222)),
             [{"type": "VerticalLayoutGroup", "spacing": 4, "controlChildSize": True}, {"type": "ScrollView"}], rows),
        node("Prompt", rect((0, 0), (1, 0), (0.5, 0), (0, 78), (-40, 30)), [text("", 22, "MiddleCenter", "#FFD166")]),
        button("ResetButton", rect((0, 0), (0, 0), (0, 0), (24, 16), (200, 56)), "Reset",
               [{"target": "Controls#ControlsSettings", "method": "ResetControls"}], size=24),
        button("BackButton", rect((1, 0), (1, 0), (1, 0), (-24, 16), (200, 56)), "Back",
               [{"target": "#ButtonManager", "method": "HidePanel", "argument": {"entity": "Controls"}}], size=24),
    ])
    return node("Controls", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [
        {"type": "ControlsSettings", "list": "Controls/Window/List", "actions": [a for a, _ in CONTROLS],
         "prompt": "Controls/Window/Prompt#Text"}],
        [node("Dim", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0, 0, 0, 0.6])]), window])


def settings_panel():
    def link(name, caption_text, component, method, y, key):
        b = button(name, rect((0, 1), (1, 1), (0.5, 1), (0, y), (-60, 56)), caption_text,
                   [{"target": "#" + component, "method": method}], size=24)
        # Only a link that content/config.json sets is offered.
        b["components"].append({"type": "ShowIfLinkConfigured", "key": key})
        return b

    body = node("Window", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (620, 640)), [image(OPAQUE, 16)], [
        node("Title", rect((0, 1), (1, 1), (0.5, 1), (0, -18), (-40, 50)), [text("Settings", 38)]),
        # Quality on the left half, the display's cut-outs (notch, rounded corners) on the right.
        node("QualityLabel", rect((0, 1), (0.5, 1), (0.5, 1), (5, -84), (-30, 30)),
             [text("Graphics quality", 22, "MiddleLeft")]),
        node("QualityPicker", rect((0, 1), (0.5, 1), (0.5, 1), (10, -118), (-30, 52)),
             [image(PICKER_BG, 8),
              {"type": "Picker", "fontSize": 22, "textColor": "#101420", "itemHeight": 40,
               "onValueChanged": [{"target": "#GraphicSettings", "method": "SetQuality"}]}]),
        node("SafeAreaLabel", rect((0.5, 1), (1, 1), (0.5, 1), (-5, -84), (-30, 30)),
             [text("Screen cut-outs", 22, "MiddleLeft")]),
        node("SafeAreaPicker", rect((0.5, 1), (1, 1), (0.5, 1), (-10, -118), (-30, 52)),
             [image(PICKER_BG, 8),
              {"type": "Picker", "fontSize": 20, "textColor": "#101420", "itemHeight": 40,
               "onValueChanged": [{"target": "#SafeAreaSettings", "method": "SetSafeArea"}]}]),
        caption("LanguageLabel", "Language", -190),
        # "System language" first (the default), then each language by its own name.
        node("LanguagePicker", rect((0, 1), (1, 1), (0.5, 1), (0, -224), (-40, 52)),
             [image(PICKER_BG, 8),
              {"type": "Picker", "fontSize": 24, "textColor": "#101420", "itemHeight": 36,
               "onValueChanged": [{"target": "#LanguageSettings", "method": "SetLanguage"}]}]),
        button("ControlsButton", rect((0, 1), (1, 1), (0.5, 1), (0, -296), (-60, 56)), "Controls",
               [{"target": "#ButtonManager", "method": "ShowPanel", "argument": {"entity": "Controls"}}], size=24),
        link("ProfileLink", "Follow us", "Url", "url", -372, "profileUrl"),
        link("StoreLink", "More games", "Url2", "url2", -438, "developerPageUrl"),
        link("VideoLink", "Videos", "Url3", "url3", -504, "videoSiteUrl"),
        button("CloseButton", rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 18), (200, 56)), "Close",
               [{"target": "#ButtonManager", "method": "HidePanel", "argument": {"entity": "."}}], size=24),
    ])
    return {"name": "SettingsPanel", "components": [
        {"type": "Canvas", "referenceWidth": 1280, "referenceHeight": 720, "match": 0.5, "sortOrder": 6},
        {"type": "GraphicSettings", "qualityDropdown": "Window/QualityPicker#Picker"},
        {"type": "LanguageSettings", "languageDropdown": "Window/LanguagePicker#Picker"},
        {"type": "SafeAreaSettings", "safeAreaDropdown": "Window/SafeAreaPicker#Picker"},
        {"type": "ButtonManager"}, {"type": "Url"}, {"type": "Url2"}, {"type": "Url3"}],
        "children": [node("Dim", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0, 0, 0, 0.7])]),
                     body, controls_page()]}


def generate():
    panel, _ = loadout_panel()
    return {"templates/LoadoutPanel.json": panel, "templates/SettingsPanel.json": settings_panel()}


def main():
    content_json.write_all(generate(), GENERATOR)


if __name__ == "__main__":
    main()
