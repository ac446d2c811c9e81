// Pictures of a Capture The Flag match with the real renderer, as client A sees it: B carrying A's flag a few
// metres ahead, B's name tag hidden behind a building then in open sight, and the compass naming players in
// their team's colour. Set FRAY_SCREENSHOT_DIR to keep the PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "hud/name_tag_sight.h"
#include "match/match_fixture.h"
#include "match/match_mode.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/camera.h"
#include "platform/render/device/gl_renderer.h"
#include "platform/render/render_system.h"
#include "platform/render/world_text.h"
#include "platform/window/device/sdl_window.h"
#include "player/camera_rig.h"
#include "support/display.h"
#include "util/find_object.h"

#include <stb/stb_image_write.h>

namespace fs = std::filesystem;

namespace fray::test {
namespace {

class MatchScreens : public MatchFixture {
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
    gameMode = "Capture The Flag";
    StartMatch();
    ASSERT_TRUE(cluster->StepUntil([&] {
      auto* mm = Inst<MatchMode>(0);
      return mm && mm->State().teams.size() == 3 && mm->TeamOf(Actor(1)) == Team::Blue;
    }));
    W(0).System<RenderSystem>().SetScreenSize(w, h);
    W(0).System<Input>().Devices().SetScreenSize(w, h);
  }
  void TearDown() override {
    if (cluster) W(0).System<RenderSystem>().SetDevice(nullptr);
  }
  /// Client `owner`'s player, held still at `at` facing `yaw` by its own client.
  void Park(int owner, Vector3 at, float yaw) {
    Entity* me = PlayerOf(owner, owner);
    ASSERT_NE(me, nullptr);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetKinematic(true);
    me->SetPositionAndRotation(at, Quaternion::Euler(0, yaw, 0));
  }
  /// A's camera turned to `yaw`.
  void LookA(float yaw) {
    for (FreeLookCam* cam : W(0).FindObjectsOfType<FreeLookCam>()) cam->lookAngle = yaw;
  }
  Vector3 Eye() { return Camera::Main(W(0))->GetEntity().Position(); }
  /// Where `at` lands on A's screen (pixels from the bottom left, z the distance), or nothing off screen.
  std::optional<Vector3> OnScreen(Vector3 at) {
    Vector3 s = Camera::Main(W(0))->WorldToScreenPoint(at);
    if (s.z <= 0 || s.x < 0 || s.y < 0 || s.x >= static_cast<float>(w) || s.y >= static_cast<float>(h))
      return std::nullopt;
    return s;
  }
  /// A's picture now, kept as NAME.png when asked to.
  std::vector<uint8_t> Shoot(const std::string& name) {
    World& wd = W(0);
    World::Scope scope(wd);
    wd.System<RenderSystem>().SetScreenSize(w, h);
    wd.System<Input>().Devices().SetScreenSize(w, h);
    wd.System<RenderSystem>().SetDevice(renderer.get());
    wd.Frame(1.0f / 50);
    renderer->DrawUi(wd);
    int rw = 0, rh = 0;
    std::vector<uint8_t> px = renderer->ReadPixels(rw, rh);
    wd.System<RenderSystem>().SetDevice(nullptr);
    if (const char* dir = std::getenv("FRAY_SCREENSHOT_DIR"))
      stbi_write_png((fs::path(dir) / (name + ".png")).string().c_str(), rw, rh, 4, px.data(), rw * 4);
    return px;
  }
  /// Pixels that differ between two pictures within `r` pixels of screen point `at` (rows run down).
  int Differing(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, Vector3 at, int r) {
    int n = 0, cx = static_cast<int>(at.x), cy = h - 1 - static_cast<int>(at.y);
    for (int y = std::max(0, cy - r); y < std::min(h, cy + r); ++y)
      for (int x = std::max(0, cx - r); x < std::min(w, cx + r); ++x) {
        size_t i = (static_cast<size_t>(y) * w + x) * 4;
        n += std::abs(a[i] - b[i]) + std::abs(a[i + 1] - b[i + 1]) + std::abs(a[i + 2] - b[i + 2]) > 24;
      }
    return n;
  }
  WorldText* TagOfB() {
    PlayerManager* pm = Vitals(0, 1);
    return pm && pm->nick_name ? pm->nick_name->GetComponentInChildren<WorldText>(true) : nullptr;
  }

  std::unique_ptr<SdlWindow> window;
  std::unique_ptr<GlRenderer> renderer;
  int w = 0, h = 0;
};

TEST_F(MatchScreens, ACarrierCloseByShowsPoleAndClothOnItsBack) {
  if (!window) return;
  Vector3 redBase = Inst<MatchMode>(0)->Bases().base[0];
  Park(1, redBase, 0);
  ASSERT_TRUE(cluster->StepUntil([&] {
    const FlagState& f = Inst<MatchMode>(0)->State().flags[0];
    return f.status == FlagStatus::Carried && f.carrier == Actor(1);
  }));
  // On the ring street behind Red's base: A looks east along it at B, who walks away from A.
  Park(0, {-22, 0.1f, -59}, 90);
  Park(1, {-16, 0.1f, -59}, 90);
  Park(2, {-40, 0.1f, -59}, 90);
  LookA(90);
  Step(1);
  Entity* flag = W(0).Find("Flag_Red");
  ASSERT_NE(flag, nullptr);
  float metres = Vector3::Distance(Eye(), PlayerOf(0, 1)->Position());
  EXPECT_GE(metres, 5);
  EXPECT_LE(metres, 11) << "seen close";
  std::vector<uint8_t> with = Shoot("match_carrier_close");
  flag->SetActive(false);
  std::vector<uint8_t> without = Shoot("match_carrier_close_no_flag");
  flag->SetActive(true);
  for (const char* part : {"Pole", "Cloth"}) {
    Entity* e = flag->FindChild(part);
    ASSERT_NE(e, nullptr) << part;
    auto at = OnScreen(e->Position());
    ASSERT_TRUE(at) << part << " is on A's screen";
    EXPECT_GE(Differing(with, without, *at, 6), 20) << part << " is drawn where it stands";
  }
}

TEST_F(MatchScreens, ATagHidesBehindABuildingAndShowsInOpenSightAndTheCompassShowsTeams) {
  if (!window) return;
  // A at the foot of the west inner street, looking north up it; the block west of it stands between A and
  // the cross street beyond.
  Park(0, {-20, 0.1f, -59}, 0);
  Park(2, {-30, 0.1f, -60}, 0);
  LookA(-20);
  Park(1, {-40, 0.1f, -20}, 0);
  Step(1);
  WorldText* tag = TagOfB();
  ASSERT_NE(tag, nullptr);
  World::Scope scope(W(0));
  ASSERT_FALSE(NameTagSight::InSight(W(0), Eye(), {tag->GetEntity().Position()})) << "a building between";
  auto hiddenAt = OnScreen(tag->GetEntity().Position());
  ASSERT_TRUE(hiddenAt) << "B's place is on the screen, behind the building";
  EXPECT_EQ(tag->alpha, 0);
  std::vector<uint8_t> hidden = Shoot("match_tag_behind_building");
  // The same place with the tag forced on shows what was hidden.
  tag->alpha = 1;
  std::vector<uint8_t> forced = Shoot("match_tag_behind_building_forced");
  EXPECT_GE(Differing(hidden, forced, *hiddenAt, 12), 10) << "a tag there would be drawn";
  // B steps out into the street: in sight, its tag shows.
  Park(1, {-16, 0.1f, -42}, 180);
  Step(1);
  ASSERT_TRUE(NameTagSight::InSight(W(0), Eye(), {tag->GetEntity().Position()}));
  EXPECT_EQ(tag->alpha, 1);
  auto openAt = OnScreen(tag->GetEntity().Position());
  ASSERT_TRUE(openAt);
  std::vector<uint8_t> open = Shoot("match_tag_open_sight");
  tag->alpha = 0;
  std::vector<uint8_t> untagged = Shoot("match_tag_open_sight_untagged");
  tag->alpha = 1;
  EXPECT_GE(Differing(open, untagged, *openAt, 12), 10) << "the tag is drawn in open sight";
  // The compass: B in Blue, C in Red.
  Entity* strip = FindObject::Find(W(0).FindWithTag("PlayerCanvas"), "Compass");
  ASSERT_NE(strip, nullptr);
  int coloured = 0;
  for (Entity* m : strip->Children())
    if (auto* t = m->GetComponent<Text>(); t && m->ActiveSelf()) {
      if (t->text.rfind("B ", 0) == 0) coloured += t->color == TeamColor(Team::Blue);
      if (t->text.rfind("C ", 0) == 0) coloured += t->color == TeamColor(Team::Red);
    }
  EXPECT_EQ(coloured, 2);
}

}  // namespace
}  // namespace fray::test
