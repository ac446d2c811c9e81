#include "app/networking.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "frontend/quick_match.h"
#include "frontend/service_connection.h"
#include "platform/core/application.h"
#include "platform/core/world.h"

namespace fray {

namespace {

void Apply(const nlohmann::json& j, const std::string& where, net::ConnectionSettings& s, Log& log) {
  if (!j.is_object()) {
    log.Write("Settings: " + where + " is not a JSON object; ignored");
    return;
  }
  auto str = [&](const char* key, std::string& out) {
    if (!j.contains(key)) return;
    if (j[key].is_string()) {
      out = j[key].get<std::string>();
    } else {
      log.Write("Settings: " + where + ": \"" + key + "\" must be a string; ignored");
    }
  };
  str("host", s.host);
  str("appId", s.appId);
  str("region", s.region);
  if (j.contains("hostForNetwork")) {
    if (j["hostForNetwork"].is_boolean()) {
      s.hostForNetwork = j["hostForNetwork"].get<bool>();
    } else {
      log.Write("Settings: " + where + ": \"hostForNetwork\" must be true or false; ignored");
    }
  }
  if (j.contains("port")) {
    if (j["port"].is_number_integer() && j["port"].get<long long>() > 0 &&
        j["port"].get<long long>() < 65536) {
      s.port = static_cast<uint16_t>(j["port"].get<int>());
    } else {
      log.Write("Settings: " + where + ": \"port\" must be 1 to 65535; ignored");
    }
  }
}

}  // namespace

std::string UserSettingsPath() {
  // A variable that is set but empty counts as not set.
  if (const char* p = std::getenv("FRAY_SETTINGS_PATH"); p && *p) return p;
  return (std::filesystem::path(Preferences::DefaultPath()).parent_path() / "settings.json").string();
}

net::ConnectionSettings LoadConnectionSettings(World& world, const std::string& serverFlag) {
  net::ConnectionSettings s;
  Log& log = world.GetLog();
  try {
    if (world.GetResources().Exists("config.json"))
      Apply(world.GetResources().Json("config.json"), "content/config.json", s, log);
  } catch (const ContentError& e) {
    log.Error(std::string("Settings: ") + e.what());
  }
  std::string user = UserSettingsPath();
  std::error_code ec;
  if (std::filesystem::exists(user, ec)) {
    std::ifstream in(user);
    std::stringstream buf;
    buf << in.rdbuf();
    auto j = nlohmann::json::parse(buf.str(), nullptr, false);
    if (j.is_discarded()) {
      log.Write("Settings: " + user + " is not valid JSON; ignored");
    } else {
      Apply(j, user, s, log);
    }
  }
  if (!serverFlag.empty()) {
    auto colon = serverFlag.rfind(':');
    s.host = serverFlag.substr(0, colon);
    s.port = static_cast<uint16_t>(std::stoi(serverFlag.substr(colon + 1)));
  }
  return s;
}

ClientNetworking::ClientNetworking(World& world, const LaunchOptions& options) : world_(world) {
  settings_ = LoadConnectionSettings(world, options.server);
  mayHost_ = options.server.empty() && (settings_.host == "127.0.0.1" || settings_.host == "localhost");
  ServiceConnection& service = world.State<ServiceConnection>();
  service.address = settings_.host + ":" + std::to_string(settings_.port);
  service.connect = [this](std::string& error) { return Connect(error); };
  if (options.quickMatch.empty()) return;
  Preferences& prefs = world.GetPreferences();
  // The nickname the main menu would have made sure of.
  if (!prefs.HasKey("Nickname")) {
    World::Scope scope(world);
    prefs.SetString("Nickname", "Player" + std::to_string(world.GetRandom().Range(0, 10000)));
  }
  world.System<net::NetworkClient>().SetNickname(prefs.GetString("Nickname"));
  std::string error;
  if (!Connect(error)) world.GetLog().Error("Network: cannot connect to " + service.address + ": " + error);
  World::Scope scope(world);
  auto& quick = world.CreateEntity("QuickMatch").AddComponent<QuickMatch>();
  quick.map = options.quickMatch;
  quick.gameMode = options.mode;
  quick.roundSeconds = options.roundTime;
}

bool ClientNetworking::Connect(std::string& error) {
  auto& client = world_.System<net::NetworkClient>();
  if (client.Connecting()) {
    error = "a connection is under way";
    client.Connect(settings_, Application::Version());  // logs the refusal
    return false;
  }
  if (mayHost_ && !server_.Running()) {
    // The port is free when no server runs on this machine yet: host one. Taken means a standalone server
    // or another client's embedded one answers there. Asked again on every attempt, so a retry after the
    // other copy quit hosts here.
    net::ServerSettings hosted;
    hosted.appIds = {settings_.appId};
    // Other machines reach it only when the player says so: a game on a laptop opens no port to the café.
    if (!settings_.hostForNetwork) hosted.bindAddress = "127.0.0.1";
    std::string taken;
    World& world = world_;
    if (server_.Start(settings_.port, hosted, taken,
                      [&world](const std::string& line) { world.GetLog().Write("server: " + line); })) {
      world_.GetLog().Write("Hosting the room server on port " + std::to_string(server_.Port()));
    }
  }
  if (!client.Connect(settings_, Application::Version())) {
    error = "no network socket";
    return false;
  }
  world_.State<ServiceConnection>().hostIsAnotherPlayer = mayHost_ && !server_.Running();
  return true;
}

ClientNetworking::~ClientNetworking() {
  // Cleared first because the callback captures `this`. The client then disconnects before the
  // server it may be using stops.
  world_.State<ServiceConnection>().connect = nullptr;
  world_.System<net::NetworkClient>().Disconnect();
  server_.Stop();
}

}  // namespace fray
