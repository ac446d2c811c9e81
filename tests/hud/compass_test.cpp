#include "hud/compass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "hud/name_tag_sight.h"
#include "match/match_fixture.h"
#include "match/player_manager.h"
#include "match/propierties_keys.h"
#include "platform/net/network_client.h"
#include "platform/render/render_system.h"
#include "platform/render/world_text.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"

namespace fray::test {

TEST(Compass, BearingsLandOnTheStripOrPinToTheNearerEnd) {
  EXPECT_NEAR(Compass::Bearing({0, 0, 0}, {0, 5, 10}), 0, 1e-4f) << "+z is north, height does not count";
  EXPECT_NEAR(Compass::Bearing({0, 0, 0}, {10, 0, 0}), 90, 1e-4f);
  EXPECT_NEAR(Compass::Bearing({0, 0, 0}, {0, 0, -10}), 180, 1e-4f);
  EXPECT_NEAR(Compass::Bearing({1, 0, 1}, {0, 0, 1}), 270, 1e-4f);
  struct Case {
    float heading, bearing;
    float x;
    int side;
  } cases[] = {
      {0, 0, 0, 0},  {0, 45, 0.5f, 0}, {0, 315, -0.5f, 0}, {350, 20, 1.0f / 3, 0}, {0, 90, 1, 0},
      {0, 91, 1, 1}, {0, 180, 1, 1},   {0, 269, -1, -1},   {270, 95, -1, -1},      {90, 0, -1, 0},
  };
  for (const Case& c : cases) {
    Compass::Placement p = Compass::Place(c.heading, c.bearing, 90);
    EXPECT_NEAR(p.x, c.x, 1e-4f) << c.heading << " to " << c.bearing;
    EXPECT_EQ(p.side, c.side) << c.heading << " to " << c.bearing;
  }
  EXPECT_EQ(Compass::MarkerText("Bob", 35.4f, 0), "Bob 35m");
  EXPECT_EQ(Compass::MarkerText("Bob", 120, -1), "< Bob 120m");
  EXPECT_EQ(Compass::MarkerText("Bob", 7, 1), "Bob 7m >");
}

TEST(Compass, MarkersTakeTheTeamColourOnlyInTeamModes) {
  const Color bot = Compass::BOT_COLOR, person = Compass::PERSON_COLOR;
  EXPECT_EQ(Compass::MarkerColor(false, Team::None, bot), bot);
  EXPECT_EQ(Compass::MarkerColor(false, Team::Red, person), person)
      << "a stale team outside team play changes nothing";
  EXPECT_EQ(Compass::MarkerColor(true, Team::Red, bot), TeamColor(Team::Red));
  EXPECT_EQ(Compass::MarkerColor(true, Team::Blue, person), TeamColor(Team::Blue));
  EXPECT_EQ(Compass::MarkerColor(true, Team::None, bot), bot) << "a player not placed yet";
  EXPECT_NE(TeamColor(Team::Red), TeamColor(Team::Blue));
}

TEST(NameTagSight, ATagShowsInSightAndATeammatesThroughWallsInTeamModes) {
  struct Case {
    bool teamPlay, teammate, inSight, shown;
  } cases[] = {
      {false, false, true, true},  {false, false, false, false}, {true, false, true, true},
      {true, false, false, false}, {true, true, false, true},    {true, true, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NameTagSight::Shown(c.teamPlay, c.teammate, c.inSight), c.shown)
        << c.teamPlay << c.teammate << c.inSight;
  EXPECT_FLOAT_EQ(NameTagSight::Fade(1, false, 0.1f, 6), 0.4f);
  EXPECT_FLOAT_EQ(NameTagSight::Fade(0.4f, false, 0.1f, 6), 0) << "never below nothing";
  EXPECT_FLOAT_EQ(NameTagSight::Fade(0.5f, true, 0.05f, 6), 0.8f);
  EXPECT_FLOAT_EQ(NameTagSight::Fade(0.9f, true, 0.1f, 6), 1);
}

// Markers in nearly the same direction printed over each other ("Bob 112m" through "Bot-3 119m"): each
// takes the first row it clears, and markers apart stay on the row nearest the strip.
TEST(Compass, MarkersThatWouldOverlapStackIntoRows) {
  struct Case {
    std::vector<float> centres, widths;
    std::vector<int> rows;
  } cases[] = {
      {{}, {}, {}},
      {{-200, 0, 200}, {100, 100, 100}, {0, 0, 0}},
      {{0, 10, 20}, {100, 100, 100}, {0, 1, 2}},
      {{20, 0, 150}, {100, 100, 100}, {1, 0, 0}},
      {{0, 30, 105}, {100, 100, 100}, {0, 1, 0}},
      {{0, 104}, {100, 100}, {0, 1}},
  };
  for (const Case& c : cases) EXPECT_EQ(Compass::StackRows(c.centres, c.widths, 5), c.rows);
}

// In a match of three, each HUD's compass shows the two others by name, and not its own player.
TEST_F(MatchFixture, TheCompassShowsEveryOtherPlayerByName) {
  StartMatch();
  Step(0.5);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(NAMES[i]);
    Entity* strip = FindObject::Find(W(i).FindWithTag("PlayerCanvas"), "Compass");
    ASSERT_NE(strip, nullptr);
    std::vector<std::string> marks;
    for (Entity* m : strip->Children())
      if (m->ActiveSelf())
        if (auto* t = m->GetComponent<Text>()) marks.push_back(t->text);
    for (int j = 0; j < 3; ++j) {
      bool shown = false;
      for (const std::string& m : marks)
        if (m.find(std::string(NAMES[j]) + " ") != std::string::npos && m.find("m") != std::string::npos)
          shown = true;
      EXPECT_EQ(shown, i != j) << NAMES[j];
    }
  }
}

// A dead player's body stays on the ground until it respawns; nobody's compass leads to it meanwhile, and
// its name tag fades.
TEST_F(MatchFixture, ADeadPlayerLeavesEveryoneElsesCompassAndTagsTheBodyWithNoName) {
  StartMatch();
  Step(0.5);
  auto shows = [&](int viewer, int owner) {
    Entity* strip = FindObject::Find(W(viewer).FindWithTag("PlayerCanvas"), "Compass");
    if (strip)
      for (Entity* m : strip->Children())
        if (auto* t = m->GetComponent<Text>();
            t && m->ActiveSelf() && t->text.find(std::string(NAMES[owner]) + " ") != std::string::npos)
          return true;
    return false;
  };
  ASSERT_TRUE(shows(0, 1) && shows(2, 1));
  auto tagAlpha = [&](int viewer, int owner) {
    PlayerManager* pm = Vitals(viewer, owner);
    WorldText* tag = pm && pm->nick_name ? pm->nick_name->GetComponentInChildren<WorldText>(true) : nullptr;
    return tag ? tag->alpha : -1.0f;
  };
  ASSERT_GT(std::max(tagAlpha(0, 1), tagAlpha(2, 1)), 0) << "someone sees B's name tag while B lives";
  Lethal(0, 1);
  ASSERT_TRUE(cluster->StepUntil([&] { return !Vitals(0, 1)->Alive() && !Vitals(2, 1)->Alive(); }));
  Step(0.2);
  for (int viewer : {0, 2}) {
    SCOPED_TRACE(NAMES[viewer]);
    ASSERT_NE(PlayerOf(viewer, 1), nullptr) << "the body is still there";
    EXPECT_FALSE(shows(viewer, 1));
    EXPECT_TRUE(shows(viewer, 2 - viewer)) << "the living stay on the strip";
  }
  Step(1);
  EXPECT_EQ(tagAlpha(0, 1), 0) << "no name over the body";
  EXPECT_EQ(tagAlpha(2, 1), 0) << "no name over the body";
}

TEST(Compass, TheNearestPersonIsHighlightedNeverABot) {
  struct Case {
    const char* what;
    std::vector<float> metres;
    std::vector<bool> person;
    int highlighted;
  } cases[] = {
      {"nobody", {}, {}, -1},
      {"only bots", {10, 20}, {false, false}, -1},
      {"a nearer bot does not count", {5, 80, 40}, {false, true, true}, 2},
      {"the first of two as near", {30, 30}, {true, true}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Compass::NearestPerson(c.metres, c.person), c.highlighted) << c.what;
}

// A bot's player says so in its properties; the other HUDs colour its marker apart from the people's, and
// the nearest other person's apart from both.
TEST_F(MatchFixture, TheCompassTellsPeopleFromBots) {
  StartMatch();
  W(2).System<net::NetworkClient>().SetLocalPlayerProperties(
      {{PropiertiesKeys::Bot, net::Value(int32_t(1))}});
  Step(0.5);
  auto colourOf = [&](int viewer, const std::string& name) {
    Entity* strip = FindObject::Find(W(viewer).FindWithTag("PlayerCanvas"), "Compass");
    if (strip)
      for (Entity* m : strip->Children())
        if (auto* t = m->GetComponent<Text>();
            t && m->ActiveSelf() && t->text.find(name + " ") != std::string::npos)
          return t->color;
    ADD_FAILURE() << name << " is not on " << NAMES[viewer] << "'s compass";
    return Color();
  };
  EXPECT_EQ(colourOf(0, NAMES[1]), Compass::NEAREST_PERSON_COLOR);
  EXPECT_EQ(colourOf(0, NAMES[2]), Compass::BOT_COLOR);
  EXPECT_EQ(colourOf(2, NAMES[0]), colourOf(2, NAMES[1]) == Compass::NEAREST_PERSON_COLOR
                                       ? Compass::PERSON_COLOR
                                       : Compass::NEAREST_PERSON_COLOR)
      << "a bot's own compass still tells the two people apart by distance";
  // The name tags over the bodies say the same: a person's in the person's colour, a bot's plain.
  auto tagColour = [&](int viewer, int owner) {
    PlayerManager* pm = Vitals(viewer, owner);
    WorldText* tag = pm && pm->nick_name ? pm->nick_name->GetComponentInChildren<WorldText>(true) : nullptr;
    return tag ? tag->color : Color();
  };
  EXPECT_EQ(tagColour(0, 1), Compass::PERSON_COLOR);
  EXPECT_EQ(tagColour(0, 2), Color::White());
}

TEST_F(MatchFixture, AWorldNobodySeesLeavesItsCompassAlone) {
  StartMatch();
  W(2).System<RenderSystem>().SetSeen(false);
  auto strip = [this](int i) { return FindObject::Find(W(i).FindWithTag("PlayerCanvas"), "Compass"); };
  auto shown = [&](int i) {
    int n = 0;
    for (Entity* m : strip(i)->Children())
      if (m->ActiveSelf() && m->GetComponent<Text>()) ++n;
    return n;
  };
  for (int i : {0, 2}) {
    ASSERT_NE(strip(i), nullptr);
    for (Entity* m : strip(i)->Children()) m->SetActive(false);
  }
  Step(0.2);
  EXPECT_GT(shown(0), 0) << "a seen world lays its strip out again";
  EXPECT_EQ(shown(2), 0) << "a bot's world works out no strip";
}

}  // namespace fray::test
