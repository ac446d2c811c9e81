/*
 * Checks the sniper scope on client 0: the zoom levels, the field of view and look speeds that go
 * with them, the HUD parts swapped while scoped, and firing through the scope. The fixture puts
 * the sniper in hand first, because the scope button has to be showing before its toggle is used.
 * One test works the keys and the others switch the toggle directly. The results are read from the
 * main camera, the controller, the camera rig and the HUD, which the scope changes together.
 */
#include "hud/chat_manager.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"
#include "weapons/combat_fixture.h"
#include "weapons/sniper_scope_toggle.h"

namespace fray::test {

// Client 0 holds the "Sniper" with the HUD of the real template; the scope is driven through its toggle.
class Scope : public CombatFixture {
 protected:
  void SetUp() override {
    // The match has to be running before its HUD and client 0's player can be looked up.
    CombatFixture::SetUp();
    hud = W(0).FindWithTag("PlayerCanvas");
    ASSERT_NE(hud, nullptr);
    Select(0, "Sniper");
    Step(0.1);
    aimButton = FindObject::Find(hud, "SniperAim");
    ASSERT_NE(aimButton, nullptr);
    ASSERT_TRUE(aimButton->ActiveInHierarchy()) << "the scope button shows with the sniper";
    scope = aimButton->GetComponent<SniperScopeToggle>();
    toggle = aimButton->GetComponent<Toggle>();
    ASSERT_NE(scope, nullptr);
    ASSERT_NE(toggle, nullptr);
    controller = Gm(0)->player->GetComponent<PlayerMyController>();
    Entity* rigEntity = W(0).Find("Free Look Camera Rig");
    ASSERT_NE(rigEntity, nullptr);
    rig = rigEntity->GetComponent<FreeLookCam>();
    ASSERT_NE(controller, nullptr);
    ASSERT_NE(rig, nullptr);
  }
  Entity* Hud(const char* name) { return FindObject::Find(hud, name); }
  bool Shown(const char* name) { return Hud(name) && Hud(name)->ActiveInHierarchy(); }
  // Left offset of the look pad; a negative value widens the pad to the left.
  float PadLeft() { return Hud("TouchPad1")->GetComponent<UiRect>()->OffsetMin().x; }
  // Holds the button for 0.06 s and then leaves it up as long, so that the next call counts as a
  // new press.
  void Press(const char* button) {
    cluster->InputOf(0).SetButton(button, true);
    Step(0.06);
    cluster->InputOf(0).SetButton(button, false);
    Step(0.06);
  }

  Entity* hud = nullptr;
  Entity* aimButton = nullptr;
  SniperScopeToggle* scope = nullptr;
  Toggle* toggle = nullptr;
  PlayerMyController* controller = nullptr;
  FreeLookCam* rig = nullptr;
};

// HUD parts that show on foot and hide while scoped; the tests walk this list after switching
// either way.
static const char* const ON_FOOT[] = {"SpawnMenuButton", "Jump", "JoyStick", "Sit", "Aim", "Remove"};

TEST_F(Scope, ZoomLevelsStepThroughTheTableAndBackTo15) {
  EXPECT_EQ(scope->zoomlvl, 0);
  scope->ZoomButton();
  EXPECT_EQ(scope->zoomlvl, 0) << "the zoom button does nothing before the first zoom in";
  EXPECT_FLOAT_EQ(MainCamera(0)->fieldOfView, 60);

  // Through the desktop keys, so the template's bindings are exercised too.
  Press("Scope");
  ASSERT_TRUE(toggle->IsOn());
  struct State {
    int zoom;
    float sensitivity, turnSpeed;
  };
  // Sensitivity is the zoom level over 100 and turn speed the level over 50, so 15 gives 0.15 and
  // 0.3. The last two rows start the round again, which brings a second step from 15 to 10.
  const State states[] = {{15, 0.15f, 0.3f}, {10, 0.1f, 0.2f},  {5, 0.05f, 0.1f},
                          {1, 0.01f, 0.02f}, {15, 0.15f, 0.3f}, {10, 0.1f, 0.2f}};
  for (size_t i = 0; i < std::size(states); ++i) {
    const State& s = states[i];
    SCOPED_TRACE(testing::Message() << "state " << i << ", zoom " << s.zoom);
    // State 0 was reached by the Scope key itself, which enters at 15.
    if (i > 0) Press("Zoom");
    EXPECT_EQ(scope->zoomlvl, s.zoom);
    EXPECT_FLOAT_EQ(MainCamera(0)->fieldOfView, static_cast<float>(s.zoom));
    EXPECT_FLOAT_EQ(controller->mouseXSens, s.sensitivity);
    EXPECT_FLOAT_EQ(controller->mouseYSens, s.sensitivity);
    EXPECT_FLOAT_EQ(rig->turnSpeed, s.turnSpeed);
  }
  EXPECT_EQ(LogCount(0, "gfgggg"), 2) << "written on each step from 15 to 10";

  // An unknown level is left alone.
  scope->zoomlvl = 7;
  scope->ZoomButton();
  EXPECT_EQ(scope->zoomlvl, 7);
  // 10 is the view left by the last state of the table.
  EXPECT_FLOAT_EQ(MainCamera(0)->fieldOfView, 10);
}

TEST_F(Scope, TheChatBoxGoesWhileScopedAndItsLinesStay) {
  Image* box = Hud("Chat")->GetComponent<Image>();
  ASSERT_NE(box, nullptr);
  float alpha = box->color.a;
  EXPECT_GT(alpha, 0);
  {
    World::Scope scope(W(0));
    ChatManager::Instance()->PostMassage("in sight");
  }
  toggle->SetIsOn(true);
  Step(0.05);
  // The box goes by its alpha while its entity stays active, because the chat lines are children
  // of that entity and would vanish with it.
  EXPECT_EQ(box->color.a, 0) << "no dark box inside the scope";
  ASSERT_EQ(Hud("Chat")->Children().size(), 1u);
  Text* line = Hud("Chat")->Children()[0]->GetComponent<Text>();
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->IsActiveAndEnabled());
  EXPECT_EQ(line->text, "in sight");
  EXPECT_GT(line->color.a, 0) << "the line itself stays";
  toggle->SetIsOn(false);
  Step(0.05);
  EXPECT_FLOAT_EQ(box->color.a, alpha) << "unscoped, the box is back as the template has it";
}

TEST_F(Scope, ToggleOnSwapsTheHudAndCountsAsAimingToggleOffRestoresAll) {
  EXPECT_FLOAT_EQ(controller->mouseXSens, 5) << "the controller's own value before the scope is used";
  float padLeftBefore = PadLeft();
  EXPECT_FLOAT_EQ(padLeftBefore, 0);
  for (const char* name : ON_FOOT) EXPECT_TRUE(Hud(name)->ActiveSelf()) << name;
  EXPECT_FALSE(Shown("SniperPanel"));
  // With the controller's own flag down, a true IS_AIMING further on can be put down to the scope
  // panel.
  controller->aiming = false;
  ASSERT_FALSE(controller->IS_AIMING());

  toggle->SetIsOn(true);
  // No step comes before these checks: the toggle swaps the HUD within the call.
  EXPECT_TRUE(Shown("SniperPanel"));
  for (const char* name : ON_FOOT) EXPECT_FALSE(Hud(name)->ActiveSelf()) << name << " hides while scoped";
  EXPECT_TRUE(Shown("SniperAim")) << "the toggle stays to leave the scope";
  EXPECT_FLOAT_EQ(PadLeft(), -640);
  EXPECT_TRUE(controller->IS_AIMING()) << "the scope panel counts as aiming";
  Step(0.05);
  std::optional<ScreenRect> pad = W(0).System<Ui>().RectOf(*Hud("TouchPad1"));
  ASSERT_TRUE(pad);
  EXPECT_NEAR(pad->x, 0, 1) << "the look pad reaches over the hidden stick to the left edge";

  // Moves from 15 to 10, so that the kept level and the restart at 15 can be told apart below.
  scope->ZoomButton();
  toggle->SetIsOn(false);
  EXPECT_FALSE(Shown("SniperPanel"));
  for (const char* name : ON_FOOT) EXPECT_TRUE(Hud(name)->ActiveSelf()) << name;
  EXPECT_FLOAT_EQ(PadLeft(), padLeftBefore);
  EXPECT_FLOAT_EQ(MainCamera(0)->fieldOfView, 60);
  EXPECT_FLOAT_EQ(controller->mouseXSens, 2) << "unscoped is 2 after the first use, not the starting 5";
  EXPECT_FLOAT_EQ(controller->mouseYSens, 2);
  EXPECT_FLOAT_EQ(rig->turnSpeed, 2);
  EXPECT_EQ(scope->zoomlvl, 10) << "the level is kept while unscoped";
  EXPECT_FALSE(controller->IS_AIMING());

  toggle->SetIsOn(true);
  EXPECT_EQ(scope->zoomlvl, 15) << "zooming in always restarts at 15";
}

TEST_F(Scope, WhileThePanelShowsFireShootsWithoutRaisingTheWeapon) {
  Weapon* sniper = WeaponOf(0, 0, "Sniper");
  WeaponManager* wm = Wm(0, 0);
  int clip = sniper->AMMO_IN_CLIP;
  controller->aiming = false;
  {
    World::Scope s(W(0));
    wm->TryAttack();
  }
  ASSERT_EQ(sniper->AMMO_IN_CLIP, clip) << "unscoped and not aiming: no shot";
  toggle->SetIsOn(true);
  // Lowered again, so that the open panel is what sets this try apart from the first.
  controller->aiming = false;
  {
    World::Scope s(W(0));
    wm->TryAttack();
  }
  EXPECT_EQ(sniper->AMMO_IN_CLIP, clip - 1) << "scoped: the shot goes at once";
}

TEST_F(Scope, AnotherWeaponZoomsOutAndHidesTheButtonAndShowingItAgainSwitchesTheToggleOff) {
  toggle->SetIsOn(true);
  ASSERT_TRUE(Shown("SniperPanel"));
  // The toggle is still on here, so leaving the scope has to come from the weapon change.
  Select(0, "Carbine");
  Step(0.1);
  EXPECT_FALSE(Shown("SniperPanel"));
  EXPECT_FALSE(Shown("SniperAim"));
  EXPECT_FLOAT_EQ(MainCamera(0)->fieldOfView, 60);
  EXPECT_FLOAT_EQ(controller->mouseXSens, 2);
  EXPECT_FLOAT_EQ(PadLeft(), 0);
  for (const char* name : ON_FOOT) EXPECT_TRUE(Hud(name)->ActiveSelf()) << name;

  Select(0, "Sniper");
  Step(0.1);
  EXPECT_TRUE(Shown("SniperAim"));
  EXPECT_FALSE(toggle->IsOn()) << "the button comes back switched off";
  EXPECT_FALSE(Shown("SniperPanel"));
}

TEST_F(Scope, WithoutAMainCameraTheLevelStaysButTheHudStillSwitches) {
  Camera* cam = MainCamera(0);
  cam->GetEntity().SetActive(false);
  ASSERT_EQ(Camera::Main(W(0)), nullptr);
  toggle->SetIsOn(true);
  // With a camera the first zoom in would give 15. Without one the level keeps its starting 0,
  // while the panel and the sensitivity that belongs to 15 are set all the same.
  EXPECT_EQ(scope->zoomlvl, 0);
  EXPECT_TRUE(Shown("SniperPanel"));
  EXPECT_FLOAT_EQ(controller->mouseXSens, 0.15f);
  cam->GetEntity().SetActive(true);
}

}  // namespace fray::test
