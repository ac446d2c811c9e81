#!/usr/bin/env python3
"""Writes the "MainMenu" scene (content/scenes/) and its room row template "ServerButton" (content/templates/).

Layout is for 1280 x 720 (scaled with the screen), with every control at least 60 units tall so that a finger
hits it on a phone: title at the top; the nickname, connect, loadout, settings and exit column on the left;
the connection status with its retry button at the bottom; the multiplayer menu (room list on the left,
quick join, create room, join by name and back on the right) and the create-room dialog over it. The
loadout and settings screens are the nested templates "LoadoutPanel" and "SettingsPanel".
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(__file__))
import content_json  # noqa: E402
from player_canvas import image, label, node, rect, text  # noqa: E402

GENERATOR = "tools/content/main_menu.py"

MENU = "Menu#MainMenu"
LIST = "Menu#ServerList"
PANELS = "Menu#ButtonManager"
KEY = [0.12, 0.2, 0.32, 0.92]
KEY_ACCENT = [0.0, 0.62, 0.58, 0.95]
PANEL = [0.05, 0.07, 0.13, 0.86]
FIELD = [0.93, 0.95, 0.98, 1]
TEAL = "#19E3D0"
PINK = "#FF7AD0"
MAPS = ["SkiFi_City", "Moon"]
MODES = ["Normal", "Capture The Flag", "Territory Control"]
MAX_PLAYERS = [2, 4, 8, 12]
BOTS = ["None", "1", "3", "5", "7", "11"]
ROUNDS = ["Short rounds", "Standard rounds", "Long rounds"]


def call(target, method, argument=None):
    c = {"target": target, "method": method}
    if argument is not None:
        c["argument"] = argument
    return c


def top_left(x, y, w, h):
    return rect((0, 1), (0, 1), (0, 1), (x, y), (w, h))


def button(name, r, caption, calls, color=KEY, size=28, active=True):
    comps = [image(color, 12), {"type": "Button", "onClick": list(calls)}]
    return node(name, r, comps, [label("Text", caption, size)], active)


def caption(name, value, r, size=24, color="#C8D2E6", align="MiddleLeft"):
    return node(name, r, [text(value, size, align, color)])


def text_input(name, r, placeholder, events, limit=0, value=""):
    field = {"type": "TextInput", "placeholder": placeholder, "fontSize": 26, "textColor": "#101420"}
    if value:
        field["text"] = value
    if limit:
        field["characterLimit"] = limit
    field.update(events)
    return node(name, r, [image(FIELD, 8), field])


def picker(name, r, options, method):
    return node(name, r, [image(FIELD, 8),
                          {"type": "Picker", "options": options, "fontSize": 26, "textColor": "#101420",
                           "itemHeight": 56, "onValueChanged": [call(LIST, method)]}])


def main_panel():
    w = 380
    return node("MainPanel", rect((0, 0.5), (0, 0.5), (0, 0.5), (48, -20), (w + 40, 470)),
                [image(PANEL, 16)], [
        caption("NicknameLabel", "Nickname", top_left(20, -14, w, 36)),
        text_input("NicknameInput", top_left(20, -54, w, 64), "Nickname",
                   {"onValueChanged": [call(MENU, "SetName")]}),
        button("ConnectButton", top_left(20, -136, w, 72), "Connect", [call(MENU, "Connect")], KEY_ACCENT, 32),
        button("LoadoutButton", top_left(20, -226, w, 64), "Loadout",
               [call(PANELS, "ShowPanel", {"entity": "LoadoutPanel"})]),
        button("SettingsButton", top_left(20, -306, w, 64), "Settings",
               [call(PANELS, "ShowPanel", {"entity": "SettingsPanel"})]),
        button("ExitButton", top_left(20, -386, w, 64), "Exit", [call(MENU, "ExitGame")]),
    ])


def status_panel():
    return node("StatusPanel", rect((1, 0), (1, 0), (1, 0), (-48, 40), (720, 170)), [image(PANEL, 16)], [
        node("StatusText", rect((0, 1), (1, 1), (0.5, 1), (0, -12), (-40, 76)),
             [dict(text("Connecting...", 26, "MiddleCenter", "#FFFFFF"), wrap=True)]),
        button("RetryButton", rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 14), (220, 64)), "Retry",
               [call(MENU, "Connect")], KEY_ACCENT, active=False),
        # After a match whose connection dropped, in Retry's place: back into that match's room.
        button("RejoinButton", rect((0.5, 0), (0.5, 0), (0.5, 0), (0, 14), (220, 64)), "Rejoin",
               [call(MENU, "Rejoin")], KEY_ACCENT, active=False),
    ])


def round_picker(r):
    p = picker("RoundPicker", r, ROUNDS, "SetRoundLength")
    p["components"][-1]["value"] = 1  # "Standard rounds", the dialog's default
    return p


def create_dialog():
    lw, fw = 220, 420  # label and field widths

    # Rows of 54 with a gap of 6 keep the window 620 tall: clear of the screen's edges down to a 20:9 phone,
    # whose screen is 644 canvas units tall.
    def row(i):
        return -70 - i * 60

    def field_rect(i, w=fw):
        return top_left(40 + lw, row(i), w, 54)

    players = [button("Players%d" % n, top_left(40 + lw + k * 106, row(3), 96, 54), str(n),
                      [call(LIST, "SetMaxPlayers", k)], size=28) for k, n in enumerate(MAX_PLAYERS)]
    for b in players:
        # The chosen size is underlined; ServerList shows the mark of the current choice.
        b["children"].append(node("Selected", rect((0, 0), (1, 0), (0.5, 0), (0, 4), (-16, 6)),
                                  [image([0.1, 0.89, 0.82, 1], 3)], active=False))
    window = node("Window", rect((0.5, 0.5), (0.5, 0.5), (0.5, 0.5), (0, 0), (760, 620)), [image(PANEL, 18)], [
        node("Heading", rect((0, 1), (1, 1), (0.5, 1), (0, -12), (0, 50)), [text("Create room", 36, "MiddleCenter",
                                                                                  TEAL)]),
        caption("NameLabel", "Room name", top_left(40, row(0), lw, 54)),
        text_input("NameInput", field_rect(0), "Room name", {}, 40),
        caption("MapLabel", "Map", top_left(40, row(1), lw, 54)),
        picker("MapPicker", field_rect(1), MAPS, "SetMap"),
        caption("ModeLabel", "Mode", top_left(40, row(2), lw, 54)),
        picker("ModePicker", field_rect(2), MODES, "SetMode"),
        caption("PlayersLabel", "Max players", top_left(40, row(3), lw, 54)),
    ] + players + [
        caption("PropsLabel", "Max props", top_left(40, row(4), lw, 54)),
        text_input("PropsInput", field_rect(4, 200), "0-800",
                   {"onValueChanged": [call(LIST, "SetMaxProps")], "onEndEdit": [call(LIST, "SetMaxProps")]},
                   4, "400"),
        caption("VehiclesLabel", "Max vehicles", top_left(40, row(5), lw, 54)),
        text_input("VehiclesInput", field_rect(5, 200), "0-100",
                   {"onValueChanged": [call(LIST, "SetMaxVehicles")],
                    "onEndEdit": [call(LIST, "SetMaxVehicles")]}, 3, "50"),
        # Bots fill the new room as extra clients of this game, up to the room's size less its creator.
        caption("BotsLabel", "Bots", top_left(40, row(6), lw, 54)),
        picker("BotsPicker", field_rect(6, 200), BOTS, "SetBots"),
        # The round length of a team room; Normal rooms have no rounds.
        round_picker(top_left(40 + lw + 216, row(6), 204, 64)),
        node("Summary", rect((0, 0), (1, 0), (0.5, 0), (0, 84), (-40, 30)),
             [text("", 22, "MiddleCenter", PINK)]),
        button("CreateButton", rect((0.5, 0), (0.5, 0), (1, 0), (-10, 14), (240, 60)), "Create",
               [call(LIST, "CreateServer")], KEY_ACCENT, 30),
        button("CancelButton", rect((0.5, 0), (0.5, 0), (0, 0), (10, 14), (240, 60)), "Cancel",
               [call(PANELS, "HidePanel", {"entity": "Canvas/MultiplayerMenu/CreateRoomDialog"})]),
    ])
    dim = node("Dim", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0, 0, 0, 0.6], 0)])
    # Active in the scene, so the translator sees its labels; the menu hides it on start.
    return node("CreateRoomDialog", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [], [dim, window])


def multiplayer_menu():
    mp = "Canvas/MultiplayerMenu"
    head = lambda name, value, x, w, align: caption(name, value, top_left(x, -66, w, 32), 22, "#8FA0BF", align)
    rooms = node("Rooms", rect((0, 0), (0, 1), (0, 1), (40, -150), (760, -200)), [image(PANEL, 16)], [
        node("Heading", top_left(24, -12, 400, 50), [text("Rooms", 34, "MiddleLeft", TEAL)]),
        head("NameHead", "Room name", 24, 340, "MiddleLeft"),
        head("MapHead", "Map", 380, 220, "MiddleLeft"),
        head("PlayersHead", "Players", 600, 136, "MiddleRight"),
        node("RoomList", rect((0, 0), (1, 1), (0.5, 1), (0, -104), (-24, -116)), [
            {"type": "VerticalLayoutGroup", "spacing": 8, "controlChildSize": True}, {"type": "ScrollView"}]),
        button("RefreshButton", rect((1, 1), (1, 1), (1, 1), (-16, -10), (180, 56)), "Refresh",
               [call(MENU, "ShowServerList")], size=24),
    ])
    x = -40
    side = [
        button("QuickJoinButton", rect((1, 1), (1, 1), (1, 1), (x, -150), (400, 80)), "Quick join",
               [call(MENU, "QuickJoin")], KEY_ACCENT, 34),
        button("CreateRoomButton", rect((1, 1), (1, 1), (1, 1), (x, -246), (400, 72)), "Create room",
               [call(PANELS, "ShowPanel", {"entity": mp + "/CreateRoomDialog"})]),
        caption("JoinLabel", "Join by name", rect((1, 1), (1, 1), (1, 1), (x, -336), (400, 36))),
        text_input("JoinNameInput", rect((1, 1), (1, 1), (1, 1), (x - 150, -376), (250, 64)), "Room name",
                   {"onSubmit": [call(LIST, "ConnectRoom")]}, 40),
        button("JoinButton", rect((1, 1), (1, 1), (1, 1), (x, -376), (140, 64)), "Join",
               [call(LIST, "ConnectTypedRoom")]),
        button("BackButton", rect((1, 0), (1, 0), (1, 0), (x, 50), (400, 64)), "Back",
               [call(MENU, "CloseMultiplayerMenu")]),
    ]
    backdrop = node("Backdrop", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [image([0.03, 0.03, 0.08, 0.94], 0)])
    return node("MultiplayerMenu", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [],
                [backdrop, rooms] + side + [create_dialog()])


def canvas():
    return node("Canvas", rect((0, 0), (1, 1), (0.5, 0.5), (0, 0), (0, 0)), [{"type": "Canvas"}], [
        node("Title", rect((0.5, 1), (0.5, 1), (0.5, 1), (0, -24), (800, 90)),
             [dict(text("FRAYBOX", 72, "MiddleCenter", TEAL), shadow=True)]),
        main_panel(),
        status_panel(),
        multiplayer_menu(),
    ])


def decor():
    return [
        {"name": "Main Camera", "tag": "MainCamera", "position": [0, 2.2, -7], "rotation": [8, 0, 0],
         "components": [{"type": "Camera", "fieldOfView": 55}]},
        {"name": "Floor", "components": [{"type": "MeshRenderer", "shape": "Plane", "size": [80, 1, 80],
                                           "material": "Asphalt", "castShadows": False}]},
        # The showcase figure turns slowly on its disc.
        {"name": "Showcase", "position": [1.6, 0, 0],
         "components": [{"type": "MeshRenderer", "shape": "Cylinder", "size": [3, 0.3, 3], "material": "Concrete"},
                        {"type": "RotateVisual", "speed": 20}],
         "children": [{"name": "Figure", "position": [0, 0.15, 0], "rotation": [0, 160, 0], "scale": [1.5, 1.5, 1.5],
                       "components": [{"type": "ModelRenderer", "model": "models/ScavGirl.glb"}]}]},
        # A neon cross on the back wall, turning a few degrees a second.
        {"name": "Neon Sign", "position": [1.6, 4.2, 6], "components": [
            {"type": "MeshRenderer", "shape": "Parts", "material": "NeonTeal", "castShadows": False, "parts": [
                {"shape": "Box", "size": [3.2, 0.12, 0.12], "position": [0, 0, 0]},
                {"shape": "Box", "size": [0.12, 3.2, 0.12], "position": [0, 0, 0]}]},
            {"type": "Rotate1"}]},
        {"name": "Neon Left", "position": [-4, 2, 4],
         "components": [{"type": "MeshRenderer", "shape": "Box", "size": [0.2, 4, 0.2], "material": "NeonTeal"}]},
        {"name": "Neon Right", "position": [4, 2, 4],
         "components": [{"type": "MeshRenderer", "shape": "Box", "size": [0.2, 4, 0.2],
                         "material": "NeonMagenta"}]},
    ]


def scene():
    mp = "Canvas/MultiplayerMenu"
    dialog = mp + "/CreateRoomDialog/Window"
    menu = {"name": "Menu", "components": [
        {"type": "MainMenu", "input_field": "Canvas/MainPanel/NicknameInput#TextInput",
         "multiplayer_menu": mp, "server_list": "Menu#ServerList",
         "status_panel": "Canvas/StatusPanel", "status_text": "Canvas/StatusPanel/StatusText#Text",
         "retry_button": "Canvas/StatusPanel/RetryButton",
         "rejoin_button": "Canvas/StatusPanel/RejoinButton",
         "hide_on_start": [mp + "/CreateRoomDialog", mp, "Canvas/StatusPanel", "LoadoutPanel", "SettingsPanel",
                          "SettingsPanel/Controls"]},
        {"type": "ServerList", "button_parent": mp + "/Rooms/RoomList", "server_button": "ServerButton",
         "server_create_setup": {"server_name_input_field": dialog + "/NameInput#TextInput"},
         "settings_text": dialog + "/Summary#Text",
         "room_name_input": mp + "/JoinNameInput#TextInput",
         "props_input": dialog + "/PropsInput#TextInput",
         "max_players_marks": [dialog + "/Players%d/Selected" % n for n in MAX_PLAYERS], "vehicles_input": dialog + "/VehiclesInput#TextInput"},
        {"type": "ButtonManager"},
    ]}
    return {
        "settings": {"skyColor": [0.12, 0.1, 0.22], "ambientColor": [0.42, 0.4, 0.52], "lightRotation": [30, 25, 0],
                     "lightColor": [1.0, 0.86, 0.92], "lightIntensity": 1.1, "fog": True,
                     "fogColor": [0.2, 0.14, 0.3], "fogStart": 15, "fogEnd": 80},
        # Everything starts active so the translator sees every label; the menu hides what waits.
        "entities": [{"name": "Translator", "components": [{"type": "I18nTextTranslator"}]}] + decor() + [
            canvas(), {"template": "LoadoutPanel"}, {"template": "SettingsPanel"}, menu],
    }


def server_button():
    row = "#ServerButton"
    return {"name": "ServerButton", "components": [
        {"type": "UiRect", "sizeDelta": [0, 64]},
        image(KEY, 10),
        {"type": "Button", "onClick": [call(row, "JoinRoom")]},
        {"type": "ServerButton", "room_name_text": "RoomName#Text", "map_name_text": "MapName#Text",
         "players_text": "Players#Text"},
    ], "children": [
        node("RoomName", top_left(16, 0, 340, 64), [text("", 26, "MiddleLeft")]),
        node("MapName", top_left(356, 0, 220, 64), [text("", 24, "MiddleLeft", "#C8D2E6")]),
        node("Players", rect((1, 1), (1, 1), (1, 1), (-16, 0), (140, 64)), [text("", 26, "MiddleRight", TEAL)]),
    ]}


def generate():
    return {"scenes/MainMenu.json": scene(), "templates/ServerButton.json": server_button()}


if __name__ == "__main__":
    for rel, value in generate().items():
        print(rel)
        print(content_json.dumps(content_json.with_header(value, GENERATOR)))
