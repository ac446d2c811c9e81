#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/component.h"
#include "platform/core/entity.h"
#include "platform/core/reflection.h"
#include "platform/core/world_system.h"
#include "platform/input/input.h"
#include "platform/math/color.h"
#include "platform/ui/ui_event.h"

// Retained UI: widgets are components on the entities of a screen canvas. Every UI entity's position is its
// pivot on the screen in pixels (x right, y up from the bottom-left corner, z 0), written by the layout each
// frame; moving a UI entity by hand moves its rectangle. Sizes and offsets are in canvas units (the
// reference resolution), scaled with the screen.

namespace fray {

class Text;
class Image;
class Canvas;
class Picker;

/// An axis-aligned rectangle on the screen in pixels: (x, y) is the bottom-left corner, y up.
struct ScreenRect {
  float x = 0, y = 0, width = 0, height = 0;
  /// True if `p` lies inside (edges included).
  bool Contains(Point2 p) const { return p.x >= x && p.x <= x + width && p.y >= y && p.y <= y + height; }
  Point2 Center() const { return {x + width * 0.5f, y + height * 0.5f}; }
  bool operator==(const ScreenRect&) const = default;
};

/// Where text sits in its rectangle.
enum class TextAnchor {
  UpperLeft,
  UpperCenter,
  UpperRight,
  MiddleLeft,
  MiddleCenter,
  MiddleRight,
  LowerLeft,
  LowerCenter,
  LowerRight
};
FRAY_ENUM_NAMES(TextAnchor, "UpperLeft", "UpperCenter", "UpperRight", "MiddleLeft", "MiddleCenter",
                "MiddleRight", "LowerLeft", "LowerCenter", "LowerRight")

/// Root of a UI tree: covers the screen and scales its contents so that the reference resolution fills the
/// screen's safe area (the whole screen where no cut-out takes part of it).
class Canvas : public Component {
 public:
  float referenceWidth = 1280;
  float referenceHeight = 720;
  /// 0 scales with the screen width, 1 with the height, in between a logarithmic blend.
  float match = 0.5f;
  /// Canvases draw and take pointers in increasing order; a higher one is on top.
  int sortOrder = 0;
  /// While active, canvases of a lower sort order are neither drawn nor take pointers (a full screen).
  bool coversBelow = false;

  /// Pixels per canvas unit for a screen size.
  float ScaleFactorFor(float screenWidth, float screenHeight) const;
  void Fields(FieldVisitor& v) override;
  /// Makes sure the world's UI system exists, so that pointers reach the widgets.
  void Awake() override;
  /// Tells the UI system about this canvas.
  void OnEnable() override;
};

/// The rectangle of a UI entity relative to its parent's: anchors (fractions of the parent), a pivot
/// (fraction of its own size), the pivot's offset from the anchor point and the size beyond the anchors.
/// A UI entity without a UiRect fills its parent.
class UiRect : public Component {
 public:
  Point2 anchorMin{0.5f, 0.5f};
  Point2 anchorMax{0.5f, 0.5f};
  Point2 pivot{0.5f, 0.5f};
  /// Pivot offset from the anchors' reference point, canvas units.
  Point2 anchoredPosition;
  /// Size added to the anchors' span, canvas units (the whole size when both anchors are equal).
  Point2 sizeDelta{100, 100};

  /// Corner offsets from the anchors (lower-left and upper-right), canvas units.
  Point2 OffsetMin() const;
  Point2 OffsetMax() const;
  /// Moves one corner, keeping the other where it is.
  void SetOffsetMin(Point2 v);
  void SetOffsetMax(Point2 v);
  /// Anchors both corners to the parent's corners with the given insets (a stretched panel).
  void Stretch(Point2 insetMin = {}, Point2 insetMax = {});
  void Fields(FieldVisitor& v) override;
};

/// A marker: this entity and its descendants are drawn only while touch controls are on. They stay active
/// and keep taking finger pointers either way (the mouse passes through them while they are hidden).
class TouchOnly : public Component {};

/// A marker: this entity is laid out against the part of its parent's rectangle inside the screen's safe
/// area (`InputDevices::SafeAreaInsets`), so a control anchored to an edge never sits under a display
/// cut-out. Full-screen backdrops and the crosshair go without it: they belong to the whole screen.
class SafeAreaContent : public Component {};

/// Data of one pointer event as widgets receive it, in screen pixels.
struct PointerEventData {
  int pointerId = -1;
  Point2 position;
  /// Movement since this pointer's previous event.
  Point2 delta;
  /// Where the pointer went down.
  Point2 pressPosition;
  bool touch = false;
  /// The widget the pointer hit when it went down, and the one under it now.
  Ref<Entity> pressEntity;
  Ref<Entity> hitEntity;
};

/// Mix into a component to receive the pointer events of the UI element on its entity or of any of its
/// descendants (a hit bubbles up to the nearest entity with a handler; every event of that press goes there).
class UiPointerHandler {
 public:
  virtual ~UiPointerHandler() = default;
  virtual void OnPointerDown(const PointerEventData&) {}
  /// The pointer moved while down; `delta` is the movement since its previous event.
  virtual void OnDrag(const PointerEventData&) {}
  virtual void OnPointerUp(const PointerEventData&) {}
  /// Down and up on the same element.
  virtual void OnPointerClick(const PointerEventData&) {}
  /// The mouse came over the element (a finger: went down on it).
  virtual void OnPointerEnter(const PointerEventData&) {}
  virtual void OnPointerExit(const PointerEventData&) {}
};

/// Mix into a component to filter pointer hits on its entity and the entity's descendants: a hit counts
/// only while every filter on the element and its ancestors accepts it.
class UiHitTestFilter {
 public:
  virtual ~UiHitTestFilter() = default;
  /// True if a pointer at `screenPoint` may hit the element; `eventCamera` is nullptr for a screen canvas.
  virtual bool IsRaycastLocationValid(Point2 screenPoint, Entity* eventCamera) = 0;
};

/// A coloured rectangle or a sprite (a picture file under content/, by resource path).
class Image : public Component {
 public:
  Color color = Color::White();
  ResourceRef sprite;
  /// Keeps the sprite's proportions inside the rectangle.
  bool preserveAspect = false;
  /// Takes pointer hits (true for images; an invisible image with alpha 0 still does).
  bool raycastTarget = true;
  /// Corner rounding, canvas units.
  float rounding = 0;
  void Fields(FieldVisitor& v) override;
};

/// A background panel: an image with a translucent dark default colour.
class Panel : public Image {
 public:
  Panel() { color = Color(0, 0, 0, 0.55f); }
};

/// A text label. Markup: <color=NAME>…</color> (red, green, blue, white, black, yellow, orange, cyan, aqua,
/// magenta, fuchsia, grey, gray, lime, maroon, navy, olive, purple, silver, teal, brown, darkblue,
/// lightblue), <color=#RRGGBB> or <color=#RRGGBBAA>, <b>, <i> and <size=N> (sizes are read, bold and italics
/// drawn plain); <noparse>…</noparse> is shown as it stands. A tag that does not parse is shown as text.
class Text : public Component {
 public:
  std::string text;
  Color color = Color::White();
  /// Glyph height, canvas units.
  float fontSize = 24;
  TextAnchor alignment = TextAnchor::UpperLeft;
  /// Breaks lines at the rectangle's width.
  bool wrap = true;
  bool richText = true;
  /// Draws a dark one-pixel shadow under the glyphs (labels over the 3D view).
  bool shadow = false;
  /// Labels do not take pointer hits unless set.
  bool raycastTarget = false;
  void Fields(FieldVisitor& v) override;
};

/// One coloured run of a label after markup.
struct TextRun {
  std::string text;
  Color color;
  /// Glyph height from <size=N>, or 0 for the label's own size.
  float size = 0;
  bool operator==(const TextRun&) const = default;
};
/// Splits `text` into runs by its colour and size markup; text outside tags gets `baseColor`.
std::vector<TextRun> ParseRichText(std::string_view text, Color baseColor);
/// The colour of a markup colour value ("red", "#FF8800", "#FF880080"), or nullopt.
std::optional<Color> ParseMarkupColor(std::string_view value);
/// `text` without its markup.
std::string StripRichText(std::string_view text);
/// `text` made to show as it stands inside markup: every '<' goes into a literal, so no tag of it applies.
std::string EscapeRichText(std::string_view text);

/// Colours a widget tints its image with per state.
struct ColorBlock {
  Color normalColor = Color::White();
  Color highlightedColor{0.96f, 0.96f, 0.96f, 1};
  Color pressedColor{0.78f, 0.78f, 0.78f, 1};
  Color disabledColor{0.78f, 0.78f, 0.78f, 0.5f};
  void Fields(FieldVisitor& v);
};

/// Something a pointer can press: tracks hover and held state and tints the image on its entity.
class Selectable : public Component, public UiPointerHandler {
 public:
  /// False: drawn in the disabled colour and ignores pointers (still blocks what lies beneath).
  bool interactable = true;
  ColorBlock colors;

  /// Reads and sets `interactable` (the respawn button's delay uses it).
  bool IsInteractable() const { return interactable; }
  void SetInteractable(bool v) { interactable = v; }
  /// True while a pointer that went down on it is held.
  bool IsHeld() const { return heldCount_ > 0; }
  /// True while the mouse is over it.
  bool IsHovered() const { return hovered_; }
  /// True while a game controller's menu navigation rests on it (the UI sets it; it draws highlighted).
  bool IsPadFocused() const { return padFocused_; }
  void SetPadFocused(bool on) { padFocused_ = on; }
  /// The tint for its current state.
  Color CurrentTint() const;

  void OnPointerDown(const PointerEventData& e) override;
  void OnPointerUp(const PointerEventData& e) override;
  void OnPointerEnter(const PointerEventData& e) override;
  void OnPointerExit(const PointerEventData& e) override;
  void OnDisable() override;
  void Fields(FieldVisitor& v) override;

 private:
  int heldCount_ = 0;
  bool hovered_ = false;
  bool padFocused_ = false;
};

/// A push button: `onClick` runs when a pointer goes down and up on it while it is interactable.
class Button : public Selectable {
 public:
  UiEvent<> onClick;
  void OnPointerClick(const PointerEventData& e) override;
  void Fields(FieldVisitor& v) override;
};

/// An on/off switch: a click flips it and runs `onValueChanged` with the new value.
class Toggle : public Selectable {
 public:
  bool isOn = false;
  /// Shown while on (a check mark); optional.
  Ref<Entity> graphic;
  UiEvent<bool> onValueChanged;

  /// The current value.
  bool IsOn() const { return isOn; }
  /// Sets the value; the event runs when it changed.
  void SetIsOn(bool value);
  /// Sets the value without running the event.
  void SetIsOnWithoutNotify(bool value);
  void OnPointerClick(const PointerEventData& e) override;
  void LateUpdate() override;
  void Fields(FieldVisitor& v) override;
};

/// A picker of one text option from a list: a click opens the list over everything, a click on an option
/// selects it and runs `onValueChanged` with its index when the selection changed.
class Picker : public Selectable {
 public:
  std::vector<std::string> options;
  /// Index of the selected option; 0 while there are none.
  int value = 0;
  float fontSize = 24;
  Color textColor = Color::Black();
  /// Height of one option row of the open list, canvas units.
  float itemHeight = 40;
  UiEvent<int> onValueChanged;

  /// Appends options at the end; the selection stays.
  void AddOptions(const std::vector<std::string>& more);
  void AddOption(const std::string& option) { AddOptions({option}); }
  /// Removes every option; the selection becomes 0.
  void ClearOptions();
  /// Number of options and the selected index.
  int OptionCount() const { return static_cast<int>(options.size()); }
  int Value() const { return value; }
  /// Selects an index (clamped into the options); the event runs when the selection changed.
  void SetValue(int index);
  /// Selects an index (clamped) without running the event.
  void SetValueWithoutNotify(int index);
  /// Text of the selected option, or "" when there are none.
  std::string SelectedText() const;
  /// Index of the first option with exactly this text, or -1.
  int IndexOf(std::string_view text) const;
  /// True while the list of options is shown; Open and Close show and hide it.
  bool IsOpen() const { return open_; }
  void Open();
  void Close() { open_ = false; }
  void OnPointerClick(const PointerEventData& e) override;
  void OnDisable() override;
  void Fields(FieldVisitor& v) override;

 private:
  bool open_ = false;
};

/// A one-line text field: a click focuses it (and asks for the on-screen keyboard), typing edits at the
/// cursor, Enter submits, a click elsewhere or Escape ends editing.
class TextInput : public Selectable {
 public:
  std::string text;
  std::string placeholder;
  /// Maximum characters (code points), 0 for none.
  int characterLimit = 0;
  float fontSize = 24;
  Color textColor = Color::Black();
  Color placeholderColor{0.45f, 0.45f, 0.45f, 1};
  /// Every change of the text.
  UiEvent<std::string> onValueChanged;
  /// Enter pressed: the text is handed over and editing ends.
  UiEvent<std::string> onSubmit;
  /// Editing ended (Enter, a click elsewhere, Escape).
  UiEvent<std::string> onEndEdit;

  /// The current text.
  const std::string& Text() const { return text; }
  /// Replaces the text (the cursor goes to its end); onValueChanged runs when it changed.
  void SetText(const std::string& value);
  /// Replaces the text without running onValueChanged.
  void SetTextWithoutNotify(const std::string& value);
  /// True while it is being edited.
  bool IsFocused() const { return focused_; }
  /// Starts editing with the cursor at the end.
  void Focus();
  /// Ends editing; onEndEdit runs if it was editing.
  void Unfocus();
  /// Cursor position in bytes of `text` (always on a character boundary).
  size_t CaretPosition() const { return caret_; }
  /// Moves the cursor (clamped to the text, back onto a character boundary).
  void SetCaretPosition(size_t bytes);
  /// Applies one frame of typing: typed text, then editing keys (Backspace, Delete, arrows, Home, End,
  /// Enter, Escape). The UI calls it for the focused field.
  void ApplyTyping(const std::string& typed, const std::vector<KeyCode>& keys);
  /// Applies one frame of typing in the order it arrived: text, editing keys, and Ctrl+A, which selects
  /// the whole text (the next typing or Backspace replaces it; a cursor key ends the selection).
  void ApplyEdits(const std::vector<TextEdit>& edits);
  /// True while the whole text is selected (Ctrl+A).
  bool AllSelected() const { return allSelected_; }

  void OnPointerClick(const PointerEventData& e) override;
  void OnDisable() override;
  void Fields(FieldVisitor& v) override;

 private:
  void Insert(std::string_view s);
  /// One editing key; true when it ends editing (`submit` says whether by Enter).
  bool ApplyKey(KeyCode k, bool control, bool& submit);
  /// Drops the selected text, if any, before an edit that replaces it.
  void DeleteSelection();
  bool focused_ = false;
  bool allSelected_ = false;
  size_t caret_ = 0;
};

/// Places the active children one below the other (or side by side), top-down from its upper edge.
class LayoutGroup : public Component {
 public:
  float paddingLeft = 0, paddingRight = 0, paddingTop = 0, paddingBottom = 0;
  float spacing = 0;
  /// Stretch each child across the group (width for vertical, height for horizontal); else keep its size.
  bool controlChildSize = true;
  /// Grow or shrink the group along its direction to fit the children.
  bool fitContent = false;
  /// Where children that do not fill the cross direction sit: UpperLeft, UpperCenter, UpperRight…
  TextAnchor childAlignment = TextAnchor::UpperLeft;
  virtual bool Vertical() const = 0;
  void Fields(FieldVisitor& v) override;
};
class VerticalLayoutGroup : public LayoutGroup {
 public:
  bool Vertical() const override { return true; }
};
class HorizontalLayoutGroup : public LayoutGroup {
 public:
  bool Vertical() const override { return false; }
};

/// Places the active children in a grid of equal cells, row by row from the top-left corner.
class GridLayoutGroup : public Component {
 public:
  Point2 cellSize{100, 100};
  Point2 spacing;
  float paddingLeft = 0, paddingTop = 0;
  /// Cells per row; 0 fits as many as the width allows.
  int columns = 0;
  void Fields(FieldVisitor& v) override;
};

/// Scrolls its element's children up and down inside its rectangle, which clips them: the mouse wheel over
/// it, or a pointer dragged inside it (a drag that starts on a button scrolls instead of clicking it).
class ScrollView : public Component {
 public:
  /// Canvas units per wheel step.
  float wheelStep = 60;
  /// How far the content is scrolled down from its top, canvas units; the layout keeps it within the
  /// content.
  float scrollPosition = 0;
  /// How much taller the content was than the view at the latest layout, canvas units (0: it fits).
  float Overflow() const { return overflow_; }
  /// Scrolls by `units` canvas units (positive: further down the content), within the content.
  void ScrollBy(float units);
  void Fields(FieldVisitor& v) override;

 private:
  friend class Ui;
  float overflow_ = 0;
};

/// A desktop key for an on-screen button: clicks the Button (or flips the Toggle) on its entity on the frame
/// the named virtual button goes down, while it is shown and interactable and no text field is being typed
/// into. A button shown during a frame waits for the next press, so that one press of a key shared by two
/// buttons (get in, then get out) never clicks the one that the first click brought up.
class ButtonShortcut : public Component {
 public:
  /// Virtual button of content/input.json; empty or unknown: no shortcut.
  std::string buttonName;
  /// Notes the frame the button was shown.
  void OnEnable() override;
  void Update() override;
  void Fields(FieldVisitor& v) override;

 private:
  int64_t shownFrame_ = -1;
};

/// Binds pointer events of its element to content calls (a touch area that reports enter and leave).
class PointerEvents : public Component, public UiPointerHandler {
 public:
  UiEvent<> onPointerDown, onPointerUp, onPointerEnter, onPointerExit, onPointerClick;
  void OnPointerDown(const PointerEventData&) override { onPointerDown.Invoke(GetWorld()); }
  void OnPointerUp(const PointerEventData&) override { onPointerUp.Invoke(GetWorld()); }
  void OnPointerEnter(const PointerEventData&) override { onPointerEnter.Invoke(GetWorld()); }
  void OnPointerExit(const PointerEventData&) override { onPointerExit.Invoke(GetWorld()); }
  void OnPointerClick(const PointerEventData&) override { onPointerClick.Invoke(GetWorld()); }
  void Fields(FieldVisitor& v) override;
};

/// An on-screen control that holds a virtual button (and optionally an axis value) while a finger or the
/// mouse is on it: the touch "Jump", "Fire" or "Sit" key. It registers its names when enabled.
class TouchButton : public Component, public UiPointerHandler {
 public:
  /// Virtual button to hold; empty for none.
  std::string buttonName;
  /// Virtual axis to set to `axisValue` while held (0 when released); empty for none.
  std::string axisName;
  float axisValue = 1;

  /// True while a pointer holds it.
  bool IsHeld() const { return held_ > 0; }
  void OnEnable() override;
  void OnDisable() override;
  void OnPointerDown(const PointerEventData&) override;
  void OnPointerUp(const PointerEventData&) override;
  void Fields(FieldVisitor& v) override;

 private:
  std::shared_ptr<VirtualButton> button_;
  std::shared_ptr<VirtualAxis> axis_;
  int held_ = 0;
};

/// The UI of one world: layout, pointer routing, typing, and the frame's draw lists. Created with
/// `world.System<Ui>()`; it hooks itself into Input's sampling (frame step 3).
class Ui : public WorldSystem {
 public:
  /// Installs itself as the pointer sink of the world's Input.
  explicit Ui(World& world);
  ~Ui() override;

  /// Computes every rectangle now (done before pointers are routed and before drawing).
  void Layout();
  /// The rectangle of a UI entity after the latest layout, or nullopt if it is not under an active canvas.
  std::optional<ScreenRect> RectOf(const Entity& e) const;
  /// Pixels per canvas unit of the canvas above `e` (1 if none).
  float ScaleOf(const Entity& e) const;
  /// The topmost UI element under `p` that takes pointer hits (open picker lists first), or nullptr.
  /// `touch` says whether a finger asks (hidden touch-only elements still take fingers).
  Entity* Raycast(Point2 p, bool touch);
  /// The text field being edited, or nullptr.
  TextInput* FocusedInput() const;
  /// Makes `input` the edited field (nullptr: none); the previous one ends editing.
  void SetFocus(TextInput* input);
  /// Lays out and routes pointer events now (Input does this during sampling); true if a mouse press hit a
  /// widget.
  bool Dispatch(const std::vector<PointerEvent>& events);
  /// True when touch-only elements are drawn.
  bool TouchControlsVisible() const;
  /// Closes every open picker list (Escape does); true if one was open.
  bool CloseOpenPickers();
  /// Lays out `canvas` from now on while it is active and enabled (its OnEnable calls this).
  void RegisterCanvas(Canvas& canvas);
  /// A world that no pointer reaches and nobody looks at (a bot's): sampling lays out and hit-tests only
  /// in a frame that has pointer events, a wheel turn or a mouse press, so rectangles, `RectOf` and the
  /// entities' UI positions are those of the latest such frame or explicit `Layout`.
  void SetPointerless(bool pointerless) { pointerless_ = pointerless; }
  bool Pointerless() const { return pointerless_; }

  // --- Menus by game controller (while the devices' PadNavigation is on) ---
  // The D-pad or the left stick moves a highlight to the nearest widget a pointer could press in that
  // direction (scrolling a list to show it), A presses it, B closes an open list or presses the screen's
  // "CloseButton" or "BackButton". On an open picker up and down choose the option and A or B close it.

  /// One frame of that navigation (the UI runs it while sampling input); true if a pad key went to it.
  bool NavigateByPad(const InputDevices& devices);
  /// The widget the navigation rests on, or nullptr (none yet, or it went away).
  Selectable* PadFocus() const;
  /// Paused, the pad's presses reach the game and widgets as keys (a controls page waiting for a button).
  void PausePadNavigation(bool paused) { padNavigationPaused_ = paused; }

  /// Where an open picker's list of options lies (rows top-down, one per option).
  ScreenRect PickerListRect(const Picker& picker) const;
  /// Every laid-out element in drawing order (bottom first), for the drawer.
  struct Node {
    Ref<Entity> entity;
    ScreenRect rect;
    float scale = 1;
    /// Under a TouchOnly marker while touch controls are off: not drawn, and the mouse passes through.
    bool hiddenTouch = false;
    /// Set under a scroll view: only this part of the screen shows the element and takes its pointers.
    std::optional<ScreenRect> clip;
  };
  const std::vector<Node>& Nodes() const { return nodes_; }

  void SceneUnloading() override;

 private:
  struct PointerState {
    Ref<Entity> press;       // handler entity that got the down
    Ref<Entity> hover;       // handler entity under the pointer
    Ref<Picker> listPicker;  // the down landed on this picker's open list
    int listRow = -1;
    Point2 pressPosition;
    bool down = false;
    Ref<ScrollView> scroll;  // the scroll view the press landed in
    bool scrolling = false;  // the press became a drag of that view
  };
  ScreenRect ComputeRect(Entity& e, const ScreenRect& parent, float scale, Point2* pivotOut);
  /// The part of `r` inside the screen's safe area (`r` itself when the insets leave none of it).
  ScreenRect SafePart(const ScreenRect& r) const;
  void FitContent(Entity& e, float scale);
  void LayoutChildren(Entity& parent, const ScreenRect& parentRect, float scale, bool hiddenTouch,
                      const std::optional<ScreenRect>& clip);
  ScrollView* ScrollViewAt(Point2 p, bool touch) const;
  void RouteWheel();
  void Place(Entity& e, const ScreenRect& rect, Point2 pivot);
  void TakeManualMove(Entity& e, float scale);
  bool IsTarget(Entity& e) const;
  bool PassesFilters(Entity& e, Point2 p);
  Entity* HandlerFor(Entity* hit) const;
  bool RoutePickerLists(const PointerEvent& ev, PointerState& st);
  bool RouteDown(const PointerEvent& ev, PointerState& st);
  void RouteMove(const PointerEvent& ev, PointerState& st);
  void RouteUp(const PointerEvent& ev, PointerState& st);
  void UpdateHover(const PointerEvent& ev, PointerState& st, Entity* handler);
  PointerEventData MakeData(const PointerEvent& ev, const PointerState& st, Entity* hit) const;

  World& world_;
  std::vector<Node> nodes_;               // drawing order of the latest layout
  std::map<uint64_t, size_t> nodeIndex_;  // entity id -> node
  struct Written {
    Point2 local;           // local position the layout last wrote
    uint64_t parentId = 0;  // under this parent; a new parent is no hand move
  };
  std::map<uint64_t, Written> lastLocal_;  // entity id -> what the layout last wrote
  std::map<int, PointerState> pointers_;
  std::vector<Ref<Canvas>> canvases_;
  bool touchVisible_ = false;  // for the layout under way
  bool pointerless_ = false;
  Ref<Component> focused_;
  Ref<Selectable> padFocus_;
  bool padNavigationPaused_ = false;
  /// Widgets the pad may move to now: shown, interactable and the top one at their centre (or inside a
  /// scroll view that is), in drawing order.
  std::vector<Selectable*> PadTargets();
  void SetPadFocus(Selectable* s);
  /// Scrolls the scroll view around `s`, if any, until `s` is inside it.
  void ScrollIntoView(Selectable& s);
  /// Runs the pointer-click handlers of `e` as a click at its centre would.
  void PadClick(Entity& e);
};

/// A rectangle of the immediate-mode GUI: pixels from the top-left corner of the screen, y down.
struct GuiRect {
  float x = 0, y = 0, width = 0, height = 0;
};

/// How an immediate-mode label is drawn.
struct GuiStyle {
  Color normalTextColor = Color::White();
  /// Glyph height in pixels.
  float fontSize = 16;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wordWrap = false;
  bool richText = true;
};

/// Where an immediate-mode label is drawn: over every canvas, or under them (labels that belong to the 3D
/// view, such as name tags).
enum class GuiLayer { OverCanvases, UnderCanvases };

/// One label queued this frame.
struct GuiLabel {
  GuiRect rect;
  std::string text;
  /// The style's text colour times the GUI colour at the call.
  Color color;
  float fontSize = 16;
  TextAnchor alignment = TextAnchor::UpperLeft;
  bool wordWrap = false;
  bool richText = true;
  GuiLayer layer = GuiLayer::OverCanvases;
};

/// Immediate-mode labels drawn over the canvases for one frame (`world.System<ImmediateGui>()`): call Label
/// each frame the label should show.
class ImmediateGui : public WorldSystem {
 public:
  /// Created by `world.System<ImmediateGui>()`.
  explicit ImmediateGui(World&) {}
  /// The GUI colour every label is tinted with (white leaves the style's colour).
  Color color = Color::White();

  /// Queues a label at `rect` with the style's text colour tinted by `color`.
  void Label(const GuiRect& rect, std::string text, const GuiStyle& style,
             GuiLayer layer = GuiLayer::OverCanvases);
  /// Labels queued during the current frame (kept until the next frame samples input), in call order.
  const std::vector<GuiLabel>& Labels() const { return labels_; }
  void SampleInput() override { labels_.clear(); }

 private:
  std::vector<GuiLabel> labels_;
};

}  // namespace fray
