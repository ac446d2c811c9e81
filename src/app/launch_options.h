#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/input.h"

namespace fray {

/// What the `fraybox` command line asked for. The client keeps it as `world.State<LaunchOptions>()`, so the
/// network code can read the `--server` override.
struct LaunchOptions {
  std::string scene = "MainMenu";
  bool headless = false;
  TouchMode touch = TouchMode::Auto;
  /// Write a PNG of frame `frames` to this file, then quit.
  std::string screenshot;
  /// Frames to run before quitting (0: until the window closes).
  int frames = 0;
  /// "HOST:PORT" of the room server; empty: the configured one.
  std::string server;
  /// Map of a room to join (or create) straight away; empty: start in the menus.
  std::string quickMatch;
  /// The "GameMode" a quick match or the bots look for and create (`--mode`).
  std::string mode = "Normal";
  /// Seconds a round lasts in a team room the quick match creates (`--round-time`); 0: the default.
  int roundTime = 0;
  bool fullscreen = false;
  int width = 1280;
  int height = 720;
  bool vsync = true;
  /// Ask for an OpenGL ES 3.0 context instead of desktop OpenGL.
  bool gles = false;
  /// Log a "Stats:" line every 60 frames: the process's CPU time a frame and what the renderer drew
  /// (`--stats`).
  bool stats = false;
  /// Scripted input by frame (`--input`), checked by the client before it starts; empty: none.
  std::string inputScript;
  /// Seed of the client's random source (`--seed`), so that a scripted run picks the same spawn point each
  /// time; nullopt: a fresh one per run.
  std::optional<uint32_t> seed;
  /// Headless bot clients to run in this process instead of a player's client (`--bots N`); 0: none.
  int bots = 0;
  /// The room the bots join or create (`--room NAME`); empty: a quick match on the map.
  std::string room;
  /// Seconds the bots play before the run ends (`--duration`); 0: until stopped.
  int duration = 0;
  /// Where the bots' JSON summary goes at the end (`--report FILE`); empty: nowhere.
  std::string report;
  /// Log every network message sent and received (`--log-net`); off: connection events and problems only.
  bool logNet = false;
  /// Pixels a display cut-out takes from each edge (`--safe-area L,T,R,B`): SDL2 tells no safe area, so a
  /// notched screen is described here; the HUD keeps its controls out of it.
  ScreenInsets safeArea;
};

/// Reads the command line (without the program name); nullopt and `error` set for a bad or unknown argument.
std::optional<LaunchOptions> ParseLaunchOptions(const std::vector<std::string>& args, std::string* error);

/// The usage text of `fraybox --help`.
std::string LaunchUsage();

}  // namespace fray
