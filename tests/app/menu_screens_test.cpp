// Pictures of the menu's screens with the real renderer: main, connecting, failed with retry, the room list
// and the create-room dialog. Set FRAY_SCREENSHOT_DIR to keep the PNGs.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "frontend/main_menu.h"
#include "frontend/server_list.h"
#include "frontend/service_connection.h"
#include "match/propierties_keys.h"
#include "platform/core/application.h"
#include "platform/core/world.h"
#include "platform/net/server/embedded_server.h"
#include "platform/render/device/gl_renderer.h"
#include "platform/render/render_system.h"
#include "platform/ui/ui.h"
#include "platform/window/device/sdl_window.h"
#include "support/display.h"
#include "support/free_port.h"

#include <stb/stb_image_write.h>

namespace fs = std::filesystem;
using namespace fray;

using fray::test::FreeUdpPort;

namespace {

class Screens : public ::testing::Test {
 protected:
  void SetUp() override {
    FRAY_REQUIRE_DISPLAY();
    WindowOptions o;
    o.width = 1280;
    o.height = 720;
    o.hidden = true;
    o.vsync = false;
    std::string err;
    window = SdlWindow::Open(o, &err);
    ASSERT_TRUE(window) << err;
    window->DrawableSize(w, h);
    renderer = std::make_unique<GlRenderer>(false);
    ASSERT_TRUE(renderer->Init(&err)) << err;
    renderer->SetFramebufferSize(w, h);
  }
  void TearDown() override {
    for (auto& wd : worlds) wd->System<RenderSystem>().SetDevice(nullptr);
  }
  World& NewWorld(const std::string& name, bool drawn) {
    WorldSettings s;
    s.name = name;
    s.contentDir = FRAY_CONTENT_DIR;
    worlds.push_back(std::make_unique<World>(s));
    World& wd = *worlds.back();
    if (drawn) {
      wd.System<RenderSystem>().SetScreenSize(w, h);
      wd.System<Input>().Devices().SetScreenSize(w, h);
      wd.System<RenderSystem>().SetDevice(renderer.get());
    }
    return wd;
  }
  void Step(World& wd) {
    World::Scope scope(wd);
    wd.Frame(1.0f / 60);
  }
  /// The picture of `wd` now, without moving its clock (so that two pictures differ only in what changed).
  std::vector<uint8_t> Picture(World& wd, int& rw, int& rh) {
    wd.Frame(0);
    renderer->DrawUi(wd);
    return renderer->ReadPixels(rw, rh);
  }
  /// Pixels that differ between `a` and `b` inside the UI rectangle `r` (UI y runs up, picture rows down).
  static int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int rw, int rh,
                       ScreenRect r) {
    int x0 = std::max(0, static_cast<int>(r.x)), x1 = std::min(rw, static_cast<int>(r.x + r.width));
    int y0 = std::max(0, rh - static_cast<int>(r.y + r.height)),
        y1 = std::min(rh, rh - static_cast<int>(r.y));
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        size_t i = (static_cast<size_t>(y) * rw + x) * 4;
        n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
      }
    return n;
  }
  /// Draws `wd`, keeps the picture as NAME.png when asked to, and checks that each of `shown` (paths of UI
  /// elements) is on the picture where the layout puts it: hiding it changes the pixels there. A blank
  /// frame, a screen without its UI or a label drawn elsewhere fails.
  std::vector<uint8_t> Shoot(World& wd, const std::string& name, const std::vector<std::string>& shown) {
    World::Scope scope(wd);
    wd.Frame(1.0f / 60);
    int rw = 0, rh = 0;
    std::vector<uint8_t> px = Picture(wd, rw, rh);
    if (const char* dir = std::getenv("FRAY_SCREENSHOT_DIR")) {
      std::string path = (fs::path(dir) / (name + ".png")).string();
      stbi_write_png(path.c_str(), rw, rh, 4, px.data(), rw * 4);
    }
    Ui& ui = wd.System<Ui>();
    for (const std::string& path : shown) {
      Entity* e = wd.Find(path);
      EXPECT_NE(e, nullptr) << name << ": " << path;
      if (!e) continue;
      ui.Layout();
      auto rect = ui.RectOf(*e);
      EXPECT_TRUE(rect && rect->width >= 4 && rect->height >= 4) << name << ": " << path << " has no room";
      if (!rect) continue;
      e->SetActive(false);
      int hw = 0, hh = 0;
      std::vector<uint8_t> hidden = Picture(wd, hw, hh);
      e->SetActive(true);
      EXPECT_EQ(hidden.size(), px.size());
      if (hidden.size() != px.size()) continue;
      EXPECT_GE(Differing(px, hidden, rw, rh, *rect), 30)
          << name << ": " << path << " is not drawn in its place";
    }
    return px;
  }
  bool Tap(World& wd, const std::string& path) {
    World::Scope scope(wd);
    Entity* e = wd.Find(path);
    if (!e) return false;
    Ui& ui = wd.System<Ui>();
    ui.Layout();
    auto r = ui.RectOf(*e);
    if (!r) return false;
    Point2 c = r->Center();
    ui.Dispatch(
        {PointerEvent{0, PointerPhase::Down, c, {}, true}, PointerEvent{0, PointerPhase::Up, c, {}, true}});
    return true;
  }
  template <class F>
  bool RunUntil(const F& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      for (auto& wd : worlds) Step(*wd);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // The order of these members matters. They are destroyed from the bottom up: worlds first, then
  // the renderer, then the window whose graphics context the renderer draws with.
  std::unique_ptr<SdlWindow> window;
  std::unique_ptr<GlRenderer> renderer;
  int w = 0, h = 0;
  std::vector<std::unique_ptr<World>> worlds;
};

}  // namespace

TEST_F(Screens, EveryMenuScreenDraws) {
  if (!window) return;
  int nobody = FreeUdpPort();
  World& menu = NewWorld("menu", true);
  {
    World::Scope scope(menu);
    menu.GetPreferences().SetString("Nickname", "Player4711");
    menu.State<ServiceConnection>().address = "127.0.0.1:" + std::to_string(nobody);
    menu.State<ServiceConnection>().connect = [&menu, nobody](std::string&) {
      net::ConnectionSettings s;
      s.port = static_cast<uint16_t>(nobody);
      s.connectTimeout = 0.5;
      return menu.System<net::NetworkClient>().Connect(s, Application::Version());
    };
    menu.LoadSceneNow("MainMenu");
  }
  Step(menu);
  Shoot(menu, "menu_main",
        {"Canvas/Title", "Canvas/MainPanel/ConnectButton/Text", "Canvas/MainPanel/NicknameInput"});
  ASSERT_TRUE(Tap(menu, "Canvas/MainPanel/ConnectButton"));
  Shoot(menu, "menu_connecting", {"Canvas/StatusPanel/StatusText"});
  ASSERT_TRUE(RunUntil([&] { return menu.Find("Canvas/StatusPanel/RetryButton") != nullptr; }));
  Shoot(menu, "menu_failed", {"Canvas/StatusPanel/StatusText", "Canvas/StatusPanel/RetryButton/Text"});

  // A server with nine rooms, more than the list shows at once; the third is full.
  net::EmbeddedServer server;
  std::string err;
  ASSERT_TRUE(server.Start(0, net::ServerSettings{.appIds = {"fraybox"}}, err)) << err;
  const char* rooms[][3] = {{"Neon Plaza", "SkiFi_City", "Normal"},
                            {"Crater run", "Moon", "Capture The Flag"},
                            {"Rooftops", "SkiFi_City", "Normal"},
                            {"Dust bowl", "Moon", "Normal"},
                            {"Harbour", "SkiFi_City", "Normal"},
                            {"Low orbit", "Moon", "Normal"},
                            {"Night shift", "SkiFi_City", "Normal"},
                            {"Sea of rain", "Moon", "Normal"},
                            {"Last stop", "SkiFi_City", "Capture The Flag"}};
  constexpr size_t kRooms = std::size(rooms);
  for (size_t i = 0; i < kRooms; ++i) {
    World& host = NewWorld("host" + std::to_string(i), false);
    World::Scope scope(host);
    net::ConnectionSettings s;
    s.port = server.Port();
    auto& client = host.System<net::NetworkClient>();
    client.Connect(s, Application::Version());
    ASSERT_TRUE(RunUntil([&] { return client.InLobby(); }));
    net::RoomOptions o;
    o.maxPlayers = i == 2 ? 1 : 8;
    o.props = {{PropiertiesKeys::MapKey, net::Value(std::string(rooms[i][1]))},
               {PropiertiesKeys::GameMode, net::Value(std::string(rooms[i][2]))}};
    o.lobbyKeys = {PropiertiesKeys::MapKey, PropiertiesKeys::GameMode};
    client.CreateRoom(rooms[i][0], o);
    ASSERT_TRUE(RunUntil([&] { return client.InRoom(); }));
  }
  uint16_t port = server.Port();
  menu.State<ServiceConnection>().address = "127.0.0.1:" + std::to_string(port);
  menu.State<ServiceConnection>().connect = [&menu, port](std::string&) {
    net::ConnectionSettings s;
    s.port = port;
    return menu.System<net::NetworkClient>().Connect(s, Application::Version());
  };
  ASSERT_TRUE(Tap(menu, "Canvas/StatusPanel/RetryButton"));
  ASSERT_TRUE(
      RunUntil([&] { return menu.Find("Menu")->GetComponent<ServerList>()->buttons_list.size() == kRooms; }));
  Shoot(menu, "menu_server_list",
        {"Canvas/MultiplayerMenu/Rooms/Heading", "Canvas/MultiplayerMenu/Rooms/RoomList",
         "Canvas/MultiplayerMenu/QuickJoinButton/Text"});
  {
    // The wheel over the list brings the rooms below into view.
    World::Scope scope(menu);
    auto* list = menu.Find("Canvas/MultiplayerMenu/Rooms/RoomList");
    auto& ui = menu.System<Ui>();
    Point2 c = ui.RectOf(*list)->Center();
    auto& devices = menu.System<Input>().Devices();
    devices.OnMouseMotion(c.x, static_cast<float>(h) - c.y, 0, 0);
    devices.OnMouseWheel(-10);
    Step(menu);
    EXPECT_GT(list->GetComponent<ScrollView>()->scrollPosition, 0);
  }
  Shoot(menu, "menu_server_list_scrolled", {"Canvas/MultiplayerMenu/Rooms/RoomList"});
  ASSERT_TRUE(Tap(menu, "Canvas/MultiplayerMenu/CreateRoomButton"));
  Shoot(menu, "menu_create_room",
        {"Canvas/MultiplayerMenu/CreateRoomDialog/Window/Heading",
         "Canvas/MultiplayerMenu/CreateRoomDialog/Window/CreateButton"});
  ASSERT_TRUE(Tap(menu, "Canvas/MultiplayerMenu/CreateRoomDialog/Window/ModePicker"));
  Shoot(menu, "menu_create_room_mode_open", {"Canvas/MultiplayerMenu/CreateRoomDialog/Window/ModePicker"});
}

// The settings' controls page, and the ring a game controller's highlight draws around the widget it rests on.
TEST_F(Screens, TheControlsPageAndThePadsHighlightDraw) {
  if (!window) return;
  World& menu = NewWorld("menu", true);
  {
    World::Scope scope(menu);
    menu.LoadSceneNow("MainMenu");
  }
  Step(menu);
  Entity* settings = nullptr;
  for (Entity* e : menu.AllEntities())
    if (e->Name() == "SettingsPanel") settings = e;
  ASSERT_NE(settings, nullptr);
  {
    World::Scope scope(menu);
    settings->SetActive(true);
    ASSERT_TRUE(Tap(menu, "SettingsPanel/Window/ControlsButton"));
  }
  Step(menu);
  const std::string row = "SettingsPanel/Controls/Window/List/Row7";  // Jump
  std::vector<uint8_t> plain = Shoot(menu, "menu_controls",
                                     {"SettingsPanel/Controls/Window/Title", row + "/Label", row + "/Key/Text",
                                      row + "/Pad/Text", "SettingsPanel/Controls/Window/ResetButton"});

  InputDevices& pad = menu.System<Input>().Devices();
  pad.OnPadAdded(1, "Test Pad");
  // The highlight shows on the first row, then walks down to Jump, past the look row, which is only shown.
  for (int i = 0; i < 7; ++i) {
    pad.OnPadButton(1, KeyCode::PadDpadDown, true);
    Step(menu);
    pad.OnPadButton(1, KeyCode::PadDpadDown, false);
    Step(menu);
  }
  Ui& ui = menu.System<Ui>();
  ASSERT_NE(ui.PadFocus(), nullptr);
  EXPECT_EQ(&ui.PadFocus()->GetEntity(), menu.Find(row + "/Key"));
  std::vector<uint8_t> lit = Shoot(menu, "menu_controls_pad", {});
  auto r = ui.RectOf(ui.PadFocus()->GetEntity());
  ASSERT_TRUE(r);
  // Along the widget's upper edge, just outside it: the ring.
  ScreenRect edge{r->x, r->y + r->height, r->width, 4};
  EXPECT_GE(Differing(plain, lit, w, h, edge), static_cast<int>(r->width / 2)) << "the ring is drawn";
}
