#include "app/launch_options.h"

#include <charconv>

#include "app/input_script.h"

namespace fray {
namespace {

// Bot clients one process runs: each is a whole client world.
constexpr int MAX_BOTS = 200;

// Writes `out` only on success, so a refused value leaves the option at its default.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ValidServer(const std::string& s) {
  auto colon = s.rfind(':');
  // A colon at position 0 means an empty host. LoadConnectionSettings splits the text at the last
  // colon too and converts the port without checking it again, so both places must agree on this
  // form.
  if (colon == std::string::npos || colon == 0) return false;
  int port = 0;
  return ParseInt(s.substr(colon + 1), 1, 65535, port);
}

}  // namespace

std::string LaunchUsage() {
  return "usage: fraybox [--scene NAME] [--headless] [--touch on|off|auto] [--screenshot FILE --frames N]\n"
         "               [--server HOST:PORT] [--quick-match MAP] [--fullscreen] [--size WxH] [--no-vsync]\n"
         "               [--gles] [--input \"NAME=VALUE@FROM-TO;NAME@FRAME;Click:NAME@FRAME;...\"]\n"
         "               [--seed N] [--log-net] [--stats] [--safe-area LEFT,TOP,RIGHT,BOTTOM]\n"
         "               [--mode \"Normal\"|\"Capture The Flag\"|\"Territory Control\"] [--round-time "
         "SECONDS]\n"
         "       fraybox --bots N [--server HOST:PORT] [--room NAME] [--quick-match MAP] [--duration "
         "SECONDS]\n"
         "               [--report FILE] [--mode MODE]\n"
         "       fraybox --help | --version\n"
         "Options also take their value after '=' (--server=HOST:PORT).\n"
         "Exit status: 0 after a normal end, 1 when the window, renderer or content cannot start, 2 for a "
         "bad\n"
         "command line or input script.\n";
}

std::optional<LaunchOptions> ParseLaunchOptions(const std::vector<std::string>& args, std::string* error) {
  LaunchOptions o;
  auto fail = [&](const std::string& msg) -> std::optional<LaunchOptions> {
    if (error) *error = msg;
    return std::nullopt;
  };
  // GNU style: --server=HOST:PORT is --server HOST:PORT (and a value may then begin with dashes).
  std::vector<std::string> split;
  std::vector<bool> joined;  // whether split[i] came after an '=' of its option
  for (const std::string& a : args) {
    size_t eq = a.find('=');
    if (a.starts_with("--") && eq != std::string::npos) {
      split.push_back(a.substr(0, eq));
      joined.push_back(false);
      split.push_back(a.substr(eq + 1));
      joined.push_back(true);
    } else {
      split.push_back(a);
      joined.push_back(false);
    }
  }
  const std::vector<std::string>& all = split;
  for (size_t i = 0; i < all.size(); ++i) {
    if (joined[i]) return fail(all[i - 1] + " takes no value");
    const std::string& a = all[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= all.size() || (!joined[i + 1] && all[i + 1].starts_with("--"))) return false;
      out = all[++i];
      return true;
    };
    std::string v;
    if (a == "--scene") {
      if (!value(v) || v.empty()) return fail("--scene needs a scene name");
      o.scene = v;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--log-net") {
      o.logNet = true;
    } else if (a == "--touch") {
      if (!value(v)) return fail("--touch needs on, off or auto");
      if (v == "on")
        o.touch = TouchMode::On;
      else if (v == "off")
        o.touch = TouchMode::Off;
      else if (v == "auto")
        o.touch = TouchMode::Auto;
      else
        return fail("--touch takes on, off or auto, not \"" + v + "\"");
    } else if (a == "--screenshot") {
      if (!value(v) || v.empty()) return fail("--screenshot needs a file name");
      o.screenshot = v;
    } else if (a == "--frames") {
      if (!value(v) || !ParseInt(v, 1, 10000000, o.frames))
        return fail("--frames needs a whole number of at least 1");
    } else if (a == "--server") {
      if (!value(v) || !ValidServer(v)) return fail("--server needs HOST:PORT with a port of 1 to 65535");
      o.server = v;
    } else if (a == "--quick-match") {
      if (!value(v) || v.empty()) return fail("--quick-match needs a map name");
      o.quickMatch = v;
    } else if (a == "--mode") {
      if (!value(v) || (v != "Normal" && v != "Capture The Flag" && v != "Territory Control"))
        return fail("--mode takes \"Normal\", \"Capture The Flag\" or \"Territory Control\"");
      o.mode = v;
    } else if (a == "--round-time") {
      if (!value(v) || !ParseInt(v, 30, 24 * 3600, o.roundTime))
        return fail("--round-time needs a whole number of seconds of 30 to 86400");
    } else if (a == "--fullscreen") {
      o.fullscreen = true;
    } else if (a == "--size") {
      auto x = value(v) ? v.find('x') : std::string::npos;
      if (x == std::string::npos || !ParseInt(v.substr(0, x), 64, 16384, o.width) ||
          !ParseInt(v.substr(x + 1), 64, 16384, o.height))
        return fail("--size needs WIDTHxHEIGHT, each 64 to 16384");
    } else if (a == "--safe-area") {
      int edge[4] = {};
      size_t at = 0;
      bool ok = value(v);
      for (int k = 0; ok && k < 4; ++k) {
        size_t comma = k < 3 ? v.find(',', at) : v.size();
        ok = comma != std::string::npos && ParseInt(v.substr(at, comma - at), 0, 16384, edge[k]);
        at = comma + 1;
      }
      if (!ok || at != v.size() + 1)
        return fail("--safe-area needs LEFT,TOP,RIGHT,BOTTOM in pixels, each 0 to 16384");
      o.safeArea = {static_cast<float>(edge[0]), static_cast<float>(edge[1]), static_cast<float>(edge[2]),
                    static_cast<float>(edge[3])};
    } else if (a == "--no-vsync") {
      o.vsync = false;
    } else if (a == "--stats") {
      o.stats = true;
    } else if (a == "--gles") {
      o.gles = true;
    } else if (a == "--seed") {
      int seed = 0;
      if (!value(v) || !ParseInt(v, 0, 2147483647, seed))
        return fail("--seed needs a whole number of at least 0");
      o.seed = static_cast<uint32_t>(seed);
    } else if (a == "--input") {
      std::string why;
      if (!value(v)) return fail("--input needs a script");
      if (!InputScript::Parse(v, &why)) return fail(why);
      o.inputScript = v;
    } else if (a == "--bots") {
      if (!value(v) || !ParseInt(v, 1, MAX_BOTS, o.bots))
        return fail("--bots needs a whole number of 1 to " + std::to_string(MAX_BOTS));
    } else if (a == "--room") {
      if (!value(v) || v.empty()) return fail("--room needs a room name");
      o.room = v;
    } else if (a == "--duration") {
      if (!value(v) || !ParseInt(v, 1, 7 * 24 * 3600, o.duration))
        return fail("--duration needs a whole number of seconds of at least 1");
    } else if (a == "--report") {
      if (!value(v) || v.empty()) return fail("--report needs a file name");
      o.report = v;
    } else {
      return fail("unknown argument \"" + a + "\"");
    }
  }
  if (!o.screenshot.empty() && o.headless) return fail("--screenshot needs a window; drop --headless");
  if (o.stats && o.headless) return fail("--stats counts what the renderer draws; drop --headless");
  if (!o.screenshot.empty() && o.frames == 0) o.frames = 1;
  if (o.bots == 0) {
    for (auto [flag, set] : {std::pair{"--room", !o.room.empty()}, std::pair{"--duration", o.duration != 0},
                             std::pair{"--report", !o.report.empty()}})
      if (set) return fail(std::string(flag) + " is for bot runs; add --bots N");
  } else if (!o.screenshot.empty()) {
    return fail("--bots runs headless; drop --screenshot");
  }
  return o;
}

}  // namespace fray
