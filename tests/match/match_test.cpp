#include "match/match_fixture.h"

#include "hud/chat_format.h"
#include "match/rpc.h"
#include "platform/input/input.h"
#include "vehicles/car_control_cs.h"

namespace fray::test {

using Match = MatchFixture;

namespace {
// The spawn menu's crates in a world, without the explosive props the map places at match start.
std::vector<Entity*> Crates(World& w) {
  std::vector<Entity*> out;
  for (Entity* e : w.FindAllWithTag("Prop"))
    if (e->Name() == "Prop_Crate") out.push_back(e);
  return out;
}
}  // namespace

TEST_F(Match, StartSpawnsHudAndPlayerEverywhereAndTheMasterPlacesCrates) {
  StartMatch();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(W(i).ActiveSceneName(), "SkiFi_City");
    EXPECT_TRUE(W(i).GetLog().Contains("Mode = Normal"));
    EXPECT_NE(W(i).FindWithTag("PlayerCanvas"), nullptr);
    EXPECT_EQ(PlayersSeenBy(i), 3);
    EXPECT_FALSE(Gm(i)->scene_camera->ActiveSelf());
    // Everyone reads everyone's seat as empty.
    for (int j = 0; j < 3; ++j) {
      bool found = false;
      for (auto& [key, value] : cluster->Net(i).Player(Actor(j))->props)
        if (key == "curVehicleViewId") found = std::get<int32_t>(value) == 0;
      EXPECT_TRUE(found) << "player " << NAMES[j];
    }
  }
  // The master started its crate schedule: one crate on every crate point a second later, on every client.
  Step(1.2);
  for (int i = 0; i < 3; ++i) {
    auto crates = W(i).FindAllWithTag("PickUp");
    ASSERT_EQ(crates.size(), 4u) << NAMES[i];
    for (size_t k = 0; k < crates.size(); ++k) {
      Vector3 d = crates[k]->Position() - Gm(i)->weaponpickup_spawn_points[k]->Position();
      EXPECT_LT(d.Magnitude(), 0.01f);
    }
  }
}

TEST_F(Match, DamageReachesOnlyTheVictimsClientAndLabelsTruncate) {
  StartMatch();
  Hit(0, 1, 35.7f, "A");
  Step(0.2);
  EXPECT_NEAR(Vitals(1, 1)->current_hp, 64.3f, 1e-3f);
  EXPECT_EQ(Gui(1)->hp_text->text, "64");
  EXPECT_EQ(Vitals(0, 1)->current_hp, 100) << "other copies keep their initial values";
  EXPECT_EQ(Gui(0)->hp_text->text, "100");
}

TEST_F(Match, ALethalHitIsAnnouncedEverywhereAndCreditedOnce) {
  StartMatch();
  Lethal(0, 1);
  Step(0.3);
  std::string line = ChatFormat::KillLine("A", "B");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CountLine(i, line), 1) << NAMES[i];
    EXPECT_EQ(Kills(i, 0), 1) << "A's kill as " << NAMES[i] << " sees it";
    EXPECT_EQ(Deaths(i, 1), 1) << "B's death as " << NAMES[i] << " sees it";
    EXPECT_EQ(Kills(i, 1), 0);
  }
  EXPECT_TRUE(Vitals(1, 1)->death);
  EXPECT_TRUE(Gui(1)->respawn_panel->ActiveSelf());
  // A second lethal hit lowers health further but reports nothing; the HUD stays at 0.
  Hit(2, 1, 30, "C");
  Step(0.3);
  EXPECT_NEAR(Vitals(1, 1)->current_hp, -80, 1e-3f);
  EXPECT_EQ(Gui(1)->hp_text->text, "0");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CountLine(i, ChatFormat::KillLine("C", "B")), 0);
    EXPECT_EQ(Kills(i, 2), 0);
    EXPECT_EQ(Deaths(i, 1), 1);
  }
  // Lines go after their lifetime.
  Step(2.0);
  EXPECT_EQ(CountLine(0, line), 0);
}

TEST_F(Match, SuicideAndExplosionsCreditNobody) {
  StartMatch();
  Blast(1, 150, "B", 1);
  Blast(2, 150, "Explosion", -1);
  Step(0.3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(CountLine(i, ChatFormat::KillLine("B", "B")), 1);
    EXPECT_EQ(CountLine(i, ChatFormat::KillLine("Explosion", "C")), 1);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(Kills(i, j), 0);
    EXPECT_EQ(Deaths(i, 1), 1);
    EXPECT_EQ(Deaths(i, 2), 1);
  }
}

TEST_F(Match, RespawnIsLockedForTwoSecondsThenGivesAFreshPlayerEverywhere) {
  StartMatch();
  Lethal(0, 1);
  Step(0.1);
  Button& button = *Gui(1)->respawn_button;
  EXPECT_FALSE(button.IsInteractable());
  Step(1.8);
  EXPECT_FALSE(button.IsInteractable());
  Step(0.2);
  EXPECT_TRUE(button.IsInteractable());
  Ref<Entity> body = PlayerOf(0, 1);
  {
    World::Scope scope(W(1));
    Gui(1)->OnClickRespawnButton();
  }
  EXPECT_FALSE(Gui(1)->respawn_panel->ActiveSelf());
  EXPECT_TRUE(Gui(1)->mobile_panel->ActiveSelf());
  Step(0.5);
  EXPECT_FALSE(body) << "the dead body is gone on other clients";
  for (int i = 0; i < 3; ++i) {
    PlayerManager* fresh = Vitals(i, 1);
    ASSERT_NE(fresh, nullptr) << NAMES[i];
    EXPECT_FALSE(fresh->death);
    EXPECT_EQ(fresh->current_hp, 100);
    bool atSpawn = false;
    for (auto& p : Gm(1)->spawn_points)
      atSpawn |= (p->Position() - fresh->GetEntity().Position()).Magnitude() < 1.0f;
    EXPECT_TRUE(atSpawn) << NAMES[i];
  }
  EXPECT_EQ(Gui(1)->hp_text->text, "100");
}

TEST_F(Match, ScoreboardOrdersByKillsThenDeathsAndRebuildsOnOpen) {
  StartMatch();
  int scores[3][2] = {{5, 3}, {5, 1}, {7, 9}};
  for (int i = 0; i < 3; ++i) {
    World::Scope scope(W(i));
    PlayerProperties::SetKills(*cluster->Net(i).LocalPlayer(), scores[i][0]);
    PlayerProperties::SetDeaths(*cluster->Net(i).LocalPlayer(), scores[i][1]);
  }
  Step(0.3);
  auto rows = [&] {
    std::vector<std::string> out;
    for (Entity* row : Gui(0)->players_list_root->Children()) {
      auto texts = row->GetComponentsInChildren<Text>(true);
      out.push_back(texts[0]->text + " " + texts[1]->text + " " + texts[2]->text);
    }
    return out;
  };
  // "Score" opens the board.
  W(0).System<Input>().SetButton("Score", true);
  Step(0.04);
  W(0).System<Input>().SetButton("Score", false);
  Step(0.04);
  EXPECT_TRUE(Gui(0)->players_list->ActiveSelf());
  EXPECT_EQ(rows(), (std::vector<std::string>{"C 7 9", "B 5 1", "A 5 3"}));
  {
    World::Scope scope(W(0));
    Inst<ScoreManager>(0)->GetScorePlayers();
    Inst<ScoreManager>(0)->GetScorePlayers();
  }
  Step(0.04);
  EXPECT_EQ(rows().size(), 3u) << "old rows are destroyed before new ones are made";
}

TEST_F(Match, ChatReachesTheOthersWithMarkupAndEmptyTextIsIgnored) {
  StartMatch();
  std::string message = "meet at the <color=blue>plaza</color>";
  {
    World::Scope scope(W(1));
    Gui(1)->SendMessageChat(message);
    Gui(1)->SendMessageChat("");
  }
  std::string line = ChatFormat::ChatLine("B", message);
  EXPECT_EQ(ChatLines(1), std::vector<std::string>{line}) << "the sender sees its line at once";
  Step(0.2);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(ChatLines(i), std::vector<std::string>{line}) << NAMES[i];
}

TEST_F(Match, SpawnLockAndVehicleQuota) {
  StartMatch();
  World::Scope scope(W(1));
  GameManager& gm = *Gm(1);
  gm.SpawnOjectGui("Car_Buggy");
  EXPECT_EQ(gm.curCarAmount, 1);
  EXPECT_TRUE(gm.spawn_process);
  gm.SpawnOjectGui("Prop_Crate");  // within the lock: dropped silently
  Step(0.7);
  EXPECT_FALSE(gm.spawn_process);
  gm.SpawnOjectGui("Heli_Scout");  // a second vehicle: refused, and the lock is not started
  EXPECT_EQ(gm.curCarAmount, 1);
  EXPECT_FALSE(gm.spawn_process);
  ASSERT_FALSE(ChatLines(1).empty());
  EXPECT_EQ(ChatLines(1).back(), "Car Limit Reached!");
  Text* last = Gui(1)->chat->Children().back()->GetComponent<Text>();
  EXPECT_EQ(last->color, ChatFormat::GREEN_MESSAGE_COLOR);
  gm.SpawnOjectGui("Prop_Crate");  // a prop right after the refusal is accepted
  EXPECT_TRUE(gm.spawn_process);
  Step(0.5);
  EXPECT_EQ(Crates(W(0)).size(), 1u) << "only the prop after the refusal was made";
}

TEST_F(Match, AClientsSpawnRequestAppearsOnlyOnceTheMasterMadeIt) {
  StartMatch();
  {
    World::Scope scope(W(2));
    Gm(2)->SpawnOjectGui("Prop_Crate");
  }
  EXPECT_TRUE(Crates(W(2)).empty());
  ASSERT_TRUE(cluster->StepUntil([&] { return Crates(W(2)).size() == 1; }));
  for (int i = 0; i < 3; ++i) {
    auto props = Crates(W(i));
    ASSERT_EQ(props.size(), 1u) << NAMES[i];
    auto* view = props[0]->GetComponent<net::NetworkView>();
    EXPECT_TRUE(view->IsRoomObject());
    EXPECT_EQ(view->Creator(), Actor(0)) << "the master client created it";
    EXPECT_EQ(view->IsMine(), i == 0);
  }
  // It stands in front of the requester, 2 up and 4 ahead.
  Entity* requester = Gm(2)->player.Get();
  Vector3 expected = requester->Position() + Vector3(0, 2, 0) + requester->Forward() * 4;
  EXPECT_LT((Crates(W(0))[0]->Position() - expected).Magnitude(), 1.5f);
}

TEST_F(Match, TheMasterHonoursOnlySpawnMenuRequestsWithinTheSendersQuotaAndLock) {
  StartMatch();
  // B asks the master 100 times a second around its own lock and quota, as the RPC travels: for 5 s a
  // player template, for 5 s a prop, for 5 s a car.
  const std::string names[] = {"MyPlayerScavGirl", "Prop_Crate", "Car_Buggy"};
  int sent = 0;
  for (int frame = 0; frame < 750; ++frame) {
    {
      World::Scope scope(W(1));
      for (int k = 0; k < 2; ++k, ++sent)
        SendRpc(*Gm(1), "SpawnObjectMaster", names[frame / 250],
                Vector3(static_cast<float>(sent % 20), 2, 0));
    }
    Step(0.02);
  }
  std::map<std::string, int> made;
  for (Entity* e : W(0).Roots())
    if (auto* v = e->GetComponent<net::NetworkView>(); v && v->IsRoomObject() && !v->IsSceneView())
      ++made[e->Name()];
  // The city has no car template yet: an honoured car request shows as the master's failed build.
  int cars = made["Car_Buggy"];
  for (const auto& line : W(0).GetLog().Lines()) cars += line == "net: no template Car_Buggy to instantiate";
  std::printf("%d requests: %d player templates, %d props and %d cars honoured\n", sent,
              made["MyPlayerScavGirl"], made["Prop_Crate"], cars);
  EXPECT_EQ(made["MyPlayerScavGirl"], 0) << "not in the spawn menu";
  EXPECT_EQ(cars, Gm(0)->playerCarLimit) << "B's quota";
  // One request per spawn lock, with a request or two of slack for network jitter.
  EXPECT_GE(made["Prop_Crate"], 5);
  EXPECT_LE(made["Prop_Crate"], 5 / 0.6 + 3);
  for (const char* why :
       {"\"MyPlayerScavGirl\" is not in the spawn menu", "more often than once per spawn lock",
        "its quota of 1 cars and helicopters is used"})
    EXPECT_TRUE(W(0).GetLog().Contains(std::string("SpawnObjectMaster from actor 2 (B) dropped: ") + why))
        << why;
  // C, who has asked for nothing, still gets its prop through the menu.
  {
    World::Scope scope(W(2));
    Gm(2)->SpawnOjectGui("Prop_Cone");
  }
  EXPECT_TRUE(cluster->StepUntil([&] { return W(0).Find("Prop_Cone") != nullptr; }));
}

// The room's limits hold for everyone's spawn menu: a request over them is refused on the requester with a
// message, the master refuses one sent around that, and no client builds more than the room allows even
// when a master makes it.
TEST_F(Match, TheRoomsPropAndVehicleLimitsHoldOnEveryClient) {
  StartMatch();
  ASSERT_NE(net::FindProperty(cluster->Net(1).RoomProperties(), PROP_LIMIT_KEY), nullptr)
      << "a quick match's room carries the limits";
  {
    World::Scope scope(W(0));
    cluster->Net(0).SetRoomProperties(
        {{PROP_LIMIT_KEY, net::Value(int32_t{2})}, {VEHICLE_LIMIT_KEY, net::Value(int32_t{1})}});
  }
  Step(0.2);
  auto count = [&](int i, const std::string& name) {
    int n = 0;
    for (Entity* e : W(i).Roots()) n += e->Name() == name;
    return n;
  };
  // B asks for props a spawn lock apart: two are made, the third is refused with a message.
  for (int k = 0; k < 3; ++k) {
    {
      World::Scope scope(W(1));
      Gm(1)->SpawnOjectGui("Prop_Crate");
    }
    Step(0.7);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(count(i, "Prop_Crate"), 2) << NAMES[i];
  ASSERT_FALSE(ChatLines(1).empty());
  EXPECT_EQ(ChatLines(1).back(), "Room limit reached: the room's limit of 2 props is reached");
  // Around its own check, straight to the master: refused there.
  {
    World::Scope scope(W(1));
    SendRpc(*Gm(1), "SpawnObjectMaster", std::string("Prop_Cone"), Vector3(3, 2, 0));
  }
  Step(0.3);
  EXPECT_TRUE(W(0).GetLog().Contains(
      "SpawnObjectMaster from actor 2 (B) dropped: the room's limit of 2 props is reached"));
  EXPECT_EQ(count(0, "Prop_Cone"), 0);
  // A master that makes one more all the same is not followed.
  {
    World::Scope scope(W(0));
    cluster->Net(0).Instantiate("Prop_Cone", Vector3(5, 2, 5), Quaternion::Identity(), 0,
                                {net::Value(int32_t(Actor(0)))}, true);
  }
  Step(0.3);
  for (int i : {1, 2}) {
    SCOPED_TRACE(NAMES[i]);
    EXPECT_EQ(count(i, "Prop_Cone"), 0);
    EXPECT_TRUE(W(i).GetLog().Contains("not built: the room's limit of 2 props is reached"));
  }
  // Vehicles: A's car takes the room's one place; C's first car, within C's own quota, is refused.
  {
    World::Scope scope(W(0));
    Gm(0)->SpawnOjectGui("Car_Buggy");
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return count(2, "Car_Buggy") == 1; }));
  {
    World::Scope scope(W(2));
    Gm(2)->SpawnOjectGui("Car_Buggy");
  }
  Step(0.5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(count(i, "Car_Buggy"), 1) << NAMES[i];
  EXPECT_EQ(Gm(2)->curCarAmount, 0) << "the refusal took nothing of C's quota";
  EXPECT_EQ(ChatLines(2).back(), "Room limit reached: the room's limit of 1 vehicles is reached");
}

TEST_F(Match, InventoryFromPreferencesCratesAndSlots) {
  StartMatch();
  World::Scope scope(W(0));
  WeaponManager& wm = *Gm(0)->player->GetComponent<WeaponManager>();
  auto names = [&] {
    std::string out;
    for (auto& w : wm.weapons) out += (out.empty() ? "" : ",") + w->Name();
    return out;
  };
  auto shown = [&] {
    std::string out;
    for (auto& w : wm.allWeapons)
      if (w->GetEntity().ActiveSelf()) out += (out.empty() ? "" : ",") + w->Name();
    return out;
  };
  EXPECT_EQ(names(), "Revolver,Carbine,Grenades");
  EXPECT_EQ(shown(), "Revolver");
  EXPECT_EQ(wm.current_weapon(), 0);
  Weapon& revolver = *wm.weapons[0];
  EXPECT_EQ(Gui(0)->bullets_text->text,
            std::to_string(revolver.AMMO_IN_CLIP) + "/" + std::to_string(revolver.HAS_AMMO));

  // Show the carbine once so its starting reserve is captured, then spend some of it.
  wm.ChangeWeapon(1);
  Step(0.04);
  Weapon& carbine = *wm.weapons[1];
  int startReserve = carbine.AMMO_STARTED_WITH;
  EXPECT_GT(startReserve, 0);
  carbine.HAS_AMMO = 3;
  carbine.AMMO_IN_CLIP = 1;

  wm.AddWeaponToInventory("Shotgun");
  EXPECT_EQ(names(), "Revolver,Carbine,Grenades,Shotgun");
  EXPECT_EQ(wm.current_weapon(), 3);
  EXPECT_EQ(shown(), "Shotgun");
  EXPECT_TRUE(wm.weapons[3]->IsClipFull());

  wm.AddWeaponToInventory("RPG");
  EXPECT_EQ(names(), "Revolver,Carbine,Grenades,RPG") << "a second crate weapon replaces the first";
  EXPECT_EQ(shown(), "RPG");

  wm.AddWeaponToInventory("Carbine");
  EXPECT_EQ(names(), "Revolver,Carbine,Grenades,RPG");
  EXPECT_EQ(wm.current_weapon(), 1);
  EXPECT_EQ(carbine.HAS_AMMO, startReserve);
  EXPECT_TRUE(carbine.IsClipFull());

  // "NextWeapon" from the last slot wraps to the first.
  wm.ChangeWeapon(3);
  W(0).System<Input>().SetButton("NextWeapon", true);
  Step(0.02);
  W(0).System<Input>().SetButton("NextWeapon", false);
  Step(0.02);
  EXPECT_EQ(wm.current_weapon(), 0);

  // An empty weapon is refused.
  wm.weapons[1]->HAS_AMMO = 0;
  wm.weapons[1]->AMMO_IN_CLIP = 0;
  wm.ChangeWeapon(1);
  EXPECT_EQ(wm.current_weapon(), 0);
}

TEST_F(Match, SlotFourWithoutACrateWeaponSelectsTheFirst) {
  StartMatch();
  World::Scope scope(W(0));
  WeaponManager& wm = *Gm(0)->player->GetComponent<WeaponManager>();
  wm.ChangeWeapon(1);
  Gui(0)->SelectWeapon(3);
  EXPECT_EQ(wm.current_weapon(), 0);
}

// The crate tests run the schedule on a short minute: its passes come at 8 s, 16 s... after the match
// manager starts, which is about 3 s before StartMatch returns.
constexpr float SHORT_MINUTE = 8;

TEST_F(Match, CratePassesCapTheCrateCount) {
  cratePassSeconds = SHORT_MINUTE;
  StartMatch(0.1f);
  Step(1.3);
  ASSERT_EQ(W(0).FindAllWithTag("PickUp").size(), 4u);
  Step(SHORT_MINUTE);  // a pass with four crates spawns nothing
  EXPECT_EQ(W(0).FindAllWithTag("PickUp").size(), 4u);
  {
    World::Scope scope(W(0));
    Entity* second = W(0).FindAllWithTag("PickUp")[1];
    cluster->Net(0).Destroy(*second);
  }
  Step(SHORT_MINUTE + 0.5);  // with three, the first free point gets one
  auto crates = W(1).FindAllWithTag("PickUp");
  ASSERT_EQ(crates.size(), 4u);
  Vector3 refilled = Gm(1)->weaponpickup_spawn_points[1]->Position();
  bool atSecondPoint = false;
  for (Entity* c : crates) atSecondPoint |= (c->Position() - refilled).Magnitude() < 0.01f;
  EXPECT_TRUE(atSecondPoint);
}

// C's car quota is used under A; when A leaves, B, the new master, still counts C's car.
TEST_F(Match, AMembersVehicleQuotaFollowsItAcrossMasters) {
  StartMatch();
  auto request = [&] {
    World::Scope scope(W(2));
    SendRpc(*Gm(2), "SpawnObjectMaster", std::string("Car_Buggy"),
            PlayerOf(2, 2)->Position() + Vector3(0, 2, 6));
  };
  request();
  ASSERT_TRUE(cluster->StepUntil([&] { return !W(1).FindObjectsOfType<CarControlCS>().empty(); }));
  {
    World::Scope scope(W(0));
    cluster->Net(0).LeaveRoom();
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).IsMasterClient(); }));
  Step(0.7);
  request();
  Step(0.5);
  EXPECT_EQ(W(1).FindObjectsOfType<CarControlCS>().size(), 1u);
  EXPECT_TRUE(W(1).GetLog().Contains("SpawnObjectMaster from actor " + std::to_string(Actor(2)) +
                                     " (C) dropped: its quota of 1 cars and helicopters is used"));
}

TEST_F(Match, ThePassCapsTheCountAtEveryPointItVisits) {
  cratePassSeconds = SHORT_MINUTE;
  StartMatch(0.1f);
  Step(1.3);
  auto crates = W(0).FindAllWithTag("PickUp");
  ASSERT_EQ(crates.size(), 4u);
  {
    // Every point free, and two crates lying elsewhere: the pass may fill two points, not four.
    World::Scope scope(W(0));
    for (Entity* c : crates) cluster->Net(0).Destroy(*c);
    for (int k = 0; k < 2; ++k)
      cluster->Net(0).Instantiate("PickUpCrate", Vector3(200.0f + 5 * k, 300, 200), Quaternion::Identity(), 0,
                                  {}, true);  // room objects, as the schedule makes them
  }
  Step(0.5);
  ASSERT_EQ(W(0).FindAllWithTag("PickUp").size(), 2u);
  Step(SHORT_MINUTE);
  EXPECT_EQ(W(0).FindAllWithTag("PickUp").size(), 4u) << "the count is checked before each point";
  EXPECT_EQ(W(1).FindAllWithTag("PickUp").size(), 4u);
}

// The crates are room objects: when the master client leaves they stay, and the new master runs the
// schedule that fills the emptied points a minute later.
TEST_F(Match, TheNewMasterTakesOverTheCratesAndTheirSchedule) {
  cratePassSeconds = SHORT_MINUTE;
  StartMatch(0.1f);
  Step(1.3);
  {
    World::Scope scope(W(0));
    cluster->Net(0).LeaveRoom();
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).IsMasterClient(); }));
  Step(0.5);
  ASSERT_EQ(W(1).FindAllWithTag("PickUp").size(), 4u) << "the crates that stood are still there";
  ASSERT_EQ(W(2).FindAllWithTag("PickUp").size(), 4u);
  {
    World::Scope scope(W(1));
    for (int k = 0; k < 2; ++k) EXPECT_TRUE(cluster->Net(1).Destroy(*W(1).FindAllWithTag("PickUp")[0]));
  }
  Step(0.5);
  ASSERT_EQ(W(2).FindAllWithTag("PickUp").size(), 2u);
  Step(SHORT_MINUTE + 5);
  EXPECT_EQ(W(1).FindAllWithTag("PickUp").size(), 4u) << "the new master's schedule filled the points";
  EXPECT_EQ(W(2).FindAllWithTag("PickUp").size(), 4u);
}

TEST_F(Match, LosingTheConnectionLoadsTheMainMenu) {
  StartMatch();
  cluster->Network().Sever(3, 0.5);  // client C's link
  ASSERT_TRUE(cluster->StepUntil([&] { return W(2).ActiveSceneName() == "MainMenu"; }, 5));
  EXPECT_EQ(W(0).ActiveSceneName(), "SkiFi_City");
}

}  // namespace fray::test

namespace fray::test {

namespace {
// One player as one client sees it.
struct Seen {
  float hp;
  bool dead;
  int kills, deaths;
  bool operator==(const Seen&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const Seen& s) {
    return o << "hp " << s.hp << (s.dead ? " dead" : "") << ", kills " << s.kills << ", deaths " << s.deaths;
  }
};
}  // namespace

// A scripted match run twice with the same seeds ends in the same state on every client: nothing reads the
// wall clock or depends on memory layout. At the end all clients agree on every player's health, kills and
// deaths. Health lives on the owner's client (copies keep the template's value until the next spawn), so
// the script ends with every damaged player respawned.
TEST(MatchDeterminism, SameScriptSameStateAndEveryClientAgrees) {
  struct Outcome {
    std::vector<uint64_t> hashes;
    std::vector<std::vector<Seen>> seen;  // [viewer][player]
  };
  struct Run : MatchFixture {
    void TestBody() override {}
    Outcome Go() {
      StartMatch();
      Lethal(0, 1);        // A kills B
      Hit(2, 0, 40, "C");  // C wounds A
      {
        World::Scope scope(W(2));
        Gm(2)->SpawnOjectGui("Prop_Ball");
      }
      Step(1);
      Blast(0, 150, "Explosion", -1);  // A dies, credited to nobody
      Step(2.2);
      for (int i : {0, 1}) {
        World::Scope scope(W(i));
        Gui(i)->OnClickRespawnButton();
      }
      Step(1);
      Outcome out;
      for (int i = 0; i < 3; ++i) {
        out.hashes.push_back(W(i).StateHash());
        out.seen.emplace_back();
        for (int j = 0; j < 3; ++j) {
          PlayerManager* p = Vitals(i, j);
          if (!p) {
            ADD_FAILURE() << NAMES[i] << " has no copy of " << NAMES[j];
            return out;
          }
          out.seen[i].push_back({p->current_hp, p->death, Kills(i, j), Deaths(i, j)});
        }
      }
      return out;
    }
  };
  const char* names[] = {"A", "B", "C"};
  Outcome first = Run().Go();
  ASSERT_EQ(first.seen.size(), 3u);
  EXPECT_EQ(first.hashes, Run().Go().hashes);
  const Seen expected[3] = {{100, false, 1, 1}, {100, false, 0, 1}, {100, false, 0, 0}};
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(first.seen[0][j], expected[j]) << names[j] << " as A sees it";
    for (int i = 1; i < 3; ++i)
      EXPECT_EQ(first.seen[i][j], first.seen[0][j]) << names[i] << " and A disagree on " << names[j];
  }
}

}  // namespace fray::test
