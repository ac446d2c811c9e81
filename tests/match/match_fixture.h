#pragma once
// Three clients in one room on the city map, over the in-process network: A is the master client.
#include <gtest/gtest.h>

#include <memory>

#include "frontend/quick_match.h"
#include "harness/cluster.h"
#include "hud/chat_manager.h"
#include "hud/gui_manager.h"
#include "hud/score_manager.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "platform/ui/ui.h"
#include "weapons/weapon_manager.h"

namespace fray::test {

class MatchFixture : public ::testing::Test {
 protected:
  static constexpr const char* NAMES[3] = {"A", "B", "C"};

  void StartMatch(float frame = 1.0f / 50) {
    ClusterOptions o;
    o.clients = 3;
    o.contentDir = FRAY_CONTENT_DIR;
    o.frame = frame;
    cluster = std::make_unique<Cluster>(o);
    if (cratePassSeconds > 0)
      // Set on each client's match manager before its Start, which begins the crate schedule.
      cluster->script = [this](int, World& w) {
        if (auto* gm = w.GetInstance<GameManager>()) gm->crate_pass_seconds = cratePassSeconds;
      };
    for (int i = 0; i < 3; ++i) cluster->Net(i).SetNickname(NAMES[i]);
    Join(0, true);
    ASSERT_TRUE(cluster->StepUntil([&] { return cluster->Net(0).InRoom(); }));
    Join(1, false);
    Join(2, false);
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < 3; ++i)
        if (!Gm(i) || !Gm(i)->player || PlayersSeenBy(i) < 3) return false;
      return true;
    })) << "every client spawned and sees the others";
    WaitOutSpawnProtection();
    cluster->script = nullptr;
  }

  /// Steps until no client's copy of any player is protected by its spawn any more.
  void WaitOutSpawnProtection() {
    ASSERT_TRUE(cluster->StepUntil([&] {
      for (int i = 0; i < cluster->Size(); ++i)
        for (PlayerManager* p : W(i).FindObjectsOfType<PlayerManager>())
          if (p->SpawnProtected()) return false;
      return true;
    })) << "spawn protection ends";
  }

  void Join(int i, bool create) {
    World::Scope scope(W(i));
    auto& q = W(i).CreateEntity("QuickMatch").AddComponent<QuickMatch>();
    q.roomName = "Match";
    q.create = create;
    q.gameMode = gameMode;
    if (!map.empty()) q.map = map;
  }

  World& W(int i) { return cluster->Client(i); }
  template <class T>
  T* Inst(int i) {
    return W(i).GetInstance<T>();
  }
  GameManager* Gm(int i) { return Inst<GameManager>(i); }
  GuiManager* Gui(int i) { return Inst<GuiManager>(i); }
  int Actor(int i) { return cluster->Net(i).LocalActor(); }
  int PlayersSeenBy(int i) { return static_cast<int>(W(i).FindAllWithTag("Player").size()); }

  /// Client `viewer`'s copy of client `owner`'s player.
  Entity* PlayerOf(int viewer, int owner) {
    for (Entity* e : W(viewer).FindAllWithTag("Player"))
      if (auto* v = e->GetComponent<net::NetworkView>(); v && v->Owner() == Actor(owner)) return e;
    return nullptr;
  }
  PlayerManager* Vitals(int viewer, int owner) {
    Entity* e = PlayerOf(viewer, owner);
    return e ? e->GetComponent<PlayerManager>() : nullptr;
  }
  /// Client `attacker` sends a hit to everyone on `victim`'s player.
  void Hit(int attacker, int victim, float damage, const std::string& from) {
    World::Scope scope(W(attacker));
    PlayerManager* target = Vitals(attacker, victim);
    ASSERT_NE(target, nullptr);
    target->GetComponent<net::NetworkView>()->Rpc("TakeDamage", net::RpcTarget::ALL, damage, from);
  }
  /// Client `attacker` kills `victim` with two hits of 150 in all, each within what its weapons deal.
  void Lethal(int attacker, int victim) {
    Hit(attacker, victim, 95, NAMES[attacker]);
    Hit(attacker, victim, 55, NAMES[attacker]);
  }
  /// An explosion on `victim`'s own client (a rocket or a prop), from `from` (client index, or -1: none).
  void Blast(int victim, float damage, const std::string& name, int from) {
    World::Scope scope(W(victim));
    PlayerManager* target = Vitals(victim, victim);
    ASSERT_NE(target, nullptr);
    target->TakeDamage(damage, name, from >= 0 ? Actor(from) : 0);
  }
  /// The texts of the chat lines client i shows now.
  std::vector<std::string> ChatLines(int i) {
    std::vector<std::string> out;
    GuiManager* gui = Gui(i);
    if (!gui || !gui->chat) return out;
    for (Entity* line : gui->chat->Children())
      if (auto* t = line->GetComponent<Text>()) out.push_back(t->text);
    return out;
  }
  int CountLine(int i, const std::string& text) {
    int n = 0;
    for (auto& l : ChatLines(i)) n += l == text;
    return n;
  }
  int Kills(int viewer, int of) {
    return PlayerProperties::GetKills(*cluster->Net(viewer).Player(Actor(of)));
  }
  int Deaths(int viewer, int of) {
    return PlayerProperties::GetDeaths(*cluster->Net(viewer).Player(Actor(of)));
  }
  void Step(double seconds) { cluster->Step(seconds); }

  std::unique_ptr<Cluster> cluster;
  /// The room's "GameMode" when the first client creates it.
  std::string gameMode = "Normal";
  /// The map of the room the clients meet in; empty: the quick match's own.
  std::string map;
  /// When set, the crate schedule's minute on every client (tests of its passes need not wait out minutes).
  float cratePassSeconds = 0;
};

}  // namespace fray::test
