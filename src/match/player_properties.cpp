#include "match/player_properties.h"

#include "match/propierties_keys.h"
#include "platform/core/world.h"
#include "platform/net/network_client.h"

namespace fray {

namespace {
int ReadInt(const net::NetworkPlayer& player, const char* key) {
  const net::Value* v = net::FindProperty(player.props, key);
  // get_if yields null for a value of another type, which then reads as 0 like a missing key.
  const int32_t* n = v ? std::get_if<int32_t>(v) : nullptr;
  return n ? *n : 0;
}
void WriteInt(const net::NetworkPlayer& player, const char* key, int value) {
  // Only the local player's own properties may be written.
  if (!player.isLocal) return;
  World::Current()->System<net::NetworkClient>().SetLocalPlayerProperties(
      {{key, net::Value(int32_t(value))}});
}
}  // namespace

int PlayerProperties::GetKills(const net::NetworkPlayer& player) {
  return ReadInt(player, PropiertiesKeys::Kills);
}
void PlayerProperties::SetKills(const net::NetworkPlayer& player, int newScore) {
  WriteInt(player, PropiertiesKeys::Kills, newScore);
}
void PlayerProperties::AddKills(const net::NetworkPlayer& player, int scoreToAddToCurrent) {
  SetKills(player, GetKills(player) + scoreToAddToCurrent);
}
int PlayerProperties::GetDeaths(const net::NetworkPlayer& player) {
  return ReadInt(player, PropiertiesKeys::Deaths);
}
void PlayerProperties::SetDeaths(const net::NetworkPlayer& player, int newScore) {
  WriteInt(player, PropiertiesKeys::Deaths, newScore);
}
// With 2 deaths stored, adding 1 writes 3. For a player that is not local the write is dropped.
void PlayerProperties::AddDeaths(const net::NetworkPlayer& player, int scoreToAddToCurrent) {
  SetDeaths(player, GetDeaths(player) + scoreToAddToCurrent);
}

int PlayerProperties::GetKillerActor(const net::NetworkPlayer& player) {
  return ReadInt(player, KILLER_ACTOR_KEY);
}
void PlayerProperties::SetKillerActor(const net::NetworkPlayer& player, int actor) {
  WriteInt(player, KILLER_ACTOR_KEY, actor);
}

bool PlayerProperties::IsBot(const net::NetworkPlayer& player) {
  return ReadInt(player, PropiertiesKeys::Bot) != 0;
}

}  // namespace fray
