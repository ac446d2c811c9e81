#include "platform/ui/ui.h"

#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/math/mathf.h"

namespace fray {

namespace {

template <class T>
T* EnabledComponent(const Entity& e) {
  for (auto* c : e.GetComponents<T>())
    if (c->Enabled()) return c;
  return nullptr;
}

// The layout runs every frame over every UI element: exact type tests are much cheaper than dynamic_cast.
template <class... T>
Component* ExactComponent(const Entity& e, bool enabledOnly) {
  for (auto& c : e.Components()) {
    if (!c->IsAlive() || (enabledOnly && !c->Enabled())) continue;
    const Component& comp = *c;
    // typeid on a reference gives the dynamic type, so a class derived from a listed one does not
    // match. A new kind of layout group has to be named in GroupComponent to be seen.
    const std::type_info& t = typeid(comp);
    if (((t == typeid(T)) || ...)) return c.get();
  }
  return nullptr;
}

// A disabled UiRect still counts, so disabling it does not make the entity fill its parent.
UiRect* RectComponent(const Entity& e) {
  return static_cast<UiRect*>(ExactComponent<UiRect>(e, false));
}

// Only an enabled group counts; with it disabled, the children go back to their own rectangles.
LayoutGroup* GroupComponent(const Entity& e) {
  return static_cast<LayoutGroup*>(ExactComponent<VerticalLayoutGroup, HorizontalLayoutGroup>(e, true));
}

// Tells a nested canvas from a root one. The search starts at the parent, so an entity's own
// canvas does not count.
bool HasCanvasAbove(const Entity& e) {
  for (Entity* p = e.Parent(); p; p = p->Parent())
    if (ExactComponent<Canvas>(*p, false)) return true;
  return false;
}

void ForEachHandler(Entity& e, const std::function<void(UiPointerHandler&)>& fn) {
  World& world = e.GetWorld();
  // Copied: a handler may add or remove components.
  std::vector<Ref<Component>> list;
  for (auto& c : e.Components())
    if (c->IsAlive() && dynamic_cast<UiPointerHandler*>(c.get())) list.emplace_back(c.get());
  for (auto& ref : list) {
    // Each handle is resolved just before its call, so a component that an earlier handler
    // destroyed or disabled is skipped. A standard exception is logged and the remaining handlers
    // still run.
    Component* c = ref.Get();
    if (!c || !c->IsActiveAndEnabled()) continue;
    try {
      fn(*dynamic_cast<UiPointerHandler*>(c));
    } catch (const std::exception& ex) {
      LogListenerError(world, ex);
    }
  }
}

}  // namespace

Ui::Ui(World& world) : world_(world) {
  world_.System<Input>().Pointers().SetSink([this](const std::vector<PointerEvent>& events) {
    PointerDispatch result;
    const InputDevices& devices = world_.System<Input>().Devices();
    // Without a pointer nothing here needs the rectangles; the layout waits for a frame that does.
    bool idle = pointerless_ && events.empty() && devices.MouseScrollDelta() == 0;
    for (int b = 0; idle && b <= 4; ++b)
      if (devices.GetMouseButtonDown(b)) idle = false;
    if (!idle) result.mousePressHitUi = Dispatch(events);
    if (TextInput* t = FocusedInput()) t->ApplyEdits(devices.TextEdits());
    if (devices.GetKeyDown(KeyCode::Escape)) result.escapeUsed = CloseOpenPickers();
    if (devices.PadNavigation())
      result.padUsed = NavigateByPad(devices);  // lays out when the pad moves or presses
    else if (padFocus_)
      SetPadFocus(nullptr);  // playing: no highlight left on a HUD button
    if (!idle && !devices.MouseCaptured())
      result.mouseOverUi = Raycast(devices.MousePosition(), false) != nullptr;
    return result;
  });
}

Ui::~Ui() {
  // The sink captures `this`, so it must be gone before this object is. FindSystem is used because
  // there may be no Input to find.
  if (Input* input = world_.FindSystem<Input>()) input->Pointers().SetSink(nullptr);
}

// Ignores a canvas already listed. The order of registration also decides which canvas is lower
// when two have the same sortOrder.
void Ui::RegisterCanvas(Canvas& canvas) {
  for (const Ref<Canvas>& c : canvases_)
    if (c.Get() == &canvas) return;
  canvases_.emplace_back(&canvas);
}

bool Ui::TouchControlsVisible() const {
  Input* input = world_.FindSystem<Input>();
  return input && input->TouchControlsOn();
}

// --- layout ---

void Ui::TakeManualMove(Entity& e, float scale) {
  auto it = lastLocal_.find(e.Id());
  // A position is comparable only under the parent it was written for; 0 stands for no parent. A
  // first layout or a new parent therefore counts as no move.
  if (it == lastLocal_.end() || it->second.parentId != (e.Parent() ? e.Parent()->Id() : 0)) return;
  Vector3 local = e.LocalPosition();
  Point2 moved{local.x - it->second.local.x, local.y - it->second.local.y};
  // Differences below 1e-4 are taken as rounding. A real shift of 20 at scale 2 adds 10 canvas
  // units to anchoredPosition.
  if (std::fabs(moved.x) < 1e-4f && std::fabs(moved.y) < 1e-4f) return;
  // Someone set the entity's position: the rectangle follows it.
  if (UiRect* r = RectComponent(e)) r->anchoredPosition += moved / (scale > 0 ? scale : 1);
}

// Sizes a fitContent group along its direction, in canvas units. Three children 40 high with
// spacing 10 and padding 5 above and below give 120 + 20 + 10 = 150.
void Ui::FitContent(Entity& e, float scale) {
  LayoutGroup* g = GroupComponent(e);
  if (!g || !g->fitContent) return;
  UiRect* r = RectComponent(e);
  if (!r) return;
  float total = 0;
  int n = 0;
  for (Entity* c : e.Children()) {
    if (!c->IsAlive() || !c->ActiveSelf()) continue;
    // Nested groups are fitted first, so the sum reads their final size. A child without a UiRect
    // adds no length but still takes a gap.
    FitContent(*c, scale);
    UiRect* cr = RectComponent(*c);
    total += cr ? (g->Vertical() ? cr->sizeDelta.y : cr->sizeDelta.x) : 0;
    ++n;
  }
  if (n > 1) total += g->spacing * static_cast<float>(n - 1);
  if (g->Vertical()) {
    total += g->paddingTop + g->paddingBottom;
    // Written only when the anchors coincide on this axis; with stretched anchors sizeDelta is an
    // addition to the span, not the whole size.
    if (r->anchorMin.y == r->anchorMax.y) r->sizeDelta.y = total;
  } else {
    total += g->paddingLeft + g->paddingRight;
    if (r->anchorMin.x == r->anchorMax.x) r->sizeDelta.x = total;
  }
}

// Turns anchors, pivot and offsets into pixels within `p`. In a 1280-wide parent at x 0 and scale
// 1, anchors and pivot of 0.5 with width 100 give x = 640 - 50 = 590. Anchors 0 to 1 with
// sizeDelta.x -40 give width 1240 at x 20.
ScreenRect Ui::ComputeRect(Entity& e, const ScreenRect& p, float scale, Point2* pivotOut) {
  UiRect* r = RectComponent(e);
  if (!r) {
    *pivotOut = {0.5f, 0.5f};
    return p;
  }
  // Must come before sizeDelta is read below, because it may change it.
  FitContent(e, scale);
  *pivotOut = r->pivot;
  float w = (r->anchorMax.x - r->anchorMin.x) * p.width + r->sizeDelta.x * scale;
  float h = (r->anchorMax.y - r->anchorMin.y) * p.height + r->sizeDelta.y * scale;
  // The anchor point lies between the two anchors at the pivot's fraction. Unclamped, so a pivot
  // outside 0 to 1 extrapolates.
  float ax = Mathf::LerpUnclamped(r->anchorMin.x, r->anchorMax.x, r->pivot.x);
  float ay = Mathf::LerpUnclamped(r->anchorMin.y, r->anchorMax.y, r->pivot.y);
  float px = p.x + ax * p.width + r->anchoredPosition.x * scale;
  float py = p.y + ay * p.height + r->anchoredPosition.y * scale;
  return {px - w * r->pivot.x, py - h * r->pivot.y, w, h};
}

// Writes the rectangle's pivot point as the entity's position, converted into the parent's space.
// The parent must already be placed, or the conversion uses its old position.
void Ui::Place(Entity& e, const ScreenRect& rect, Point2 pivot) {
  Vector3 world{rect.x + rect.width * pivot.x, rect.y + rect.height * pivot.y, 0};
  Vector3 local = e.Parent() ? e.Parent()->InverseTransformPoint(world) : world;
  local.z = 0;
  if ((local - e.LocalPosition()).SqrMagnitude() > 1e-8f) e.SetLocalPosition(local);
  // Remembers the position the entity really has, not the computed one. The write above may have
  // been skipped for a tiny difference, which must not look like a hand move next time.
  Vector3 now = e.LocalPosition();
  lastLocal_[e.Id()] = {{now.x, now.y}, e.Parent() ? e.Parent()->Id() : 0};
}

// An empty `a` means no clipping so far. Rectangles that do not overlap give zero size instead of
// a negative one: spans 0 to 100 and 150 to 200 give x 150, width 0.
static std::optional<ScreenRect> Intersect(const std::optional<ScreenRect>& a, const ScreenRect& b) {
  if (!a) return b;
  float x0 = std::max(a->x, b.x), y0 = std::max(a->y, b.y);
  float x1 = std::min(a->x + a->width, b.x + b.width), y1 = std::min(a->y + a->height, b.y + b.height);
  return ScreenRect{x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

void Ui::LayoutChildren(Entity& parent, const ScreenRect& viewRect, float scale, bool hiddenTouch,
                        const std::optional<ScreenRect>& parentClip) {
  // A scroll view lays its children out against its own rectangle moved up by the scroll, and clips them
  // to where it is.
  auto* scroll = static_cast<ScrollView*>(ExactComponent<ScrollView>(parent, true));
  ScreenRect pr = viewRect;
  std::optional<ScreenRect> clip = parentClip;
  if (scroll) {
    scroll->scrollPosition = std::clamp(scroll->scrollPosition, 0.0f, scroll->overflow_);
    pr.y += scroll->scrollPosition * scale;
    clip = Intersect(parentClip, viewRect);
  }
  float contentBottom = pr.y + pr.height;
  LayoutGroup* group = GroupComponent(parent);
  GridLayoutGroup* grid =
      group ? nullptr : static_cast<GridLayoutGroup*>(ExactComponent<GridLayoutGroup>(parent, true));
  float cursor = 0;
  int cell = 0;
  int columns = 1;
  if (grid) {
    float cw = (grid->cellSize.x + grid->spacing.x) * scale;
    columns = grid->columns > 0
                  ? grid->columns
                  : std::max(1, static_cast<int>(std::floor(
                                    (pr.width - grid->paddingLeft * scale + grid->spacing.x * scale) /
                                    (cw > 0 ? cw : 1))));
  }
  if (group)
    cursor =
        group->Vertical() ? pr.y + pr.height - group->paddingTop * scale : pr.x + group->paddingLeft * scale;

  std::vector<Entity*> children = parent.Children();
  for (Entity* c : children) {
    if (!c->IsAlive() || !c->ActiveSelf()) continue;
    Point2 pivot{0.5f, 0.5f};
    ScreenRect rect;
    if (group || grid) {
      // Children of a layout are placed by it; hand moves are not kept.
      UiRect* cr = RectComponent(*c);
      if (cr) pivot = cr->pivot;
      if (grid) {
        int row = cell / columns, col = cell % columns;
        ++cell;
        float w = grid->cellSize.x * scale, h = grid->cellSize.y * scale;
        rect = {
            pr.x +
                (grid->paddingLeft + static_cast<float>(col) * (grid->cellSize.x + grid->spacing.x)) * scale,
            pr.y + pr.height -
                (grid->paddingTop + static_cast<float>(row) * (grid->cellSize.y + grid->spacing.y)) * scale -
                h,
            w, h};
      } else if (group->Vertical()) {
        if (cr) FitContent(*c, scale);
        float h = cr ? cr->sizeDelta.y * scale : 0;
        float inner = pr.width - (group->paddingLeft + group->paddingRight) * scale;
        float w = group->controlChildSize || !cr ? inner : cr->sizeDelta.x * scale;
        int col = static_cast<int>(group->childAlignment) % 3;
        float x = pr.x + group->paddingLeft * scale + (inner - w) * 0.5f * static_cast<float>(col);
        rect = {x, cursor - h, w, h};
        cursor -= h + group->spacing * scale;
      } else {
        if (cr) FitContent(*c, scale);
        float w = cr ? cr->sizeDelta.x * scale : 0;
        float inner = pr.height - (group->paddingTop + group->paddingBottom) * scale;
        float h = group->controlChildSize || !cr ? inner : cr->sizeDelta.y * scale;
        int row = static_cast<int>(group->childAlignment) / 3;
        float y =
            pr.y + pr.height - group->paddingTop * scale - h - (inner - h) * 0.5f * static_cast<float>(row);
        rect = {cursor, y, w, h};
        cursor += w + group->spacing * scale;
      }
    } else {
      TakeManualMove(*c, scale);
      rect = ComputeRect(*c, ExactComponent<SafeAreaContent>(*c, false) ? SafePart(pr) : pr, scale, &pivot);
    }
    Place(*c, rect, pivot);
    contentBottom = std::min(contentBottom, rect.y);
    bool hidden = hiddenTouch || (!touchVisible_ && ExactComponent<TouchOnly>(*c, false));
    nodeIndex_[c->Id()] = nodes_.size();
    nodes_.push_back({Ref<Entity>(c), rect, scale, hidden, clip});
    LayoutChildren(*c, rect, scale, hidden, clip);
  }
  if (scroll) {
    float bottomPad = group && group->Vertical() ? group->paddingBottom * scale : 0;
    float content = pr.y + pr.height - contentBottom + bottomPad;
    scroll->overflow_ = std::max(0.0f, (content - viewRect.height) / (scale > 0 ? scale : 1));
    // The content shrank below the scroll: show its end from the next layout on.
    scroll->scrollPosition = std::min(scroll->scrollPosition, scroll->overflow_);
  }
}

ScreenRect Ui::SafePart(const ScreenRect& r) const {
  const InputDevices& devices = world_.System<Input>().Devices();
  const ScreenInsets& in = devices.SafeAreaInsets();
  float w = static_cast<float>(devices.ScreenWidth()), h = static_cast<float>(devices.ScreenHeight());
  // Screen rectangles count y up from the bottom edge.
  ScreenRect safe{in.left, in.bottom, w - in.left - in.right, h - in.top - in.bottom};
  std::optional<ScreenRect> part = Intersect(r, safe);
  // Insets that leave nothing (a bad setting) are ignored rather than squeezing the HUD to a point.
  return part && part->width > 0 && part->height > 0 ? *part : r;
}

void Ui::Layout() {
  const InputDevices& devices = world_.System<Input>().Devices();
  float w = static_cast<float>(devices.ScreenWidth()), h = static_cast<float>(devices.ScreenHeight());
  nodes_.clear();
  nodeIndex_.clear();

  touchVisible_ = TouchControlsVisible();
  std::erase_if(canvases_, [](const Ref<Canvas>& c) { return !c; });
  std::vector<Canvas*> canvases;
  for (const Ref<Canvas>& ref : canvases_) {
    Canvas* c = ref.Get();
    if (c->IsActiveAndEnabled() && !HasCanvasAbove(c->GetEntity())) canvases.push_back(c);
  }
  std::stable_sort(canvases.begin(), canvases.end(),
                   [](const Canvas* a, const Canvas* b) { return a->sortOrder < b->sortOrder; });
  // A screen that covers the ones below (a full-screen menu over the main menu) leaves them out: nothing of
  // them shows through or takes a pointer.
  for (size_t i = canvases.size(); i-- > 0;)
    if (canvases[i]->coversBelow) {
      int order = canvases[i]->sortOrder;
      std::erase_if(canvases, [order](const Canvas* c) { return c->sortOrder < order; });
      break;
    }
  std::map<uint64_t, Written> kept;
  for (Canvas* canvas : canvases) {
    Entity& e = canvas->GetEntity();
    ScreenRect screen{0, 0, w, h};
    // The reference resolution fills the safe area, so controls kept out of a cut-out keep their room.
    ScreenRect safe = SafePart(screen);
    float scale = canvas->ScaleFactorFor(safe.width, safe.height);
    Vector3 centre{w * 0.5f, h * 0.5f, 0};
    if ((e.Position() - centre).SqrMagnitude() > 1e-8f) e.SetPosition(centre);
    bool hidden = !touchVisible_ && ExactComponent<TouchOnly>(e, false);
    nodeIndex_[e.Id()] = nodes_.size();
    nodes_.push_back({Ref<Entity>(&e), screen, scale, hidden, std::nullopt});
    LayoutChildren(e, screen, scale, hidden, std::nullopt);
  }
  for (const Node& n : nodes_)
    if (Entity* e = n.entity.Get()) {
      auto it = lastLocal_.find(e->Id());
      if (it != lastLocal_.end()) kept.insert(*it);
    }
  lastLocal_.swap(kept);
}

std::optional<ScreenRect> Ui::RectOf(const Entity& e) const {
  auto it = nodeIndex_.find(e.Id());
  // The id alone is not enough: the node must still refer to this very entity, which a destroyed
  // one does not.
  if (it == nodeIndex_.end() || nodes_[it->second].entity.Get() != &e) return std::nullopt;
  return nodes_[it->second].rect;
}

float Ui::ScaleOf(const Entity& e) const {
  auto it = nodeIndex_.find(e.Id());
  if (it == nodeIndex_.end()) return 1;
  return nodes_[it->second].scale;
}

ScreenRect Ui::PickerListRect(const Picker& picker) const {
  auto it = nodeIndex_.find(picker.GetEntity().Id());
  if (it == nodeIndex_.end()) return {};
  const Node& n = nodes_[it->second];
  float rowH = picker.itemHeight * n.scale;
  float h = rowH * static_cast<float>(picker.options.size());
  // Below the picker when it fits on the screen, else above it.
  float y = n.rect.y - h;
  // With the picker at y 60, 40 high, and three rows of 40, the list would start at -60. On a
  // screen 720 high it goes above instead, from 100 to 220. When neither side fits it stays below.
  if (y < 0 && n.rect.y + n.rect.height + h <=
                   static_cast<float>(world_.FindSystem<Input>()->Devices().ScreenHeight()))
    y = n.rect.y + n.rect.height;
  return {n.rect.x, y, n.rect.width, h};
}

// --- hit testing ---

bool Ui::IsTarget(Entity& e) const {
  if (Image* img = EnabledComponent<Image>(e))
    if (img->raycastTarget) return true;
  if (Text* t = EnabledComponent<Text>(e))
    if (t->raycastTarget) return true;
  for (auto& c : e.Components())
    if (c->IsAlive() && c->Enabled() && dynamic_cast<UiPointerHandler*>(c.get())) return true;
  return false;
}

// A single refusal is enough to reject the element, and Raycast then tries what lies beneath. The
// walk ends at the root canvas, after that canvas's own filters were asked.
bool Ui::PassesFilters(Entity& e, Point2 p) {
  for (Entity* x = &e; x; x = x->Parent()) {
    for (auto& c : x->Components()) {
      if (!c->IsAlive() || !c->Enabled()) continue;
      if (auto* f = dynamic_cast<UiHitTestFilter*>(c.get()))
        if (!f->IsRaycastLocationValid(p, nullptr)) return false;
    }
    if (ExactComponent<Canvas>(*x, false) && !HasCanvasAbove(*x)) break;
  }
  return true;
}

Entity* Ui::Raycast(Point2 p, bool touch) {
  for (size_t i = nodes_.size(); i-- > 0;) {
    const Node& n = nodes_[i];
    Entity* e = n.entity.Get();
    // Checked again here because a handler may have destroyed or deactivated the entity since the
    // layout ran.
    if (!e || !e->ActiveInHierarchy()) continue;
    if (n.hiddenTouch && !touch) continue;
    if (!n.rect.Contains(p) || (n.clip && !n.clip->Contains(p)) || !IsTarget(*e)) continue;
    if (!PassesFilters(*e, p)) continue;
    return e;
  }
  return nullptr;
}

// Finds who receives a hit: the nearest entity, from the hit one up to its root canvas, with an
// enabled handler. A null hit gives nullptr.
Entity* Ui::HandlerFor(Entity* hit) const {
  for (Entity* x = hit; x; x = x->Parent()) {
    for (auto& c : x->Components())
      if (c->IsAlive() && c->Enabled() && dynamic_cast<UiPointerHandler*>(c.get())) return x;
    if (ExactComponent<Canvas>(*x, false) && !HasCanvasAbove(*x)) break;
  }
  return nullptr;
}

// --- menus by game controller ---

Selectable* Ui::PadFocus() const {
  Selectable* s = padFocus_.Get();
  return s && s->IsActiveAndEnabled() && s->GetEntity().ActiveInHierarchy() ? s : nullptr;
}

void Ui::SetPadFocus(Selectable* s) {
  if (Selectable* old = padFocus_.Get()) old->SetPadFocused(false);
  padFocus_ = s ? Ref<Selectable>(s) : Ref<Selectable>();
  if (s) s->SetPadFocused(true);
}

namespace {

ScrollView* ScrollAround(Entity& e) {
  for (Entity* x = e.Parent(); x; x = x->Parent())
    if (auto* v = x->GetComponent<ScrollView>(); v && v->IsActiveAndEnabled()) return v;
  return nullptr;
}

bool IsBelow(const Entity& e, const Entity& ancestor) {
  for (const Entity* x = &e; x; x = x->Parent())
    if (x == &ancestor) return true;
  return false;
}

}  // namespace

std::vector<Selectable*> Ui::PadTargets() {
  std::vector<Selectable*> out;
  for (const Node& n : nodes_) {
    Entity* e = n.entity.Get();
    if (!e || !e->ActiveInHierarchy() || n.hiddenTouch) continue;
    auto* s = e->GetComponent<Selectable>();
    if (!s || !s->IsActiveAndEnabled() || !s->IsInteractable()) continue;
    Point2 c = n.rect.Center();
    if (n.clip) {
      // Scrolled out of sight still counts while the list itself is the top element where it shows.
      ScrollView* view = ScrollAround(*e);
      Entity* top = Raycast(n.clip->Center(), false);
      if (!view || !top || !IsBelow(*top, view->GetEntity())) continue;
    } else if (HandlerFor(Raycast(c, false)) != e) {
      continue;
    }
    out.push_back(s);
  }
  return out;
}

void Ui::ScrollIntoView(Selectable& s) {
  ScrollView* view = ScrollAround(s.GetEntity());
  if (!view) return;
  auto rect = RectOf(s.GetEntity());
  auto viewRect = RectOf(view->GetEntity());
  if (!rect || !viewRect) return;
  float scale = ScaleOf(view->GetEntity());
  if (scale <= 0) scale = 1;
  float top = rect->y + rect->height, viewTop = viewRect->y + viewRect->height;
  if (top > viewTop)
    view->ScrollBy(-(top - viewTop) / scale);
  else if (rect->y < viewRect->y)
    view->ScrollBy((viewRect->y - rect->y) / scale);
  Layout();
}

void Ui::PadClick(Entity& e) {
  PointerEventData data;
  data.pointerId = -2;
  if (auto r = RectOf(e)) data.position = data.pressPosition = r->Center();
  data.pressEntity = Ref<Entity>(&e);
  data.hitEntity = Ref<Entity>(&e);
  ForEachHandler(e, [&](UiPointerHandler& h) { h.OnPointerClick(data); });
}

bool Ui::NavigateByPad(const InputDevices& d) {
  if (padNavigationPaused_) return false;
  auto pressed = [&](KeyCode a, KeyCode b) { return d.GetKeyDown(a) || d.GetKeyDown(b); };
  int dx = 0, dy = 0;
  if (pressed(KeyCode::PadDpadUp, KeyCode::PadLeftStickUp)) dy = 1;
  if (pressed(KeyCode::PadDpadDown, KeyCode::PadLeftStickDown)) dy = -1;
  if (pressed(KeyCode::PadDpadLeft, KeyCode::PadLeftStickLeft)) dx = -1;
  if (pressed(KeyCode::PadDpadRight, KeyCode::PadLeftStickRight)) dx = 1;
  bool press = d.GetKeyDown(KeyCode::PadA), back = d.GetKeyDown(KeyCode::PadB);
  if (!dx && !dy && !press && !back) return false;
  Layout();

  // Moving on (or B) ends typing into a field the pad's A started.
  if ((dx || dy || back) && FocusedInput()) SetFocus(nullptr);
  Selectable* cur = PadFocus();
  if (auto* picker = dynamic_cast<Picker*>(cur); picker && picker->IsOpen()) {
    if (dy) picker->SetValue(picker->Value() - dy);  // up: the option above
    if (press || back) picker->Close();
    return true;
  }
  if (back) {
    if (CloseOpenPickers()) return true;
    std::vector<Selectable*> targets = PadTargets();
    for (size_t i = targets.size(); i-- > 0;) {
      const std::string& name = targets[i]->GetEntity().Name();
      if (name == "CloseButton" || name == "BackButton") {
        PadClick(targets[i]->GetEntity());
        return true;
      }
    }
    return true;
  }
  std::vector<Selectable*> targets = PadTargets();
  if (cur && std::find(targets.begin(), targets.end(), cur) == targets.end()) cur = nullptr;
  if (!cur) {
    // The first press shows where the highlight is: the top left one of the screen's main widgets (at least
    // half as large as the largest, so the respawn button rather than the corner's small "Leave").
    float largest = 0;
    for (Selectable* s : targets)
      if (auto r = RectOf(s->GetEntity())) largest = std::max(largest, r->width * r->height);
    Selectable* best = nullptr;
    float bestCorner = 0;
    for (Selectable* s : targets) {
      auto r = RectOf(s->GetEntity());
      if (!r || r->width * r->height < largest * 0.5f) continue;
      float corner = (r->y + r->height) * 4 - r->x;
      if (!best || corner > bestCorner) {
        best = s;
        bestCorner = corner;
      }
    }
    SetPadFocus(best);
    if (best) ScrollIntoView(*best);
    return true;
  }
  if (dx || dy) {
    auto from = RectOf(cur->GetEntity());
    Selectable* best = nullptr;
    float bestScore = 0;
    for (Selectable* s : targets) {
      if (s == cur || !from) continue;
      auto r = RectOf(s->GetEntity());
      if (!r) continue;
      Point2 v = r->Center() - from->Center();
      float along = v.x * static_cast<float>(dx) + v.y * static_cast<float>(dy);
      float across = std::fabs(v.x * static_cast<float>(dy) - v.y * static_cast<float>(dx));
      if (along <= 1) continue;
      // Straight ahead beats nearer but off to the side.
      float score = along + across * 2;
      if (!best || score < bestScore) {
        best = s;
        bestScore = score;
      }
    }
    if (best) {
      SetPadFocus(best);
      ScrollIntoView(*best);
    }
  }
  if (press) PadClick(cur->GetEntity());
  return true;
}

// --- focus ---

TextInput* Ui::FocusedInput() const {
  auto* t = dynamic_cast<TextInput*>(focused_.Get());
  // A disabled field is reported as none although `focused_` may still refer to it; SetFocus
  // therefore reads `focused_` directly.
  return t && t->IsActiveAndEnabled() ? t : nullptr;
}

void Ui::SetFocus(TextInput* input) {
  TextInput* previous = dynamic_cast<TextInput*>(focused_.Get());
  if (previous == input) return;
  // Changed before either field is told, so a nested SetFocus call for the same field returns at
  // once.
  focused_ = input ? Ref<Component>(input) : Ref<Component>();
  if (previous) previous->Unfocus();
  world_.System<Input>().Devices().SetTextInputWanted(input != nullptr);
  if (input) input->Focus();
}

// --- pointer routing ---

PointerEventData Ui::MakeData(const PointerEvent& ev, const PointerState& st, Entity* hit) const {
  PointerEventData d;
  d.pointerId = ev.pointerId;
  d.position = ev.position;
  d.delta = ev.delta;
  d.pressPosition = st.pressPosition;
  d.touch = ev.touch;
  d.pressEntity = st.press;
  d.hitEntity = hit;
  return d;
}

bool Ui::CloseOpenPickers() {
  bool closed = false;
  for (Picker* p : world_.FindObjectsOfType<Picker>())
    if (p->IsOpen()) {
      p->Close();
      closed = true;
    }
  return closed;
}

// Returns true whenever a list is open, so the press never reaches the widgets below, whether it
// landed on a row or outside.
bool Ui::RoutePickerLists(const PointerEvent& ev, PointerState& st) {
  std::vector<Picker*> open;
  for (Picker* p : world_.FindObjectsOfType<Picker>())
    if (p->IsOpen() && p->IsActiveAndEnabled() && nodeIndex_.contains(p->GetEntity().Id())) open.push_back(p);
  if (open.empty()) return false;
  for (Picker* p : open) {
    ScreenRect list = PickerListRect(*p);
    if (list.Contains(ev.position) && !p->options.empty()) {
      float rowH = list.height / static_cast<float>(p->options.size());
      // Rows count from the top. For a list from y 100 to 220 with rows of 40, a press at 190
      // gives 30 / 40, row 0. A press exactly on the bottom edge gives 3, which the clamp turns
      // into the last row, 2.
      int row = static_cast<int>((list.y + list.height - ev.position.y) / rowH);
      st.listPicker = p;
      st.listRow = std::clamp(row, 0, static_cast<int>(p->options.size()) - 1);
      st.down = true;
      st.pressPosition = ev.position;
      return true;
    }
  }
  // A press outside every open list closes them and goes nowhere else.
  for (Picker* p : open) p->Close();
  // The pointer counts as down with nothing pressed, so its later up reaches no handler.
  st.down = true;
  st.press.Reset();
  st.listPicker.Reset();
  st.pressPosition = ev.position;
  return true;
}

bool Ui::RouteDown(const PointerEvent& ev, PointerState& st) {
  if (st.down) RouteUp(ev, st);  // a down without its up (capture switched meanwhile): finish the old press
  // Asked before the raycast because an open list lies over all elements and has no node of its
  // own.
  if (RoutePickerLists(ev, st)) return true;
  Entity* hit = Raycast(ev.position, ev.touch);
  Entity* handler = HandlerFor(hit);
  // Pressing anything but the field itself ends editing, including a press on empty space.
  if (TextInput* t = FocusedInput())
    if (!handler || handler != &t->GetEntity()) t->Unfocus();
  st.down = true;
  // Set before the event data is built, since MakeData copies it into pressEntity.
  st.press = handler;
  st.listPicker.Reset();
  st.pressPosition = ev.position;
  st.scroll = ScrollViewAt(ev.position, ev.touch);
  st.scrolling = false;
  // A finger has no hover before it touches, so its enter event is sent here, ahead of the down.
  if (ev.touch) UpdateHover(ev, st, handler);
  if (handler) {
    PointerEventData d = MakeData(ev, st, hit);
    ForEachHandler(*handler, [&](UiPointerHandler& h) { h.OnPointerDown(d); });
  }
  // An element without a handler still counts as hit, so a plain image blocks the press from what
  // is behind the UI.
  return hit != nullptr;
}

void Ui::RouteMove(const PointerEvent& ev, PointerState& st) {
  if (!ev.touch) {
    Entity* hit = Raycast(ev.position, false);
    UpdateHover(ev, st, HandlerFor(hit));
  }
  if (!st.down) return;
  // A view whose content fits does not take the drag; the pressed widget gets it.
  if (ScrollView* view = st.scroll.Get(); view && view->Overflow() > 0) {
    // A drag further than a finger's wobble scrolls the view; the button it started on lets go unclicked.
    constexpr float kScrollSlopPixels = 12;
    // Measured from the press point, so many small moves add up. Once scrolling starts, it lasts
    // until the release.
    if (!st.scrolling && std::fabs(ev.position.y - st.pressPosition.y) > kScrollSlopPixels) {
      st.scrolling = true;
      if (Entity* press = st.press.Get()) {
        PointerEventData d = MakeData(ev, st, nullptr);
        // The up is sent while `press` is still set; clearing it afterwards keeps RouteUp from
        // sending a second up or a click.
        ForEachHandler(*press, [&](UiPointerHandler& h) { h.OnPointerUp(d); });
      }
      st.press.Reset();
    }
    if (st.scrolling) {
      float scale = ScaleOf(view->GetEntity());
      // Pixels become canvas units, so the content keeps up with the pointer: 30 pixels at scale
      // 1.5 scroll 20 units.
      view->ScrollBy(ev.delta.y / (scale > 0 ? scale : 1));
      return;
    }
  }
  // Drags keep going to the widget that was pressed, even after the pointer has left it.
  if (Entity* press = st.press.Get()) {
    PointerEventData d = MakeData(ev, st, Raycast(ev.position, ev.touch));
    ForEachHandler(*press, [&](UiPointerHandler& h) { h.OnDrag(d); });
  }
}

void Ui::RouteUp(const PointerEvent& ev, PointerState& st) {
  // An up without a down is dropped, for example after RouteDown has already finished that press.
  if (!st.down) return;
  st.down = false;
  if (Picker* p = st.listPicker.Get()) {
    ScreenRect list = PickerListRect(*p);
    int row = -1;
    if (list.Contains(ev.position) && !p->options.empty()) {
      float rowH = list.height / static_cast<float>(p->options.size());
      row = static_cast<int>((list.y + list.height - ev.position.y) / rowH);
    }
    st.listPicker.Reset();
    // Selects only when press and release fall on the same row. A release elsewhere leaves the
    // list open.
    if (row == st.listRow && row >= 0) {
      // Closed first, so whatever reacts to the new value finds the list already shut.
      p->Close();
      p->SetValue(row);
    }
    return;
  }
  st.scroll.Reset();
  st.scrolling = false;
  Entity* hit = Raycast(ev.position, ev.touch);
  Entity* handler = HandlerFor(hit);
  if (Entity* press = st.press.Get()) {
    PointerEventData d = MakeData(ev, st, hit);
    ForEachHandler(*press, [&](UiPointerHandler& h) { h.OnPointerUp(d); });
    // A click needs the release to lead to the same handler as the press. The up handler may have
    // destroyed the entity, so that is asked again.
    if (handler == press && press->IsAlive())
      ForEachHandler(*press, [&](UiPointerHandler& h) { h.OnPointerClick(d); });
  }
  st.press.Reset();
  if (ev.touch) UpdateHover(ev, st, nullptr);
}

// Compares handler entities, so moving between children of one widget sends nothing. The new hover
// is stored before the exit and enter calls, and hitEntity names the handler, not the element
// under the pointer.
void Ui::UpdateHover(const PointerEvent& ev, PointerState& st, Entity* handler) {
  Entity* old = st.hover.Get();
  if (old == handler) return;
  PointerEventData d = MakeData(ev, st, handler);
  st.hover = handler;
  if (old) ForEachHandler(*old, [&](UiPointerHandler& h) { h.OnPointerExit(d); });
  if (handler) ForEachHandler(*handler, [&](UiPointerHandler& h) { h.OnPointerEnter(d); });
}

// Unlike Raycast this ignores whether an element takes hits, so the space between buttons scrolls
// too. If nothing around an element is a scroll view, the search goes on with the element beneath.
ScrollView* Ui::ScrollViewAt(Point2 p, bool touch) const {
  for (size_t i = nodes_.size(); i-- > 0;) {
    const Node& n = nodes_[i];
    Entity* e = n.entity.Get();
    if (!e || !e->ActiveInHierarchy() || (n.hiddenTouch && !touch)) continue;
    if (!n.rect.Contains(p) || (n.clip && !n.clip->Contains(p))) continue;
    // The innermost view around the topmost element under the point.
    for (Entity* x = e; x; x = x->Parent())
      if (auto* view = static_cast<ScrollView*>(ExactComponent<ScrollView>(*x, true))) {
        // A child can reach beyond its view, so the point must lie inside the view's own rectangle
        // as well.
        std::optional<ScreenRect> r = RectOf(*x);
        if (r && r->Contains(p)) return view;
      }
  }
  return nullptr;
}

void Ui::RouteWheel() {
  const InputDevices& devices = world_.System<Input>().Devices();
  float steps = devices.MouseScrollDelta();
  if (steps == 0) return;
  // Turning the wheel away from the user shows what is above.
  if (ScrollView* view = ScrollViewAt(devices.MousePosition(), false))
    view->ScrollBy(-steps * view->wheelStep);
}

bool Ui::Dispatch(const std::vector<PointerEvent>& events) {
  // One layout serves the whole batch. Size changes or scrolling caused by the wheel or a handler
  // show in the rectangles from the next layout on.
  Layout();
  RouteWheel();
  bool mouseHit = false;
  for (const PointerEvent& ev : events) {
    PointerState& st = pointers_[ev.pointerId];
    switch (ev.phase) {
      case PointerPhase::Down:
        // Only mouse presses are reported; touches and releases do not affect the result.
        if (RouteDown(ev, st) && !ev.touch) mouseHit = true;
        break;
      case PointerPhase::Move:
        RouteMove(ev, st);
        break;
      case PointerPhase::Up:
        RouteUp(ev, st);
        if (ev.touch) pointers_.erase(ev.pointerId);  // the finger's index is free for the next one
        break;
    }
  }
  return mouseHit;
}

// Presses are forgotten without sending up or exit events. Canvases stay listed, and the next
// layout drops the destroyed ones.
void Ui::SceneUnloading() {
  pointers_.clear();
  lastLocal_.clear();
  // Editing ends before the reference is cleared, because FocusedInput finds the field through it.
  if (TextInput* t = FocusedInput()) t->Unfocus();
  focused_.Reset();
  world_.System<Input>().Devices().SetTextInputWanted(false);
}

}  // namespace fray
