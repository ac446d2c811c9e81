#include "hud/compass.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "hud/chat_format.h"
#include "match/match_mode.h"
#include "match/network_vocabulary.h"
#include "match/player_manager.h"
#include "match/player_properties.h"
#include "match/propierties_keys.h"
#include "platform/core/world.h"
#include "platform/math/mathf.h"
#include "platform/net/network_client.h"
#include "platform/net/network_view.h"
#include "platform/render/camera.h"
#include "platform/render/render_system.h"
#include "platform/render/world_text.h"
#include "platform/ui/ui.h"

namespace fray {

float Compass::Bearing(const Vector3& from, const Vector3& to) {
  float dx = to.x - from.x, dz = to.z - from.z;
  if (dx == 0 && dz == 0) return 0;
  float deg = std::atan2(dx, dz) * Mathf::RAD2DEG;
  return deg < 0 ? deg + 360 : deg;
}

Compass::Placement Compass::Place(float heading, float bearing, float halfSpan) {
  float rel = std::fmod(bearing - heading, 360.0f);
  if (rel > 180) rel -= 360;
  if (rel <= -180) rel += 360;
  Placement p;
  if (halfSpan <= 0) return p;
  if (rel > halfSpan) {
    p.x = 1;
    p.side = 1;
  } else if (rel < -halfSpan) {
    p.x = -1;
    p.side = -1;
  } else {
    p.x = rel / halfSpan;
  }
  return p;
}

std::string Compass::MarkerText(const std::string& name, float metres, int side) {
  char distance[32];
  std::snprintf(distance, sizeof distance, "%.0fm", static_cast<double>(std::max(0.0f, metres)));
  std::string s = name + " " + distance;
  if (side < 0) return "< " + s;
  if (side > 0) return s + " >";
  return s;
}

Color Compass::MarkerColor(bool teamPlay, Team team, const Color& outsideTeams) {
  return teamPlay && team != Team::None ? TeamColor(team) : outsideTeams;
}

std::vector<int> Compass::StackRows(const std::vector<float>& centres, const std::vector<float>& widths,
                                    float gap) {
  std::vector<size_t> order(centres.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return centres[a] < centres[b]; });
  std::vector<int> rows(centres.size(), 0);
  std::vector<float> rowEnd;  // right edge of the last marker in each row
  for (size_t i : order) {
    float left = centres[i] - widths[i] * 0.5f;
    size_t row = 0;
    while (row < rowEnd.size() && rowEnd[row] + gap > left) ++row;
    if (row == rowEnd.size()) rowEnd.push_back(0);
    rowEnd[row] = centres[i] + widths[i] * 0.5f;
    rows[i] = static_cast<int>(row);
  }
  return rows;
}

const Color Compass::BOT_COLOR(1, 0.25f, 0.7f, 1);
const Color Compass::PERSON_COLOR(0.45f, 0.95f, 1, 1);
const Color Compass::NEAREST_PERSON_COLOR(1, 0.92f, 0.2f, 1);

int Compass::NearestPerson(const std::vector<float>& metres, const std::vector<bool>& person) {
  int best = -1;
  for (size_t i = 0; i < metres.size() && i < person.size(); ++i)
    if (person[i] && (best < 0 || metres[i] < metres[static_cast<size_t>(best)])) best = static_cast<int>(i);
  return best;
}

void Compass::Fields(FieldVisitor& v) {
  v("halfSpan", halfSpan);
  v("maxDistance", maxDistance);
  v("fontSize", fontSize);
}

Text& Compass::Label(size_t index) {
  while (labels_.size() <= index) {
    Entity& e = GetWorld().CreateEntity("Mark" + std::to_string(labels_.size()), &GetEntity());
    auto& r = e.AddComponent<UiRect>();
    r.anchorMin = r.anchorMax = {0.5f, 0.5f};
    r.sizeDelta = {200, fontSize + 6};
    auto& t = e.AddComponent<Text>();
    t.fontSize = fontSize;
    t.alignment = TextAnchor::MiddleCenter;
    t.wrap = false;
    t.shadow = true;
    labels_.emplace_back(&e);
  }
  return *labels_[index]->GetComponent<Text>();
}

void Compass::LateUpdate() {
  World& world = GetWorld();
  // A strip of letters and names for the eye alone.
  if (const RenderSystem* rs = world.FindSystem<RenderSystem>(); rs && !rs->Seen()) return;
  Camera* cam = Camera::Main(world);
  size_t used = 0;
  auto* rect = GetComponent<UiRect>();
  float half = rect ? rect->sizeDelta.x * 0.5f : 200;
  if (cam) {
    const Entity& eye = cam->GetEntity();
    Vector3 forward = eye.Forward();
    float heading = Bearing({0, 0, 0}, {forward.x, 0, forward.z});
    Vector3 here = eye.Position();
    // Letters on the strip, players just under it, so a name never runs into a letter.
    float below = -(rect ? rect->sizeDelta.y : 30) * 0.5f - fontSize * 0.5f - 2;
    auto place = [&](const std::string& text, float x, float y, const Color& color) {
      Text& t = Label(used++);
      t.text = text;
      t.color = color;
      t.GetEntity().SetActive(true);
      if (auto* r = t.GetEntity().GetComponent<UiRect>()) r->anchoredPosition = {x * half, y};
    };
    static const std::pair<const char*, float> POINTS[] = {{"N", 0}, {"E", 90}, {"S", 180}, {"W", 270}};
    for (auto [letter, bearing] : POINTS) {
      Placement p = Place(heading, bearing, halfSpan);
      if (p.side == 0) place(letter, p.x, 0, Color(0.6f, 0.66f, 0.78f, 1));
    }
    struct Marker {
      std::string text;
      float x;
      Team team;
    };
    std::vector<Marker> markers;
    std::vector<float> metresTo;
    std::vector<bool> people;
    auto& net = world.System<net::NetworkClient>();
    auto isPerson = [&](int actor) {
      const net::NetworkPlayer* p = net.Player(actor);
      return p && !PlayerProperties::IsBot(*p);
    };
    const MatchMode* mode = MatchMode::Instance();
    auto mark = [&](const std::string& name, const Vector3& there, bool person, int actor) {
      float metres = Vector3::Distance(here, there);
      if (metres > maxDistance) return;
      Placement p = Place(heading, Bearing(here, there), halfSpan);
      Team team = mode && mode->TeamPlay() ? mode->TeamOf(actor) : Team::None;
      markers.push_back({MarkerText(name.empty() ? "?" : name, metres, p.side), p.x, team});
      metresTo.push_back(metres);
      people.push_back(person);
    };
    const bool teamPlay = MatchMode::Instance() && MatchMode::Instance()->TeamPlay();
    std::vector<int> onFoot;  // owners of the player bodies marked
    for (Entity* player : world.FindAllWithTag(Vocabulary::TAG_PLAYER)) {
      auto* view = player->GetComponent<net::NetworkView>();
      if (!view || view->IsMine()) continue;
      onFoot.push_back(view->Owner());
      auto* pm = player->GetComponent<PlayerManager>();
      // A body on the ground is nobody to go and meet: the marker comes back with the player's next life.
      if (pm && !pm->Alive()) continue;
      std::string name;
      const bool person = isPerson(view->Owner());
      if (pm && pm->nick_name)
        if (auto* tag = pm->nick_name->GetComponentInChildren<WorldText>(true)) {
          name = tag->text;
          // The name tag over a person's head takes the person's colour too, so that across a street full of
          // bots the one to meet stands out; the team modes colour tags by team instead.
          if (!teamPlay) tag->color = person ? PERSON_COLOR : Color::White();
        }
      mark(name, player->Position(), person, view->Owner());
    }
    // A player in a vehicle has no body: the vehicle its player property names stands for it.
    for (const net::NetworkPlayer* p : net.Players()) {
      if (p->actor == net.LocalActor() || std::find(onFoot.begin(), onFoot.end(), p->actor) != onFoot.end())
        continue;
      const net::Value* v = net::FindProperty(p->props, PropiertiesKeys::CurVehicleViewId);
      const int32_t* id = v ? std::get_if<int32_t>(v) : nullptr;
      net::NetworkView* vehicle = id && *id > 0 ? net.FindView(*id) : nullptr;
      if (vehicle)
        mark(ChatFormat::PlainNickname(p->nickname), vehicle->GetEntity().Position(),
             !PlayerProperties::IsBot(*p), p->actor);
    }
    // No glyph metrics here: a character is taken as 0.6 of the font size, which the HUD font stays under.
    std::vector<float> centres, widths;
    for (const Marker& m : markers) {
      centres.push_back(m.x * half);
      widths.push_back(static_cast<float>(m.text.size()) * fontSize * 0.6f);
    }
    std::vector<int> rows = StackRows(centres, widths, fontSize * 0.5f);
    const int nearest = NearestPerson(metresTo, people);
    for (size_t i = 0; i < markers.size(); ++i)
      if (maxRows <= 0 || rows[i] < maxRows)
        place(markers[i].text, markers[i].x, below - static_cast<float>(rows[i]) * (fontSize + 4),
              MarkerColor(teamPlay, markers[i].team,
                          static_cast<int>(i) == nearest ? NEAREST_PERSON_COLOR
                          : people[i]                    ? PERSON_COLOR
                                                         : BOT_COLOR));
  }
  for (size_t i = used; i < labels_.size(); ++i)
    if (labels_[i]) labels_[i]->SetActive(false);
}

}  // namespace fray
