// Weapon crates and bonuses in a three-client match on the city map: A is the master client.
#include <gtest/gtest.h>

#include <set>

#include "frontend/i18n.h"
#include "match/match_fixture.h"
#include "platform/physics/rigidbody.h"
#include "weapons/weapon.h"
#include "world/bonus.h"
#include "world/bonus_manager.h"
#include "world/pick_up_weapon.h"

namespace fray::test {

namespace {

class Pickups : public MatchFixture {
 protected:
  /// Client `owner`'s player on its own client, held still at `at` (far above the city: nothing else there).
  void Park(int owner, Vector3 at) {
    Entity* me = PlayerOf(owner, owner);
    ASSERT_NE(me, nullptr);
    if (auto* body = me->GetComponent<Rigidbody>()) body->SetKinematic(true);
    me->SetPosition(at);
  }
  /// A crate the master client places at `at`, as its schedule does; returns its view ID.
  int PlaceCrate(Vector3 at) {
    World::Scope scope(W(0));
    Entity* e = cluster->Net(0).Instantiate("PickUpCrate", at, Quaternion::Identity(), 0, {}, true);
    return e ? e->GetComponent<net::NetworkView>()->ViewId() : 0;
  }
  Entity* ViewEntity(int client, int viewId) {
    net::NetworkView* v = cluster->Net(client).FindView(viewId);
    return v ? &v->GetEntity() : nullptr;
  }
  PickUpWeapon* Crate(int client, int viewId) {
    Entity* e = ViewEntity(client, viewId);
    return e ? e->GetComponent<PickUpWeapon>() : nullptr;
  }
  Entity* Button(int i) { return Gui(i)->pickup_button.Get(); }
  std::string Caption(int i) { return Button(i)->GetComponentInChildren<Text>(true)->text; }
  void Click(int i) {
    World::Scope scope(W(i));
    Button(i)->GetComponent<fray::Button>()->onClick.Invoke(W(i));
  }
  /// Client i's item choice of a crate, made for the test instead of at random.
  void Choose(int i, int viewId, const std::string& item) {
    ASSERT_TRUE(cluster->StepUntil([&] { return Crate(i, viewId) && !Crate(i, viewId)->pickUp.empty(); }));
    Crate(i, viewId)->pickUp = item;
  }
  bool GoneEverywhere(int viewId) {
    for (int i = 0; i < 3; ++i)
      if (ViewEntity(i, viewId)) return false;
    return true;
  }
  std::vector<Bonus*> Bonuses(int i) { return W(i).FindObjectsOfType<Bonus>(); }
};

TEST_F(Pickups, ArmorCratesAddOnlyUpToTheCapAndAreUsedUpEverywhere) {
  StartMatch();
  struct Case {
    const char* item;
    float armor;
    bool vest, helmet;
    float armorAfter;
    bool vestAfter, helmetAfter;
  } cases[] = {
      {"Armor", 80, false, false, 80, false, false},  // above 70: nothing added
      {"Armor", 20, false, false, 70, true, false},
      {"Armor", 20, true, false, 20, true, false},  // a second vest adds nothing
      {"Helmet", 60, true, true, 60, true, true},   // already helmeted
      {"Helmet", 60, true, false, 80, true, true},
      {"Helmet", 70.5f, false, false, 70.5f, false, false},
  };
  Entity* me = PlayerOf(1, 1);
  PlayerManager* pm = Vitals(1, 1);
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.item) + " at " + std::to_string(c.armor));
    Vector3 at(30.0f * n++, 300, 80);
    int crate = PlaceCrate(at);
    ASSERT_NE(crate, 0);
    Choose(1, crate, c.item);
    pm->current_armor = c.armor;
    pm->hasArmor = c.vest;
    pm->hasHelmet = c.helmet;
    pm->helmet->SetActive(c.helmet);
    Park(1, at);
    Step(0.2);
    ASSERT_TRUE(Button(1)->ActiveSelf()) << "the crate offers its item";
    EXPECT_EQ(Caption(1), c.item);
    EXPECT_EQ(Button(1)->GetComponent<Image>()->sprite.path, "Icons/armor_icon");
    PickUpWeapon* copy = Crate(1, crate);
    EXPECT_TRUE(copy->lidOpen);
    EXPECT_NEAR(copy->lid->Position().y, at.y + 0.74f + 1.2f, 1e-3f);
    for (auto& item : copy->allPickups) EXPECT_EQ(item->ActiveSelf(), item->Name() == c.item) << item->Name();
    Click(1);
    // The master client gives the crate; the item comes with its answer.
    ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, crate) == nullptr; }, 2));
    EXPECT_FLOAT_EQ(pm->current_armor, c.armorAfter);
    EXPECT_EQ(pm->hasArmor, c.vestAfter);
    EXPECT_EQ(pm->hasHelmet, c.helmetAfter);
    EXPECT_EQ(pm->helmet->ActiveSelf(), c.helmetAfter);
    std::string label = Gui(1)->armor_text->text;
    EXPECT_EQ(label, c.armorAfter == 70.5f ? "70.5" : std::to_string(int(c.armorAfter)));
    EXPECT_FALSE(Button(1)->ActiveSelf());
    ASSERT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(crate); }, 2))
        << "every client drops its copy";
    me->SetPosition({0, 300, -80});
    Step(0.1);
  }
}

TEST_F(Pickups, AWeaponCrateGivesItsWeaponAndTheButtonFollowsTheLastReportingCrate) {
  StartMatch();
  Vector3 at(0, 300, 80);
  int shotgun = PlaceCrate(at);
  int rpg = PlaceCrate(at + Vector3(0.6f, 0, 0));
  Choose(1, shotgun, "Shotgun");
  Choose(1, rpg, "RPG");
  Park(1, at + Vector3(0.3f, 0, 0));
  Step(0.2);
  ASSERT_TRUE(Button(1)->ActiveSelf());
  std::string first = Caption(1);
  ASSERT_TRUE(first == "Shotgun" || first == "RPG") << first;
  EXPECT_EQ(Button(1)->GetComponent<Image>()->sprite.path, "Icons/ak_icon");
  EXPECT_EQ(Button(1)->GetComponent<fray::Button>()->onClick.ListenerCount(), 1)
      << "one action, the last crate's";
  int taken = first == "Shotgun" ? shotgun : rpg;
  int other = taken == shotgun ? rpg : shotgun;

  Click(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, taken) == nullptr; }, 2));
  WeaponManager* wm = PlayerOf(1, 1)->GetComponent<WeaponManager>();
  ASSERT_EQ(wm->weapons.size(), 4u);
  EXPECT_EQ(wm->weapons[3]->Name(), first);
  EXPECT_EQ(wm->current_local_weapon, 3);
  EXPECT_EQ(wm->CurrentWeapon()->AMMO_IN_CLIP, wm->CurrentWeapon()->CLIP_SIZE);
  ASSERT_NE(ViewEntity(1, other), nullptr) << "the click acted on one crate only";
  ASSERT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(taken); }, 2));
  EXPECT_NE(ViewEntity(0, other), nullptr);

  // Still standing in the other crate: it offers its own item now; out and back in, the same again.
  Step(0.1);
  std::string second = first == "Shotgun" ? "RPG" : "Shotgun";
  ASSERT_TRUE(Button(1)->ActiveSelf());
  EXPECT_EQ(Caption(1), second);
  Park(1, at + Vector3(0, 0, 10));
  Step(0.2);
  EXPECT_FALSE(Button(1)->ActiveSelf());
  EXPECT_EQ(Button(1)->GetComponent<fray::Button>()->onClick.ListenerCount(), 0);
  Park(1, at + Vector3(0.3f, 0, 0));
  Step(0.2);
  ASSERT_TRUE(Button(1)->ActiveSelf());
  EXPECT_EQ(Caption(1), second);
  Click(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, other) == nullptr; }, 2));
  EXPECT_EQ(wm->weapons.size(), 4u) << "the new crate weapon replaces the first";
  EXPECT_EQ(wm->weapons[3]->Name(), second);
  ASSERT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(other); }, 2));
}

// Two players in one crate: the one who takes it ends the other's offer too, instead of leaving a button that
// does nothing.
TEST_F(Pickups, ACrateTakenByAnotherPlayerTakesItsOfferOffTheHud) {
  StartMatch();
  Vector3 at(0, 300, 80);
  int crate = PlaceCrate(at);
  // The two clients hold different choices for the same crate, since the item is set on each
  // client's own copy.
  Choose(1, crate, "Shotgun");
  Choose(2, crate, "RPG");
  Park(1, at + Vector3(-0.5f, 0, 0));
  Park(2, at + Vector3(0.5f, 0, 0));
  Step(0.2);
  ASSERT_TRUE(Button(1)->ActiveSelf());
  ASSERT_TRUE(Button(2)->ActiveSelf());
  // Client 1 does not click, so its button can go off only through the removal of the crate.
  Click(2);
  ASSERT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(crate); }, 2));
  // Gives client 1 time to withdraw the offer after its copy of the crate has gone.
  Step(0.1);
  EXPECT_FALSE(Button(1)->ActiveSelf()) << "the crate B took is no longer offered on C's HUD";
}

// Two players take one crate in the same frame: the master client gives it to the first request it gets,
// the other gets nothing and is told; the crate goes through the server, so a player who joins later does
// not see it. A, the master, is one of the two in the second round.
TEST_F(Pickups, TwoTakersOfOneCrateGetOneItemAndTheOtherIsToldTaken) {
  StartMatch();
  const std::pair<int, int> rounds[] = {{1, 2}, {0, 2}};
  int n = 0;
  for (auto [first, second] : rounds) {
    SCOPED_TRACE("takers " + std::string(NAMES[first]) + " and " + NAMES[second]);
    Vector3 at(40.0f * n++, 300, 80);
    int crate = PlaceCrate(at);
    Choose(first, crate, "Shotgun");
    Choose(second, crate, "Blaster");
    Park(first, at + Vector3(-0.5f, 0, 0));
    Park(second, at + Vector3(0.5f, 0, 0));
    Step(0.2);
    ASSERT_TRUE(Button(first)->ActiveSelf());
    ASSERT_TRUE(Button(second)->ActiveSelf());
    auto crateWeapons = [&](int i) {
      WeaponManager* wm = PlayerOf(i, i)->GetComponent<WeaponManager>();
      return wm->weapons.size() > 3 ? wm->weapons[3]->Name() : std::string();
    };
    Click(first);
    Click(second);
    ASSERT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(crate); }, 2));
    Step(0.2);
    std::string a = crateWeapons(first), b = crateWeapons(second);
    EXPECT_EQ((a.empty() ? 0 : 1) + (b.empty() ? 0 : 1), 1) << "'" << a << "' and '" << b << "'";
    int loser = a.empty() ? first : second;
    bool told = false;
    for (const auto& line : ChatLines(loser)) told |= line == CRATE_TAKEN;
    EXPECT_TRUE(told) << NAMES[loser] << " hears that the crate is gone";
    Park(first, at + Vector3(0, 0, -40));
    Park(second, at + Vector3(0, 0, 40));
    Step(0.1);
  }
  // A joiner gets the room's records: no taken crate among them.
  {
    World::Scope scope(W(2));
    cluster->Net(2).LeaveRoom();
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(2).InLobby(); }));
  {
    World::Scope scope(W(2));
    cluster->Net(2).JoinRoom("Match");
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(2).InRoom(); }));
  Step(0.5);
  EXPECT_EQ(W(2).FindAllWithTag("PickUp").size(), W(0).FindAllWithTag("PickUp").size());
}

// The master client leaves: its crates stay, as room objects of the new master, which runs the schedule
// and gives them out.
TEST_F(Pickups, WhenTheMasterLeavesTheCratesStayAndTheNewMasterGivesThemOut) {
  StartMatch();
  ASSERT_TRUE(cluster->StepUntil([&] { return W(1).FindAllWithTag("PickUp").size() == 4; }, 3));
  {
    World::Scope scope(W(0));
    cluster->Net(0).Disconnect();
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).IsMasterClient(); }));
  Step(0.5);
  EXPECT_EQ(W(1).FindAllWithTag("PickUp").size(), 4u);
  EXPECT_EQ(W(2).FindAllWithTag("PickUp").size(), 4u);
  Entity* standing = W(2).FindAllWithTag("PickUp")[0];
  int crate = standing->GetComponent<net::NetworkView>()->ViewId();
  EXPECT_TRUE(cluster->Net(1).FindView(crate)->IsMine()) << "the new master controls the crates";
  Choose(2, crate, "Shotgun");
  Vector3 at = standing->Position();
  Park(2, at);
  ASSERT_TRUE(cluster->StepUntil([&] { return Button(2)->ActiveSelf(); }, 2));
  Click(2);
  ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(2, crate) == nullptr; }, 2));
  WeaponManager* wm = PlayerOf(2, 2)->GetComponent<WeaponManager>();
  ASSERT_EQ(wm->weapons.size(), 4u);
  EXPECT_EQ(wm->weapons[3]->Name(), "Shotgun");
}

// Bonuses as the master client's schedule places them, watched on A from the first frame of its match.
class BonusSchedule : public Pickups {
 protected:
  struct Appearance {
    double at;  // seconds after A's bonus manager started
    int point;
  };
  /// `prepare` runs on A's bonus manager before it starts.
  void StartWatched(std::function<void(BonusManager&)> prepare = {}) {
    // Builds the cluster here because the script must be in place before the first frame, or the
    // earliest bonus could be missed.
    ClusterOptions o;
    o.clients = 3;
    o.contentDir = FRAY_CONTENT_DIR;
    cluster = std::make_unique<Cluster>(o);
    cluster->script = [this, prepare](int client, World& w) {
      if (client != 0) return;
      BonusManager* m = w.GetInstance<BonusManager>();
      if (!m) return;
      // The negative start value marks the manager as not yet seen, so the clock is set and
      // `prepare` runs just once.
      if (started < 0) {
        started = cluster->Now();
        if (prepare) prepare(*m);
      }
      // Runs repeatedly over the same bonuses; the insert succeeds only for a new entity ID, so
      // each one is recorded once, at its first sighting.
      for (Bonus* b : w.FindObjectsOfType<Bonus>())
        if (seen.insert(b->GetEntity().Id()).second)
          appeared.push_back({cluster->Now() - started, b->spawn_point});
    };
    for (int i = 0; i < 3; ++i) cluster->Net(i).SetNickname(NAMES[i]);
    Join(0, true);
    // A must be in the room before the others join, so that it is the master client.
    ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).InRoom(); }));
    Join(1, false);
    Join(2, false);
    // The schedule already runs during this wait, which is why later times are measured from the
    // manager's start and not from the return of this method.
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        if (!Gm(i) || !Gm(i)->player || PlayersSeenBy(i) < 3) return false;
      return true;
    }));
  }
  /// Steps until A's clock since its bonus manager started reads `t`.
  void StepTo(double t) { Step(t - (cluster->Now() - started)); }

  double started = -1;
  std::set<uint64_t> seen;
  std::vector<Appearance> appeared;
};

TEST_F(BonusSchedule, ThreeBonusesAppearFiveSecondsApartOnThreePoints) {
  StartWatched();
  // Bonuses are due at 0, 5 and 10 s. Running to 16 also covers the pass at 15 s, which must add
  // nothing.
  StepTo(16);
  ASSERT_EQ(appeared.size(), 3u) << "the map allows three at a time";
  std::set<int> points;
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(appeared[k].at, 5.0 * k, 0.1) << "bonus " << k;
    points.insert(appeared[k].point);
  }
  EXPECT_EQ(points.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Bonuses(i).size(), 3u) << "client " << i;
    // The count is kept on each client, not just on the master that spawns.
    EXPECT_EQ(W(i).GetInstance<BonusManager>()->number_bonus, 3) << "client " << i;
    for (Bonus* b : Bonuses(i)) EXPECT_TRUE(b->visual_objects[int(b->type)]->ActiveSelf());
  }
}

TEST_F(BonusSchedule, WithEveryPointTakenTheScheduleWaitsForAFreeOne) {
  // Three points and room for four: after three bonuses every point is taken.
  StartWatched([](BonusManager& m) {
    // The limit exceeds the number of points, so a lack of points and not the limit stops the
    // fourth bonus. The two lists run in parallel and must keep the same length.
    m.max_bonus_count = 4;
    m.spawn_points.resize(3);
    m.spawn_points_bool.resize(3);
  });
  // Past the passes at 15 and 20 s, both of which find no free point.
  StepTo(21);
  ASSERT_EQ(appeared.size(), 3u) << "nothing appears while every point holds a bonus";
  int freed = -1;
  {
    World::Scope scope(W(0));
    Bonus* b = Bonuses(0)[1];
    // Read before the destroy call, after which the bonus can no longer be asked.
    freed = b->spawn_point;
    cluster->Net(0).Destroy(b->GetEntity());
  }
  StepTo(26);
  ASSERT_EQ(appeared.size(), 4u) << "the next pass finds the freed point";
  // The point is freed at 21 s but filled at 25 s: freeing it does not spawn a bonus, the next
  // regular pass does.
  EXPECT_NEAR(appeared[3].at, 25, 0.1);
  EXPECT_EQ(appeared[3].point, freed);
}

TEST_F(BonusSchedule, ANewMasterSpawnsTheNextBonusAtOnce) {
  StartWatched();
  // One bonus is out and A's next is not due until 5 s, so a second one soon after the switch must
  // come from the new master.
  StepTo(1);
  ASSERT_EQ(Bonuses(1).size(), 1u);
  {
    World::Scope scope(W(0));
    cluster->Net(0).LeaveRoom();
  }
  double before = cluster->Now();
  ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(1).IsMasterClient(); }));
  // The short limit counts from the moment B knows it is master; the wider one below also includes
  // the handover.
  double switched = cluster->Now();
  ASSERT_TRUE(cluster->StepUntil([&] { return Bonuses(1).size() == 2; }, 1));
  EXPECT_LT(cluster->Now() - switched, 0.2) << "the first pass of the new master runs at once";
  EXPECT_LT(cluster->Now() - before, 1.0);
  double second = cluster->Now();
  ASSERT_TRUE(cluster->StepUntil([&] { return Bonuses(1).size() == 3; }, 6));
  // After its immediate first pass the new master keeps the usual 5 s interval.
  EXPECT_NEAR(cluster->Now() - second, 5, 0.1);
  EXPECT_TRUE(cluster->StepUntil([&] { return Bonuses(2).size() == 3; }, 0.5))
      << "C sees the new master's bonuses";
  for (int i = 1; i < 3; ++i) {
    int logged = 0;
    // Compares the whole line, so the spelling has to match the logged text exactly.
    for (const auto& l : W(i).GetLog().Lines()) logged += l == "SwithMasterClient";
    EXPECT_EQ(logged, 1) << "client " << i;
  }
}

TEST_F(Pickups, AHealthBonusAt80GivesHundredAndVanishesEverywhere) {
  StartMatch();
  // Stops the schedule on every client, so no new bonus disturbs the counts compared below.
  // Bonuses already out remain, hence the relative check at the end.
  for (int i = 0; i < 3; ++i) W(i).GetInstance<BonusManager>()->max_bonus_count = 0;
  Vector3 at(0, 300, 120);
  int view = 0;
  {
    World::Scope scope(W(0));
    // The data holds the bonus kind, 0, and its point index, 5; the last argument makes it a room
    // object.
    Entity* e = cluster->Net(0).Instantiate("Bonus", at, Quaternion::Identity(), 0,
                                            {net::Value(int32_t(0)), net::Value(int32_t(5))}, true);
    ASSERT_NE(e, nullptr);
    view = e->GetComponent<net::NetworkView>()->ViewId();
  }
  ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, view) && ViewEntity(2, view); }));
  Step(0.1);  // every copy has started and is counted
  int counted[3];
  for (int i = 0; i < 3; ++i) counted[i] = W(i).GetInstance<BonusManager>()->number_bonus;
  PlayerManager* pm = Vitals(1, 1);
  pm->current_hp = 80;
  float othersHp = Vitals(0, 0)->current_hp;
  Park(1, at);
  ASSERT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(view); }, 2));
  EXPECT_FLOAT_EQ(pm->current_hp, 100);
  EXPECT_EQ(Gui(1)->hp_text->text, "100");
  EXPECT_FLOAT_EQ(Vitals(0, 0)->current_hp, othersHp) << "only the toucher receives it";
  for (int i = 0; i < 3; ++i) EXPECT_EQ(W(i).GetInstance<BonusManager>()->number_bonus, counted[i] - 1) << i;
}

TEST_F(Pickups, AWeaponBonusRefillsTheCarriedWeaponOfItsKind) {
  StartMatch();
  World::Scope scope(W(1));
  WeaponManager* wm = PlayerOf(1, 1)->GetComponent<WeaponManager>();
  wm->AddWeaponToInventory("Shotgun");
  Weapon* shotgun = wm->WeaponNamed("Shotgun");
  Weapon* carbine = wm->WeaponNamed("Carbine");
  int carbineReserve = carbine->HAS_AMMO;
  shotgun->AMMO_IN_CLIP = 1;
  carbine->AMMO_IN_CLIP = 2;
  auto& bonuses = *W(1).GetInstance<BonusManager>();
  EXPECT_FALSE(bonuses.UseBonus(BonusType::RPG));  // no rocket launcher carried: nothing
  EXPECT_EQ(shotgun->AMMO_IN_CLIP, 1);
  EXPECT_EQ(carbine->AMMO_IN_CLIP, 2);
  bonuses.UseBonus(BonusType::Shotgun);
  EXPECT_EQ(shotgun->AMMO_IN_CLIP, shotgun->CLIP_SIZE);
  EXPECT_EQ(carbine->AMMO_IN_CLIP, 2);
  // The carbine was never shown, so it has no starting reserve yet: the refill keeps the one it has.
  wm->ChangeWeapon(1);
  bonuses.UseBonus(BonusType::M4A1);
  EXPECT_EQ(carbine->AMMO_IN_CLIP, carbine->CLIP_SIZE);
  EXPECT_EQ(carbine->HAS_AMMO, carbineReserve);
  EXPECT_EQ(Gui(1)->bullets_text->text,
            std::to_string(carbine->CLIP_SIZE) + "/" + std::to_string(carbineReserve));
}

// Every pick-up says what it gave, or why it gave nothing, in the chat area; a bonus that gives nothing
// stays for someone it helps. A crate's weapon comes with the reserve its template gives.
TEST_F(Pickups, EveryPickUpSaysWhatItGaveOrWhyNot) {
  StartMatch();
  for (int i = 0; i < 3; ++i) W(i).GetInstance<BonusManager>()->max_bonus_count = 0;
  auto last = [&] { return ChatLines(1).empty() ? std::string() : ChatLines(1).back(); };
  // A crate's Carbine (never shown before: the loadout holds the Revolver) with its full reserve.
  Vector3 at(0, 300, 80);
  int crate = PlaceCrate(at);
  Choose(1, crate, "Carbine");
  Park(1, at);
  Step(0.2);
  ASSERT_TRUE(Button(1)->ActiveSelf());
  Click(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, crate) == nullptr; }, 2))
      << "the master gives it";
  WeaponManager* wm = PlayerOf(1, 1)->GetComponent<WeaponManager>();
  ASSERT_TRUE(cluster->StepUntil([&] { return wm->CurrentWeapon()->Name() == "Carbine"; }, 2));
  Weapon* carbine = wm->CurrentWeapon();
  EXPECT_GT(carbine->HAS_AMMO, 0) << "not 30/0";
  std::string ammo = std::to_string(carbine->CLIP_SIZE) + "/" + std::to_string(carbine->HAS_AMMO);
  EXPECT_EQ(Gui(1)->bullets_text->text, ammo);
  EXPECT_EQ(last(), "Picked up Carbine " + ammo);
  // An armor crate past the cap: used up, and it says why nothing was added.
  Vitals(1, 1)->current_armor = 75;
  int vest = PlaceCrate(at + Vector3(0, 0, 20));
  Choose(1, vest, "Armor");
  Park(1, at + Vector3(0, 0, 20));
  Step(0.2);
  Click(1);
  ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, vest) == nullptr; }, 2));
  EXPECT_EQ(last(), "Armor: armor above 70, nothing added");

  // Bonuses: an RPG bonus without a rocket launcher, and health at full, stay where they are.
  struct Case {
    BonusType type;
    std::string said;
    bool taken;
  } cases[] = {
      {BonusType::RPG, "RPG bonus: you carry no rocket launcher", false},
      {BonusType::Hp, "Health bonus: health is full", false},
      {BonusType::Shotgun, "Shotgun bonus: you carry no shotgun", false},
      {BonusType::M4A1, "M4A1 bonus: Carbine " + ammo, true},
  };
  carbine->AMMO_IN_CLIP = 3;
  float z = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    Vector3 spot(0, 300, z += 20);
    int view = 0;
    {
      World::Scope scope(W(0));
      Entity* e = cluster->Net(0).Instantiate("Bonus", spot, Quaternion::Identity(), 0,
                                              {net::Value(int32_t(c.type)), net::Value(int32_t(1))}, true);
      view = e->GetComponent<net::NetworkView>()->ViewId();
    }
    ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, view) != nullptr; }));
    Step(0.1);
    Park(1, spot);
    Step(0.5);
    EXPECT_EQ(last(), c.said);
    if (c.taken) {
      EXPECT_TRUE(cluster->StepUntil([&] { return GoneEverywhere(view); }, 2));
    } else {
      EXPECT_NE(ViewEntity(0, view), nullptr) << "still there for someone it helps";
      EXPECT_FALSE(ViewEntity(1, view)->GetComponent<Bonus>()->got);
    }
  }
}

// The pick-up lines come from the language files: a German and a Russian player read what a crate and a
// bonus gave, or why not, in their own language.
TEST_F(Pickups, PickUpLinesReadInThePlayersLanguage) {
  StartMatch();
  for (int i = 0; i < 3; ++i) W(i).GetInstance<BonusManager>()->max_bonus_count = 0;
  auto last = [&] { return ChatLines(1).empty() ? std::string() : ChatLines(1).back(); };
  struct Case {
    const char* code;
    const char* weapon;
    std::string picked;  // followed by the weapon's ammunition
    std::string vest;
    std::string health;
    std::string rpg;
  } cases[] = {
      {"de", "Carbine", "Carbine aufgenommen: ", "Schutzweste: Panzerung über 70, nichts hinzugefügt",
       "Bonus „Gesundheit“: Gesundheit ist voll", "Bonus „RPG“: keine passende Waffe (Raketenwerfer)"},
      {"ru", "Shotgun", "Подобрано: Shotgun ", "Бронежилет: броня выше 70, ничего не добавлено",
       "Бонус «Здоровье»: здоровье полное", "Бонус «RPG»: нет подходящего оружия (ракетомёт)"},
  };
  float z = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    {
      World::Scope scope(W(1));
      W(1).GetPreferences().SetString(I18n::PREF_LANGUAGE, c.code);
      I18n::LoadLanguage();
    }
    Vector3 at(0, 300, z += 30);
    int crate = PlaceCrate(at);
    Choose(1, crate, c.weapon);
    Park(1, at);
    Step(0.2);
    ASSERT_TRUE(Button(1)->ActiveSelf());
    Click(1);
    ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, crate) == nullptr; }, 2));
    Weapon* w = PlayerOf(1, 1)->GetComponent<WeaponManager>()->WeaponNamed(c.weapon);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(last(), c.picked + std::to_string(w->AMMO_IN_CLIP) + "/" + std::to_string(w->HAS_AMMO));

    Vitals(1, 1)->current_armor = 75;
    int vest = PlaceCrate(at + Vector3(0, 0, 10));
    Choose(1, vest, "Armor");
    Park(1, at + Vector3(0, 0, 10));
    Step(0.2);
    EXPECT_EQ(Caption(1), c.code == std::string("de") ? "Schutzweste" : "Бронежилет") << "the offer too";
    Click(1);
    ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, vest) == nullptr; }, 2))
        << "and it still takes";
    EXPECT_EQ(last(), c.vest);

    Vitals(1, 1)->current_hp = 100;
    for (auto [type, said] : {std::pair{BonusType::Hp, c.health}, std::pair{BonusType::RPG, c.rpg}}) {
      Vector3 spot = at + Vector3(0, 0, type == BonusType::Hp ? 18 : 24);
      int view = 0;
      {
        World::Scope scope(W(0));
        Entity* e = cluster->Net(0).Instantiate("Bonus", spot, Quaternion::Identity(), 0,
                                                {net::Value(int32_t(type)), net::Value(int32_t(1))}, true);
        view = e->GetComponent<net::NetworkView>()->ViewId();
      }
      ASSERT_TRUE(cluster->StepUntil([&] { return ViewEntity(1, view) != nullptr; }));
      Step(0.1);
      Park(1, spot);
      Step(0.5);
      EXPECT_EQ(last(), said);
    }
  }
}
}  // namespace
}  // namespace fray::test

namespace fray::test {
namespace {

// A bonus record another client made badly: every client logs it, keeps it hidden and does not count it.
TEST_F(Pickups, ABonusWithBadInstantiationDataStaysInertAndIsLogged) {
  StartMatch();
  for (int i = 0; i < 3; ++i) W(i).GetInstance<BonusManager>()->max_bonus_count = 0;
  Step(0.1);
  int before = W(1).GetInstance<BonusManager>()->number_bonus;
  // In order: a string where the kind belongs, kind 9 outside 0 to 4, a missing point index, and a
  // well-formed record that names point 99.
  std::vector<net::ValueList> bad = {{net::Value(std::string("Hp")), net::Value(int32_t(1))},
                                     {net::Value(int32_t(9)), net::Value(int32_t(1))},
                                     {net::Value(int32_t(0))},
                                     {net::Value(int32_t(0)), net::Value(int32_t(99))}};
  std::vector<int> views;
  for (auto& data : bad) {
    World::Scope scope(W(0));
    Entity* e = cluster->Net(0).Instantiate("Bonus", {0, 300, 0}, Quaternion::Identity(), 0, data, true);
    ASSERT_NE(e, nullptr);
    views.push_back(e->GetComponent<net::NetworkView>()->ViewId());
  }
  // The copies must still arrive: bad data makes a bonus inert but does not keep its entity from
  // being created.
  ASSERT_TRUE(cluster->StepUntil([&] {
    for (int v : views)
      if (!ViewEntity(1, v)) return false;
    return true;
  }));
  Step(0.1);
  EXPECT_EQ(W(1).GetInstance<BonusManager>()->number_bonus, before);
  for (int k = 0; k < 4; ++k) {
    Bonus* b = ViewEntity(1, views[k])->GetComponent<Bonus>();
    for (auto& v : b->visual_objects) EXPECT_FALSE(v->ActiveSelf()) << "record " << k;
  }
  // The first three records give the format message and the fourth the one about point 99, so one
  // line per record makes 4.
  int logged = 0;
  for (const auto& l : W(1).GetLog().Lines())
    logged += l.find("instantiation data is not [kind 0-4, point index]") != std::string::npos ||
              l.find("names point 99") != std::string::npos;
  EXPECT_EQ(logged, 4);
  // Walking into one does nothing.
  Park(1, {0, 300, 0});
  Step(0.3);
  for (int v : views) EXPECT_NE(ViewEntity(1, v), nullptr);
}

// The free point is searched from a random start onwards, wrapping round: with the start and the points
// after it taken, the search lands on the first free one after them.
TEST(BonusPoints, TheSearchWalksForwardFromItsRandomStart) {
  WorldSettings ws;
  World w(ws);
  World::Scope scope(w);
  auto& m = w.CreateEntity("Bonuses").AddComponent<BonusManager>();
  const int n = 5;
  // Taken points as offsets from the start, and the offset expected (-1: none free).
  struct Case {
    std::vector<int> taken;
    int expected;
  } cases[] = {{{}, 0}, {{0}, 1}, {{0, 1}, 2}, {{0, 1, 2, 3}, 4}, {{0, 2}, 1}, {{0, 1, 2, 3, 4}, -1}};
  for (int round = 0; round < 4; ++round)  // a few different starts
    for (const Case& c : cases) {
      int start = Random(w.GetRandom()).Range(0, n);
      m.spawn_points_bool.assign(n, false);
      for (int t : c.taken) m.spawn_points_bool[(start + t) % n] = true;
      int expected = c.expected < 0 ? -1 : (start + c.expected) % n;
      EXPECT_EQ(m.GetRandomPoint(), expected) << "start " << start << ", " << c.taken.size() << " taken";
    }
}

}  // namespace
}  // namespace fray::test
