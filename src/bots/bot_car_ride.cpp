#include "bots/bot_car_ride.h"

#include <algorithm>
#include <cmath>

#include "bots/bot_aim.h"
#include "bots/bot_buttons.h"
#include "bots/bot_routes.h"
#include "bots/bot_senses.h"
#include "hud/gui_manager.h"
#include "match/game_manager.h"
#include "match/player_manager.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/net/network_view.h"
#include "vehicles/car_control_cs.h"

namespace fray::bots {

namespace {

// The driver's door of a car, in the car's own frame: where a person walks up to get in.
const Vector3 CAR_DOOR(-1.6f, 0.2f, 0);
constexpr float CAR_WAYPOINT_REACHED = 6;
constexpr float CAR_WALK_TIMEOUT = 15;

}  // namespace

std::optional<Vector3> CarRide::Door() const {
  if (phase_ == Phase::Spawned && car_) return car_->TransformPoint(CAR_DOOR);
  return std::nullopt;
}

bool CarRide::CanDrive() const {
  if (phase_ != Phase::Driving || !car_) return false;
  auto* seat = car_->GetComponent<CarControlCS>();
  return seat && seat->canDrive;
}

bool CarRide::EnemyNear(World& w, Entity& car, float range) const {
  Vector3 eye = car.Position() + Vector3(0, WAYPOINT_RAY_HEIGHT, 0);
  for (PlayerManager* other : w.FindObjectsOfType<PlayerManager>()) {
    if (other->death) continue;
    auto* view = other->GetComponent<net::NetworkView>();
    if (!view || view->IsMine()) continue;
    Entity& e = other->GetEntity();
    Vector3 chest = e.Position() + Vector3(0, CHEST, 0);
    if (Vector3::Distance(eye, chest) <= range && Clear(w, eye, chest, &car, &e)) return true;
  }
  return false;
}

void CarRide::Later(World& w, const CarRideTimes& times) {
  phase_ = Phase::None;
  car_ = nullptr;
  nextCarAt_ = w.Time() + w.GetRandom().Range(times.everyMin, times.everyMax);
}

void CarRide::OnFoot(World& w, Entity& self, bool fighting, bool hasTarget, Routes& routes,
                     const CarRideTimes& times) {
  Random& random = w.GetRandom();
  float now = w.Time();
  GameManager* gm = GameManager::Instance();
  GuiManager* gui = GuiManager::Instance();
  if (nextCarAt_ < 0) nextCarAt_ = now + random.Range(times.everyMin, times.everyMax);
  if (fighting && phase_ != Phase::None) {
    if (gui && gui->spawn_menu && gui->spawn_menu->ActiveSelf()) Press(w, HudButton("Close"));
    Later(w, times);
    return;
  }
  switch (phase_) {
    case Phase::None:
      // A car only when the room's cap leaves one and nobody is about.
      if (fighting || hasTarget || now < nextCarAt_ || !gm || !gui || !gui->spawn_menu) return;
      if (gm->curCarAmount >= gm->playerCarLimit || gm->spawn_process) {
        nextCarAt_ = now + random.Range(5.0f, 15.0f);
        return;
      }
      carsBefore_.clear();
      for (CarControlCS* c : w.FindObjectsOfType<CarControlCS>()) carsBefore_.push_back(&c->GetEntity());
      if (!gui->spawn_menu->ActiveSelf() && !Press(w, HudButton("SpawnMenuButton"))) {
        Later(w, times);
        return;
      }
      phase_ = Phase::MenuOpen;
      phaseAt_ = now;
      return;
    case Phase::MenuOpen: {
      // A person looks over the menu for a moment before choosing.
      if (now - phaseAt_ < 0.4f) return;
      Button* tile = HudButton(random.Value() < 0.7f ? "Car_Buggy" : "Car_Truck");
      if (!Press(w, tile)) tile = nullptr;
      if (gui && gui->spawn_menu && gui->spawn_menu->ActiveSelf()) Press(w, HudButton("Close"));
      if (!tile) {
        Later(w, times);
        return;
      }
      phase_ = Phase::Spawned;
      phaseAt_ = now;
      return;
    }
    case Phase::Spawned: {
      if (!car_) {
        // The car that appeared in front of the bot since it chose one.
        float best = 12;
        for (CarControlCS* c : w.FindObjectsOfType<CarControlCS>()) {
          Entity& e = c->GetEntity();
          bool known = false;
          for (const Ref<Entity>& b : carsBefore_) known = known || b.Get() == &e;
          float d = Vector3::Distance(e.Position(), self.Position());
          if (!known && !c->carOccupied && d < best) {
            best = d;
            car_ = &e;
          }
        }
      }
      auto* seat = car_ ? car_->GetComponent<CarControlCS>() : nullptr;
      if (now - phaseAt_ > CAR_WALK_TIMEOUT || (seat && seat->carOccupied)) {
        Later(w, times);
        return;
      }
      if (seat && seat->curPlayer.Get() == &self && PressKey(w, HudButton("CarKeys"), "Vehicle")) {
        phase_ = Phase::Driving;
        phaseAt_ = now;
        driveUntil_ = now + random.Range(times.driveMin, times.driveMax);
        carLastPos_ = car_->Position();
        carMoveCheck_ = now;
        reverseUntil_ = 0;
        routes.Clear();
      }
      return;
    }
    case Phase::Driving:
      // Tapped the enter button but still on foot: the seat went to someone else.
      if (now - phaseAt_ > 1.5f) Later(w, times);
      return;
  }
}

void CarRide::Drive(World& w, Routes& routes, const CarRideTimes& times) {
  Input& input = w.System<Input>();
  float now = w.Time();
  Entity& car = *car_;
  input.SetAxis("Mouse X", 0);
  input.SetAxis("Mouse Y", 0);
  input.SetButton("Fire", false);
  Button* leave = HudButton("Leave Car");
  if (now >= driveUntil_ || EnemyNear(w, car, times.alertRange)) {
    input.SetAxis("Horizontal", 0);
    input.SetAxis("Vertical", 0);
    PressKey(w, leave, "Vehicle");
    routes.Clear();
    Later(w, times);
    return;
  }
  routes.WanderWhenDone(w, car.Position());
  routes.Advance(car.Position(), CAR_WAYPOINT_REACHED);
  float steer = 0, throttle = 1;
  if (routes.HasWaypoint()) {
    Vector3 to = Flat(routes.Waypoint() - car.Position());
    Vector3 forward = Flat(car.Forward());
    float angle = AngleDelta(LookAnglesTo(Vector3(), forward).yaw, LookAnglesTo(Vector3(), to).yaw);
    steer = std::clamp(angle / 30.0f, -1.0f, 1.0f);
    // Slow down for a sharp turn.
    if (std::abs(angle) > 60) throttle = 0.5f;
  }
  // Stuck against something: back off with the wheels turned the other way, then try again.
  if (now - carMoveCheck_ >= 1.5f) {
    if (now >= reverseUntil_ && Vector3::Distance(Flat(car.Position()), Flat(carLastPos_)) < 1.0f)
      reverseUntil_ = now + 1.5f;
    carLastPos_ = car.Position();
    carMoveCheck_ = now;
  }
  if (now < reverseUntil_) {
    steer = -steer;
    throttle = -1;
  }
  input.SetAxis("Horizontal", steer);
  input.SetAxis("Vertical", throttle);
}

}  // namespace fray::bots
