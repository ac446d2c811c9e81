#include "util/small_behaviours.h"

#include <cmath>
#include <cstdio>

#include "platform/core/entity.h"
#include "platform/core/preferences.h"
#include "platform/core/world.h"
#include "platform/input/input.h"
#include "platform/math/quaternion.h"
#include "platform/render/camera.h"

namespace fray {

// --- FpsDisplay ---

std::string FpsDisplay::Format(float seconds) {
  // In float as the readout computes it; halves round away from zero, as its number format does.
  float ms = seconds * 1000.0f;
  // Zero or negative time gives infinity, which selects the text with the infinity sign below.
  float fps = seconds > 0 ? 1.0f / seconds : INFINITY;
  char buf[64];
  // Rounded before printing because snprintf may round an exact half to the even digit: 0.25 ms
  // becomes 0.3 here, not 0.2.
  double tenths = std::round(static_cast<double>(ms) * 10.0) / 10.0;
  if (std::isfinite(fps))
    std::snprintf(buf, sizeof buf, "%.1f ms (%.0f fps)", tenths, std::round(static_cast<double>(fps)));
  else
    std::snprintf(buf, sizeof buf, "%.1f ms (\u221e fps)", tenths);
  return buf;
}

void FpsDisplay::Awake() {
  text = GetComponent<Text>();
}

void FpsDisplay::Update() {
  World& world = GetWorld();
  Preferences& prefs = world.GetPreferences();
  if (world.System<Input>().GetKeyDown(KeyCode::F3)) {
    prefs.SetInt(PREF_SHOW, prefs.GetInt(PREF_SHOW, 0) != 0 ? 0 : 1);
    prefs.Flush();
  }
  // A readout for whoever asks for it, not a number in every player's face.
  if (Text* t = text.Get()) t->SetEnabled(prefs.GetInt(PREF_SHOW, 0) != 0);
  float dt = world.DeltaTime();
  deltaTime += (dt - deltaTime) * 0.1f;
  timer += dt;
  if (timer >= interval) {
    if (Text* t = text.Get()) t->text = Format(deltaTime);
    timer = 0;
  }
}

void FpsDisplay::Fields(FieldVisitor& v) {
  v("text", text);
  v("interval", interval);
  v("timer", timer);
  v("deltaTime", deltaTime);
}

// --- Spinners ---

void Rotate::Update() {
  GetEntity().Rotate(speed, Space::Self);
}

void Rotate::Fields(FieldVisitor& v) {
  v("speed", speed);
}

void Rotate1::Update() {
  GetEntity().Rotate(Vector3(0, 0, 1), 3 * GetWorld().DeltaTime(), Space::Self);
}

void RotateIcon::Update() {
  GetEntity().Rotate(Vector3(0, 0, -1), 50 * GetWorld().DeltaTime(), Space::Self);
}

void RotateVisual::Update() {
  GetEntity().Rotate(Vector3(0, 1, 0), speed * GetWorld().DeltaTime(), Space::Self);
}

void RotateVisual::Fields(FieldVisitor& v) {
  v("speed", speed);
}

void RotateObjectOnTouch::Update() {
  if (!InTouchArea) return;
  Input& input = GetWorld().System<Input>();
  if (!input.Devices().PrimaryPointerHeld()) return;
  // The angle follows the axis value without the frame time: an axis value of 2 turns by -30
  // degrees.
  GetEntity().Rotate(Vector3(0, 1, 0), -15 * input.GetAxis("Mouse X"), Space::Self);
}

void RotateObjectOnTouch::Fields(FieldVisitor& v) {
  v("InTouchArea", InTouchArea);
}

// --- NickName ---

void NickName::Update() {
  Camera* main = Camera::Main(GetWorld());
  if (!main) return;
  Vector3 toCamera = main->GetEntity().Position() - GetEntity().Position();
  // A label at the camera's own position has no direction to face, so it keeps its rotation.
  if (toCamera.SqrMagnitude() < 1e-12f) return;
  // The forward axis points away from the camera, so the text is read from its front and not
  // mirrored.
  GetEntity().SetRotation(Quaternion::LookRotation(-toCamera.Normalized(), Vector3::Up()));
}

// --- IgnoreUiRaycastWhenInactive ---

bool IgnoreUiRaycastWhenInactive::IsRaycastLocationValid(Point2, Entity*) {
  return GetEntity().ActiveInHierarchy();
}

// --- LookAtTargetController ---

void LookAtTargetController::LateUpdate() {
  Entity* target = Target.Get();
  if (!target) return;
  Entity& self = GetEntity();
  if (!smooth) {
    self.LookAt(target->Position(), Vector3::Up());
    return;
  }
  Vector3 along = target->Position() - self.Position();
  // Target and entity at the same place give no direction, so the rotation stays.
  if (along.SqrMagnitude() < 1e-12f) return;
  Quaternion wanted = Quaternion::LookRotation(along, Vector3::Up());
  // Covers a share of the remaining turn: with damping 6 and a frame of 0.02 s it is 0.12, so the
  // turn slows down as it nears the target.
  self.SetRotation(Quaternion::Slerp(self.Rotation(), wanted, GetWorld().DeltaTime() * damping));
}

void LookAtTargetController::Fields(FieldVisitor& v) {
  v("Target", Target);
  v("smooth", smooth);
  v("damping", damping);
}

// --- Checkpoints ---

void Checkpoint::OnTriggerEnter(Collider&) {
  GetWorld().GetLog().Write("Activate");
  // A copy: the callback may detach itself while it runs.
  if (std::function<void()> callback = CheckpointActivated) callback();
}

void CheckpointController::Start() {
  // Hides all of them first, so that only the one made current below is shown.
  for (const Ref<Checkpoint>& c : CheckpointsList)
    if (Checkpoint* p = c.Get()) p->GetEntity().SetActive(false);
  CheckpointId = 0;
  if (!CheckpointsList.empty()) SetCurrentCheckpoint(CheckpointsList[0].Get());
}

// Without its callback, a checkpoint that is entered again can no longer advance the course.
void CheckpointController::Detach() {
  if (Checkpoint* current = CurrentCheckpoint.Get()) current->CheckpointActivated = nullptr;
}

void CheckpointController::SetCurrentCheckpoint(Checkpoint* checkpoint) {
  // The old checkpoint is hidden and detached before the new one is set up, so passing the current
  // checkpoint again still leaves it hooked and visible. A null checkpoint stops after this step,
  // with the arrow's target unchanged.
  if (Checkpoint* current = CurrentCheckpoint.Get()) {
    current->GetEntity().SetActive(false);
    Detach();
  }
  CurrentCheckpoint = checkpoint;
  if (!checkpoint) return;
  // Through a handle: a destroyed course leaves its checkpoint inert instead of calling into freed memory.
  checkpoint->CheckpointActivated = [self = Ref<CheckpointController>(this)] {
    if (CheckpointController* c = self.Get()) c->CheckpointActivated();
  };
  if (LookAtTargetController* arrow = Arrow.Get()) arrow->Target = &checkpoint->GetEntity();
  checkpoint->GetEntity().SetActive(true);
}

void CheckpointController::CheckpointActivated() {
  // With three checkpoints the index runs 0, 1, 2; entering the last makes it 3, which ends the
  // course and hides that checkpoint and the arrow.
  ++CheckpointId;
  if (CheckpointId >= static_cast<int>(CheckpointsList.size())) {
    if (Checkpoint* current = CurrentCheckpoint.Get()) current->GetEntity().SetActive(false);
    Detach();
    if (LookAtTargetController* arrow = Arrow.Get()) arrow->GetEntity().SetActive(false);
    return;
  }
  SetCurrentCheckpoint(CheckpointsList[static_cast<size_t>(CheckpointId)].Get());
}

void CheckpointController::Fields(FieldVisitor& v) {
  v("CheckpointsList", CheckpointsList);
  v("Arrow", Arrow);
  v("CurrentCheckpoint", CurrentCheckpoint);
  v("CheckpointId", CheckpointId);
}

// --- MarkWhileShown ---

void MarkWhileShown::LateUpdate() {
  bool on = shown && shown->ActiveSelf();
  if (Entity* m = mark.Get(); m && m->ActiveSelf() != on) m->SetActive(on);
}

void MarkWhileShown::Fields(FieldVisitor& v) {
  v("shown", shown);
  v("mark", mark);
}

}  // namespace fray
