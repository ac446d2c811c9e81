#include "vehicles/vehicle_seat.h"

#include <optional>

#include "match/network_vocabulary.h"
#include "match/rpc.h"
#include "platform/audio/sound_source.h"
#include "platform/core/log.h"
#include "platform/core/world.h"
#include "platform/physics/collider.h"
#include "platform/ui/ui.h"
#include "util/find_object.h"
#include "world/is_inside_object.h"

namespace fray {

namespace {
constexpr HudSwitch K = HudSwitch::Keep, S = HudSwitch::Show, H = HudSwitch::Hide;

// Indexed by the numeric value of VehicleKind, so the rows must keep the enum's order. The two
// closing numbers are the sound volume once seated and after leaving: 0.7 and 0 for the
// helicopter.
const SeatKind SEAT_KINDS[3] = {
    {VehicleKind::Car, "CarControlCS", "CarKeys", "Leave Car", "carTaken", "carFree", "Car Camera", 1, 0},
    {VehicleKind::Helicopter, "HelicopterController", "HeliKeys", "Leave Heli", "heliTaken", "heliFree",
     "Heli Camera", 0.7f, 0},
    {VehicleKind::Plane, "GetInAndOutPlane", "PlaneKeys", "Leave Plane", "planeTaken", "planeFree",
     "Plane Camera", 1, 0},
};

int Column(VehicleKind kind) {
  return static_cast<int>(kind);
}
}  // namespace

const std::vector<std::string_view>& OnFootControls() {
  static const std::vector<std::string_view> names = {"Aim",     "Sit",     "Fire",           "Reload",
                                                      "Jump",    "Weapon1", "Weapon2",        "Weapon3",
                                                      "Weapon4", "Remove",  "SpawnMenuButton"};
  return names;
}

// Each row is read by vehicle column. JoyStick, for example, is shown to a car driver and hidden
// from a helicopter or plane driver; on leaving a car it is Keep, because it was already showing
// during the drive.
const std::vector<SeatHudRow>& SeatHudTable() {
  //                                         in: car heli plane     out: car heli plane
  static const std::vector<SeatHudRow> rows = {
      {{"JoyStick"}, {S, H, H}, {K, S, S}},    {{"CarKeys"}, {H, H, H}, {S, K, K}},
      {{"HeliKeys"}, {H, H, H}, {K, S, K}},    {{"PlaneKeys"}, {H, H, H}, {K, K, S}},
      {{"SniperPanel"}, {H, H, H}, {K, K, K}}, {{"SniperAim"}, {H, H, H}, {K, K, K}},
      {{"Leave Car"}, {S, K, K}, {H, K, K}},   {{"Break"}, {S, K, K}, {H, K, K}},
      {{"Leave Heli"}, {K, S, K}, {K, H, K}},  {{"Heli Controls"}, {K, S, K}, {K, H, K}},
      {{"Leave Plane"}, {K, K, S}, {K, K, H}}, {OnFootControls(), {H, H, H}, {S, S, S}},
  };
  return rows;
}

const SeatKind& SeatKindOf(VehicleKind kind) {
  return SEAT_KINDS[Column(kind)];
}

// The base is constructed before the derived class's own fields are initialised, so this may bind
// the two references but must not read through them.
VehicleSeat::VehicleSeat(VehicleKind kind, bool& occupied, int& seatedActor)
    : kind_(SeatKindOf(kind)), occupied_(occupied), seated_(seatedActor) {}

void VehicleSeat::Awake() {
  canDrive = false;
  AppearInMatch();
  // The master client instantiates vehicles as room objects; their seat goes to the first who asks.
  if (auto* view = GetComponent<net::NetworkView>()) view->claimable = true;
}

void VehicleSeat::OnDestroy() {
  // GetOut also clears canDrive, so a vehicle that was left before its destruction does not touch
  // the HUD or the player property again.
  if (!canDrive) return;
  canDrive = false;
  // Without this the driving controls stay up for good: nothing else switches a car's HUD back.
  SwitchHud(false);
  // Has to follow SwitchHud(false), whose row for this kind has just shown the enter button, and
  // there is no vehicle left to enter.
  ShowHud(kind_.enterButton, false);
  auto& net = GetWorld().System<net::NetworkClient>();
  if (net.InRoom()) net.SetLocalPlayerProperties({{std::string(VEHICLE_VIEW_KEY), net::Value(int32_t(-1))}});
}

// The names come from the same SeatKind row that the SendRpc calls use, so a car answers to
// carTaken and carFree, and a plane to its own pair.
void VehicleSeat::Rpcs(net::RpcRegistry& rpc) {
  CatalogueRpc(rpc, kind_.takenRpc, &VehicleSeat::Taken);
  CatalogueRpc(rpc, kind_.freeRpc, &VehicleSeat::Free);
}

void VehicleSeat::Taken() {
  occupied_ = true;
}

void VehicleSeat::Free() {
  occupied_ = false;
}

int VehicleSeat::ViewId() const {
  auto* view = GetComponent<net::NetworkView>();
  return view ? view->ViewId() : 0;
}

Entity* VehicleSeat::Hud() const {
  return GetWorld().FindWithTag(Vocabulary::TAG_PLAYER_CANVAS);
}

Entity* VehicleSeat::HudEntity(std::string_view name) const {
  Entity* hud = Hud();
  return hud ? FindObject::Find(hud, name) : nullptr;
}

void VehicleSeat::ShowHud(std::string_view name, bool shown) const {
  if (Entity* e = HudEntity(name)) e->SetActive(shown);
}

SoundSource* VehicleSeat::SeatSound() {
  return GetComponent<SoundSource>();
}

// The tag alone is not enough: copies of other clients' players carry it too, and those must not
// bring up prompts on this screen.
bool VehicleSeat::OwnedPlayer(const Entity& e) const {
  if (!e.CompareTag(Vocabulary::TAG_PLAYER)) return false;
  auto* view = e.GetComponent<net::NetworkView>();
  return view && view->IsMine();
}

void VehicleSeat::SeatTriggerReport(Collider& other, bool leaving) {
  Entity& player = other.GetEntity();
  // A candidate that was destroyed in the trigger (respawn, entry) leaves as a player nobody owns any more.
  bool counts =
      OwnedPlayer(player) || (leaving && !player.IsAlive() && player.CompareTag(Vocabulary::TAG_PLAYER));
  if (!counts) return;
  Entity* enter = HudEntity(kind_.enterButton);
  Entity* locked = HudEntity(CAR_LOCKED);
  // A dead player waits for the respawn on foot: seated, the respawn would give it a second body.
  if (player.IsAlive() && PlayerIsDead(player)) leaving = true;
  if (leaving) {
    curPlayer.Reset();
    if (enter) enter->SetActive(false);
    if (locked) locked->SetActive(false);
    return;
  }
  if (occupied_) {
    if (enter) enter->SetActive(false);
    if (locked) locked->SetActive(true);
    return;
  }
  curPlayer = &player;
  if (enter) enter->SetActive(true);
  if (locked) locked->SetActive(false);
  Ref<VehicleSeat> self = this;
  if (auto* b = enter ? enter->GetComponent<Button>() : nullptr) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([self] {
      if (self) self->GetIn();
    });
  }
  if (Entity* leave = HudEntity(kind_.leaveButton))
    if (auto* b = leave->GetComponent<Button>()) {
      b->onClick.RemoveAllListeners();
      b->onClick.AddListener([self] {
        if (self) self->GetOut();
      });
    }
}

void VehicleSeat::SwitchHud(bool in) const {
  Entity* hud = Hud();
  if (!hud) return;
  int col = Column(kind_.kind);
  for (const SeatHudRow& row : SeatHudTable()) {
    HudSwitch what = in ? row.in[col] : row.out[col];
    if (what == HudSwitch::Keep) continue;
    for (std::string_view name : row.entities)
      if (Entity* e = FindObject::Find(hud, name)) e->SetActive(what == HudSwitch::Show);
  }
}

void VehicleSeat::GetIn() {
  Entity* candidate = curPlayer.Get();
  if (occupied_ || !candidate || asking_) return;
  if (PlayerIsDead(*candidate)) return;
  auto* view = GetComponent<net::NetworkView>();
  if (!candidate->GetComponent<net::NetworkView>() || !view) return;
  // The seat is the server's to give: two players at one door both ask, the first it sees gets the view,
  // and nothing of the entry happens before the answer.
  asking_ = true;
  asker_ = candidate;
  view->RequestOwnership();
}

void VehicleSeat::OnOwnershipChanged(int owner, int) {
  if (!asking_) return;
  auto& net = GetWorld().System<net::NetworkClient>();
  // Someone else's grant arrives before the refusal of ours.
  if (owner != net.LocalActor()) return;
  asking_ = false;
  Entity* candidate = asker_.Get();
  asker_.Reset();
  if (!candidate || PlayerIsDead(*candidate)) {
    // The body died or went while the server answered: the seat goes back as it was.
    if (auto* view = GetComponent<net::NetworkView>()) view->TransferOwnership(0);
    return;
  }
  Seat(*candidate);
}

void VehicleSeat::OnOwnershipRefused(int owner, const std::string& reason) {
  if (!asking_) return;
  asking_ = false;
  asker_.Reset();
  LogLine(std::string(LOG_SEAT_REFUSED) + reason);
  // Its player stays as it was, on foot, and sees the vehicle locked.
  if (owner != 0) occupied_ = true;
  ShowHud(kind_.enterButton, false);
  ShowHud(CAR_LOCKED, true);
}

void VehicleSeat::Seat(Entity& candidate) {
  auto& net = GetWorld().System<net::NetworkClient>();
  auto* view = GetComponent<net::NetworkView>();
  seated_ = net.LocalActor();
  if (auto* weapons = candidate.GetComponent<WeaponManager>()) carried_ = weapons->Carried();
  if (std::optional<Vitals> kept = VitalsOf(candidate)) vitals_ = *kept;
  net.SetLocalPlayerProperties({{std::string(VEHICLE_VIEW_KEY), net::Value(int32_t(view->ViewId()))}});
  OnSeatBeforeHud(true);
  SwitchHud(true);
  OnSeatAfterHud(true);
  if (Entity* camera = PlayerCameraOf(candidate)) camera->SetActive(false);
  if (Entity* camera = FindObject::Find(&GetEntity(), kind_.cameraChild)) camera->SetActive(true);
  SetCanDrive(true);
  SendRpc(*this, kind_.takenRpc);
  net.Destroy(candidate);
  if (SoundSource* sound = SeatSound()) sound->volume = kind_.volumeIn;
  OnSeatDone(true);
}

void VehicleSeat::GetOut() {
  if (!canDrive) return;
  auto& net = GetWorld().System<net::NetworkClient>();
  auto* view = GetComponent<net::NetworkView>();
  seated_ = 0;
  // Back to the room, never to a fixed actor number: that could be a stranger who joined later. Only
  // while the view is still this client's: handing back someone else's car would strand its driver.
  if (view && view->Owner() == net.LocalActor()) view->TransferOwnership(0);
  net.SetLocalPlayerProperties({{std::string(VEHICLE_VIEW_KEY), net::Value(int32_t(-1))}});
  OnSeatBeforeHud(false);
  SwitchHud(false);
  OnSeatAfterHud(false);
  SetCanDrive(false);
  Entity* exit = FindObject::Find(&GetEntity(), "Respawn");
  if (exit)
    if (auto* sensor = exit->GetComponent<IsInsideObject>(); sensor && sensor->InsideObject)
      if (Entity* backup = FindObject::Find(&GetEntity(), "BackUpRespawn")) exit = backup;
  Vector3 at = exit ? exit->Position() : GetEntity().Position();
  if (Entity* player = PutLocalPlayerOnFoot(at)) {
    if (auto* weapons = player->GetComponent<WeaponManager>()) weapons->TakeOver(carried_);
    GiveVitals(*player, vitals_);
  }
  SendRpc(*this, kind_.freeRpc);
  if (Entity* camera = FindObject::Find(&GetEntity(), kind_.cameraChild)) camera->SetActive(false);
  curPlayer.Reset();
  if (SoundSource* sound = SeatSound()) sound->volume = kind_.volumeOut;
  OnSeatDone(false);
}

void VehicleSeat::OnPlayerEntered(const net::NetworkPlayer&) {
  LogLine(std::string(LOG_SEAT_JOIN));
  // One sender is enough: otherwise every client would announce its own copy of the flag on each
  // join.
  if (!GetWorld().System<net::NetworkClient>().IsMasterClient()) return;
  SendRpc(*this, occupied_ ? kind_.takenRpc : kind_.freeRpc);
}

void VehicleSeat::OnPlayerLeft(const net::NetworkPlayer&) {
  LogLine(std::string(LOG_SEAT_LEAVE));
  int viewId = ViewId();
  for (const net::NetworkPlayer* p : GetWorld().System<net::NetworkClient>().Players()) {
    const net::Value* v = net::FindProperty(p->props, std::string(VEHICLE_VIEW_KEY));
    // A property that is absent or holds another type gives null and counts as not seated, as does
    // -1, which GetOut writes.
    const int32_t* id = v ? std::get_if<int32_t>(v) : nullptr;
    if (id && *id == viewId) return;
  }
  SendRpc(*this, kind_.freeRpc);
}

VehicleSeat* VehicleSeatTrigger::Seat() const {
  return GetEntity().GetComponentInParent<VehicleSeat>();
}

void VehicleSeatTrigger::OnTriggerEnter(Collider& other) {
  if (VehicleSeat* seat = Seat()) seat->SeatTriggerReport(other, false);
}

void VehicleSeatTrigger::OnTriggerStay(Collider& other) {
  if (VehicleSeat* seat = Seat()) seat->SeatTriggerReport(other, false);
}

void VehicleSeatTrigger::OnTriggerExit(Collider& other) {
  if (VehicleSeat* seat = Seat()) seat->SeatTriggerReport(other, true);
}

}  // namespace fray
