#include "vehicles/get_in_and_out_plane.h"

#include "match/network_vocabulary.h"
#include "platform/core/entity.h"
#include "platform/core/world.h"
#include "platform/physics/rigidbody.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"
#include "util/translation.h"
#include "vehicles/aeroplane_controller.h"

namespace fray {

namespace {

// Depth-first search that tests `e` itself before its children; the first match wins, and null
// means the subtree has none.
Entity* TaggedIn(Entity* e, std::string_view tag) {
  if (e->CompareTag(tag)) return e;
  for (Entity* c : e->Children())
    if (Entity* found = TaggedIn(c, tag)) return found;
  return nullptr;
}

// The cockpit part named `name` under the entity tagged "PlaneControls": the one inside `root` when given.
Entity* CockpitPart(World& world, Entity* root, const char* name) {
  Entity* controls = root ? TaggedIn(root, Vocabulary::TAG_PLANE_CONTROLS)
                          : world.FindWithTag(Vocabulary::TAG_PLANE_CONTROLS);
  return controls ? FindObject::Find(controls, name) : nullptr;
}

}  // namespace

GetInAndOutPlane::GetInAndOutPlane() : VehicleSeat(VehicleKind::Plane, planeOccupied, playerInPlane) {}

void GetInAndOutPlane::Fields(FieldVisitor& v) {
  v("canDrive", canDrive);
  v("playerInPlane", playerInPlane);
  v("planeOccupied", planeOccupied);
  v("breakingoff", breakingoff);
  v("on", on);
}

void GetInAndOutPlane::OnSeatBeforeHud(bool in) {
  if (in)
    PrepareForFlight();
  else
    ShutDown();
}

void GetInAndOutPlane::OnSeatAfterHud(bool in) {
  if (in)
    CreateCockpit();
  else
    DestroyCockpit();
}

void GetInAndOutPlane::OnSeatDone(bool in) {
  if (in)
    Unpark();
  else
    Park();
}

AeroplaneController* GetInAndOutPlane::FlightModel() const {
  return GetComponent<AeroplaneController>();
}

void GetInAndOutPlane::EngineOnAndOff() {
  AeroplaneController* plane = FlightModel();
  if (on) {
    if (plane) plane->Immobilize();
    on = false;
  } else {
    if (plane) plane->Reset();
    on = true;
  }
}

void GetInAndOutPlane::AirBreaks() {
  AeroplaneController* plane = FlightModel();
  std::string text;
  if (breakingoff) {
    if (plane) plane->Breaking();
    breakingoff = false;
    text = Translation::Text(AIR_BRAKES_TEXT);
  } else {
    if (plane) plane->NotBreaking();
    breakingoff = true;
  }
  if (Entity* label = CockpitPart(GetWorld(), nullptr, "BreakingText"))
    if (Text* t = label->GetComponent<Text>()) t->text = text;
}

void GetInAndOutPlane::ShowEffects(bool shown) {
  for (const char* name : {"Particles", "Trails"})
    if (Entity* e = FindObject::Find(&GetEntity(), name)) e->SetActive(shown);
}

void GetInAndOutPlane::PrepareForFlight() {
  // The flight forces are sized for this small mass: a thrust of 20 accelerates a mass of 1 by 20,
  // but the parked mass of 2000 by only 0.01.
  if (Rigidbody* body = GetComponent<Rigidbody>()) body->mass = FLYING_MASS;
  if (AeroplaneAudio* audio = GetComponent<AeroplaneAudio>()) audio->sound = true;
  ShowEffects(true);
}

Entity* GetInAndOutPlane::CreateCockpit() {
  Entity* cockpit = GetWorld().Instantiate(COCKPIT_TEMPLATE, Vector3::Zero(), Quaternion::Identity());
  if (!cockpit) return nullptr;
  cockpit->SetName(COCKPIT_INSTANCE);
  // Made after the HUD's labels were translated: its own go through the same table.
  Translation::Tree(*cockpit);
  Ref<GetInAndOutPlane> self(this);
  if (Entity* e = CockpitPart(GetWorld(), cockpit, "On/Off"))
    if (Button* b = e->GetComponent<Button>())
      b->onClick.AddListener([self] {
        if (GetInAndOutPlane* p = self.Get()) p->EngineOnAndOff();
      });
  if (Entity* e = CockpitPart(GetWorld(), cockpit, "Break"))
    if (Button* b = e->GetComponent<Button>())
      b->onClick.AddListener([self] {
        if (GetInAndOutPlane* p = self.Get()) p->AirBreaks();
      });
  return cockpit;
}

void GetInAndOutPlane::Unpark() {
  if (AeroplaneController* plane = FlightModel()) plane->parked = false;
}

void GetInAndOutPlane::ShutDown() {
  if (Rigidbody* body = GetComponent<Rigidbody>()) body->mass = PARKED_MASS;
  if (AeroplaneAudio* audio = GetComponent<AeroplaneAudio>()) audio->sound = false;
  ShowEffects(false);
}

void GetInAndOutPlane::DestroyCockpit() {
  if (Entity* cockpit = GetWorld().Find(COCKPIT_INSTANCE)) GetWorld().Destroy(*cockpit);
}

void GetInAndOutPlane::Park() {
  AeroplaneController* plane = FlightModel();
  if (plane) plane->NotBreaking();
  // Matches the released brakes, so that the first "Break" press of the next flight applies them.
  breakingoff = true;
  if (plane) plane->parked = true;
}

}  // namespace fray
