#include <algorithm>
#include <cmath>

#include "platform/core/world.h"
#include "platform/ui/ui.h"

namespace fray {

namespace {

// Length in bytes of the UTF-8 sequence that starts with `lead`.
size_t Utf8Length(unsigned char lead) {
  // The leading bits give the length: 110 means 2, 1110 means 3 and 11110 means 4. For example
  // 0xC3 >> 5 is 6, so two bytes.
  if (lead < 0x80) return 1;
  if ((lead >> 5) == 0x6) return 2;
  if ((lead >> 4) == 0xe) return 3;
  if ((lead >> 3) == 0x1e) return 4;
  // A stray continuation byte or invalid lead counts as one byte, so loops that step by this
  // length always advance.
  return 1;
}

// Continuation bytes have the form 10xxxxxx, 0x80 to 0xBF.
bool IsContinuation(unsigned char c) {
  return (c & 0xc0) == 0x80;
}

// Counts the bytes that begin a character, so "é", two bytes long, counts once.
size_t CodePoints(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s)
    if (!IsContinuation(c)) ++n;
  return n;
}

}  // namespace

// --- Canvas and rectangles ---

float Canvas::ScaleFactorFor(float screenWidth, float screenHeight) const {
  // A size of zero or less has no usable ratio or logarithm, so the canvas stays unscaled.
  if (referenceWidth <= 0 || referenceHeight <= 0 || screenWidth <= 0 || screenHeight <= 0) return 1;
  float logW = std::log2(screenWidth / referenceWidth);
  float logH = std::log2(screenHeight / referenceHeight);
  float m = std::fmin(std::fmax(match, 0.0f), 1.0f);
  // Blends the ratios as logarithms, so that doubling and halving cancel out. With width at 2
  // times and height at 0.5 times the reference and `match` 0.5, the logs 1 and -1 average to 0
  // and the scale is 1; a plain average would give 1.25. `match` 0 follows the width, 1 the
  // height.
  return std::exp2(logW + (logH - logW) * m);
}

void Canvas::Awake() {
  GetWorld().System<Ui>();
}

void Canvas::OnEnable() {
  GetWorld().System<Ui>().RegisterCanvas(*this);
}

void Canvas::Fields(FieldVisitor& v) {
  v("referenceWidth", referenceWidth);
  v("referenceHeight", referenceHeight);
  v("match", match);
  v("sortOrder", sortOrder);
  v("coversBelow", coversBelow);
}

// The pivot point sits at `anchoredPosition`, with the pivot's fraction of `sizeDelta` below it.
// Position 10, size 100 and pivot 0.5 give -40 here and 60 in `OffsetMax`.
Point2 UiRect::OffsetMin() const {
  return {anchoredPosition.x - sizeDelta.x * pivot.x, anchoredPosition.y - sizeDelta.y * pivot.y};
}

Point2 UiRect::OffsetMax() const {
  return {anchoredPosition.x + sizeDelta.x * (1 - pivot.x), anchoredPosition.y + sizeDelta.y * (1 - pivot.y)};
}

// Moves one corner and keeps the other. `OffsetMax` is derived from both fields, so it is read
// before either changes. From corners -40 and 60 with pivot 0.5, setting 0 gives size 60 and
// position 30, which leaves the maximum at 60.
void UiRect::SetOffsetMin(Point2 v) {
  Point2 max = OffsetMax();
  sizeDelta = max - v;
  anchoredPosition = {v.x + sizeDelta.x * pivot.x, v.y + sizeDelta.y * pivot.y};
}

// The mirror case: from corners -40 and 60 with pivot 0.5, setting 100 gives size 140 and position
// 30, and the minimum stays at -40.
void UiRect::SetOffsetMax(Point2 v) {
  Point2 min = OffsetMin();
  sizeDelta = v - min;
  anchoredPosition = {min.x + sizeDelta.x * pivot.x, min.y + sizeDelta.y * pivot.y};
}

// Both insets count inwards, hence the negated maximum. Insets of 10 and 20 give offsets 10 and
// -20, so `sizeDelta` becomes -30: negative sizes are normal for stretched rectangles.
void UiRect::Stretch(Point2 insetMin, Point2 insetMax) {
  anchorMin = {0, 0};
  anchorMax = {1, 1};
  SetOffsetMin(insetMin);
  SetOffsetMax({-insetMax.x, -insetMax.y});
}

void UiRect::Fields(FieldVisitor& v) {
  v("anchorMin", anchorMin);
  v("anchorMax", anchorMax);
  v("pivot", pivot);
  v("anchoredPosition", anchoredPosition);
  v("sizeDelta", sizeDelta);
}

// --- Graphics ---

void Image::Fields(FieldVisitor& v) {
  v("color", color);
  v("sprite", sprite);
  v("preserveAspect", preserveAspect);
  v("raycastTarget", raycastTarget);
  v("rounding", rounding);
}

void Text::Fields(FieldVisitor& v) {
  v("text", text);
  v("color", color);
  v("fontSize", fontSize);
  v("alignment", alignment);
  v("wrap", wrap);
  v("richText", richText);
  v("shadow", shadow);
  v("raycastTarget", raycastTarget);
}

// --- Selectables ---

void ColorBlock::Fields(FieldVisitor& v) {
  v("normalColor", normalColor);
  v("highlightedColor", highlightedColor);
  v("pressedColor", pressedColor);
  v("disabledColor", disabledColor);
}

Color Selectable::CurrentTint() const {
  if (!interactable) return colors.disabledColor;
  if (IsHeld()) return colors.pressedColor;
  if (hovered_ || padFocused_) return colors.highlightedColor;
  return colors.normalColor;
}

// A count rather than a flag, so that with two fingers down, lifting one leaves the widget held.
void Selectable::OnPointerDown(const PointerEventData&) {
  if (interactable) ++heldCount_;
}

// Does not ask for `interactable`, so a press begun before the widget was disabled is still
// released. The guard covers releases whose press was not counted.
void Selectable::OnPointerUp(const PointerEventData&) {
  if (heldCount_ > 0) --heldCount_;
}

void Selectable::OnPointerEnter(const PointerEventData& e) {
  // Touches leave the hover state alone, so a finger never switches the highlight on.
  if (!e.touch) hovered_ = true;
}

void Selectable::OnPointerExit(const PointerEventData& e) {
  if (!e.touch) hovered_ = false;
}

// The matching release or exit may not arrive while disabled. If a release comes later, the zero
// check in `OnPointerUp` absorbs it.
void Selectable::OnDisable() {
  heldCount_ = 0;
  hovered_ = false;
}

void Selectable::Fields(FieldVisitor& v) {
  v("interactable", interactable);
  v("colors", colors);
}

void Button::OnPointerClick(const PointerEventData&) {
  // The event carries no value, so a bound method that takes a parameter needs an "argument" in
  // content.
  if (interactable && IsActiveAndEnabled()) onClick.Invoke(GetWorld());
}

void Button::Fields(FieldVisitor& v) {
  Selectable::Fields(v);
  // Visits the content bindings alone; listeners added in code are not part of the fields.
  v("onClick", onClick.calls);
}

// An unchanged value raises no event, so a listener may set the same value again without looping.
void Toggle::SetIsOn(bool value) {
  if (isOn == value) return;
  SetIsOnWithoutNotify(value);
  onValueChanged.Invoke(GetWorld(), value);
}

void Toggle::SetIsOnWithoutNotify(bool value) {
  isOn = value;
  if (Entity* g = graphic.Get()) g->SetActive(isOn);
}

void Toggle::OnPointerClick(const PointerEventData&) {
  if (interactable && IsActiveAndEnabled()) SetIsOn(!isOn);
}

// A direct write raises no `onValueChanged`; just the graphic catches up here.
void Toggle::LateUpdate() {
  // Follows direct writes to `isOn` too.
  if (Entity* g = graphic.Get())
    if (g->ActiveSelf() != isOn) g->SetActive(isOn);
}

void Toggle::Fields(FieldVisitor& v) {
  Selectable::Fields(v);
  v("isOn", isOn);
  v("graphic", graphic);
  v("onValueChanged", onValueChanged.calls);
}

// Leaves `value` alone. After `ClearOptions` it is 0, so the first option added becomes the
// selected one without an event.
void Picker::AddOptions(const std::vector<std::string>& more) {
  options.insert(options.end(), more.begin(), more.end());
}

void Picker::ClearOptions() {
  options.clear();
  value = 0;
  open_ = false;
}

// Compares after clamping: with three options and value 2, asking for 9 gives 2 again and raises
// nothing.
void Picker::SetValue(int index) {
  int before = value;
  SetValueWithoutNotify(index);
  if (value != before) onValueChanged.Invoke(GetWorld(), value);
}

// Clamps into the list: with three options, -1 becomes 0 and 9 becomes 2. An empty list gives 0,
// not the -1 that n - 1 would be.
void Picker::SetValueWithoutNotify(int index) {
  int n = static_cast<int>(options.size());
  value = n == 0 ? 0 : std::max(0, std::min(index, n - 1));
}

std::string Picker::SelectedText() const {
  // `value` can be out of range here, since `Fields` hands it out unclamped and the list may be
  // empty.
  if (value < 0 || value >= static_cast<int>(options.size())) return "";
  return options[static_cast<size_t>(value)];
}

// The first match wins among duplicates. The -1 for no match must be checked by the caller,
// because `SetValue` would clamp it to the first option.
int Picker::IndexOf(std::string_view text) const {
  for (size_t i = 0; i < options.size(); ++i)
    if (options[i] == text) return static_cast<int>(i);
  return -1;
}

void Picker::Open() {
  if (interactable) open_ = true;
}

void Picker::OnPointerClick(const PointerEventData&) {
  if (!interactable || !IsActiveAndEnabled()) return;
  if (open_) {
    Close();
  } else {
    Open();
  }
}

void Picker::OnDisable() {
  Selectable::OnDisable();
  open_ = false;
}

void Picker::Fields(FieldVisitor& v) {
  Selectable::Fields(v);
  v("options", options);
  v("value", value);
  v("fontSize", fontSize);
  v("textColor", textColor);
  v("itemHeight", itemHeight);
  v("onValueChanged", onValueChanged.calls);
}

// --- Text input ---

void TextInput::SetText(const std::string& value) {
  // Equal text returns early, which also leaves the caret where it was.
  if (value == text) return;
  SetTextWithoutNotify(value);
  onValueChanged.Invoke(GetWorld(), text);
}

void TextInput::SetTextWithoutNotify(const std::string& value) {
  text = value;
  allSelected_ = false;
  caret_ = text.size();
}

// Offsets are in bytes and are moved back to the start of a character: in "aéb", 2 falls inside
// "é" and becomes 1.
void TextInput::SetCaretPosition(size_t bytes) {
  caret_ = std::min(bytes, text.size());
  while (caret_ > 0 && caret_ < text.size() && IsContinuation(static_cast<unsigned char>(text[caret_])))
    --caret_;
}

void TextInput::Focus() {
  if (focused_ || !interactable) return;
  focused_ = true;
  allSelected_ = false;
  caret_ = text.size();
  GetWorld().System<Ui>().SetFocus(this);
}

void TextInput::Unfocus() {
  if (!focused_) return;
  focused_ = false;
  allSelected_ = false;
  Ui& ui = GetWorld().System<Ui>();
  if (ui.FocusedInput() == this) ui.SetFocus(nullptr);
  onEndEdit.Invoke(GetWorld(), text);
}

void TextInput::Insert(std::string_view s) {
  std::string clean;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Limits a sequence cut off at the end of the input to the bytes that are there.
    size_t len = std::min(Utf8Length(c), s.size() - i);
    // Drops control characters, including tab and newline, and the delete character.
    if (c >= 0x20 && c != 0x7f) clean.append(s.substr(i, len));
    i += len;
  }
  if (characterLimit > 0) {
    // `SetText` does not apply the limit, so the text may already exceed it; the unsigned
    // subtraction would then wrap round to a huge number.
    size_t room = CodePoints(text) >= static_cast<size_t>(characterLimit)
                      ? 0
                      : static_cast<size_t>(characterLimit) - CodePoints(text);
    // The limit counts characters, while the cut is in bytes. With limit 5 and text "abc", room is
    // 2, so "défg" is cut after 3 bytes to "dé".
    size_t cut = 0, count = 0;
    while (cut < clean.size() && count < room) {
      cut += Utf8Length(static_cast<unsigned char>(clean[cut]));
      ++count;
    }
    clean.resize(std::min(cut, clean.size()));
  }
  if (clean.empty()) return;
  text.insert(caret_, clean);
  caret_ += clean.size();
}

void TextInput::DeleteSelection() {
  if (!allSelected_) return;
  allSelected_ = false;
  text.clear();
  caret_ = 0;
}

bool TextInput::ApplyKey(KeyCode k, bool control, bool& submit) {
  if (control && k == KeyCode::A) {
    allSelected_ = !text.empty();
    caret_ = text.size();
    return false;
  }
  switch (k) {
    case KeyCode::Backspace:
      if (allSelected_) {
        DeleteSelection();
      } else if (caret_ > 0) {
        size_t from = caret_ - 1;
        while (from > 0 && IsContinuation(static_cast<unsigned char>(text[from]))) --from;
        text.erase(from, caret_ - from);
        caret_ = from;
      }
      return false;
    case KeyCode::Delete:
      if (allSelected_) {
        DeleteSelection();
      } else if (caret_ < text.size()) {
        text.erase(caret_, Utf8Length(static_cast<unsigned char>(text[caret_])));
      }
      return false;
    case KeyCode::LeftArrow:
      if (allSelected_) {
        allSelected_ = false;
        caret_ = 0;
      } else if (caret_ > 0) {
        --caret_;
        while (caret_ > 0 && IsContinuation(static_cast<unsigned char>(text[caret_]))) --caret_;
      }
      return false;
    case KeyCode::RightArrow:
      if (allSelected_) {
        allSelected_ = false;
      } else if (caret_ < text.size()) {
        caret_ = std::min(text.size(), caret_ + Utf8Length(static_cast<unsigned char>(text[caret_])));
      }
      return false;
    case KeyCode::Home:
      allSelected_ = false;
      caret_ = 0;
      return false;
    case KeyCode::End:
      allSelected_ = false;
      caret_ = text.size();
      return false;
    case KeyCode::Return:
    case KeyCode::KeypadEnter:
      submit = true;
      return true;
    case KeyCode::Escape:
    case KeyCode::Back:
      return true;
    default:
      return false;
  }
}

void TextInput::ApplyTyping(const std::string& typed, const std::vector<KeyCode>& keys) {
  std::vector<TextEdit> edits;
  if (!typed.empty()) edits.push_back({KeyCode::None, typed, false});
  for (KeyCode k : keys) edits.push_back({k, "", false});
  ApplyEdits(edits);
}

void TextInput::ApplyEdits(const std::vector<TextEdit>& edits) {
  if (!focused_) return;
  std::string before = text;
  bool submit = false, done = false;
  for (const TextEdit& e : edits) {
    if (!e.text.empty()) {
      std::string_view typed = e.text;
      bool printable = false;
      for (char c : typed)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) printable = true;
      if (printable) DeleteSelection();
      Insert(typed);
    }
    if (e.key != KeyCode::None && ApplyKey(e.key, e.control, submit)) {
      done = true;
      break;
    }
  }
  if (text != before) onValueChanged.Invoke(GetWorld(), text);
  if (!done) return;
  allSelected_ = false;
  if (submit) {
    std::string submitted = text;
    onSubmit.Invoke(GetWorld(), submitted);
  }
  Unfocus();
}

void TextInput::OnPointerClick(const PointerEventData&) {
  if (interactable && IsActiveAndEnabled()) Focus();
}

void TextInput::OnDisable() {
  Selectable::OnDisable();
  // Disabling a focused input ends its edit, so `onEndEdit` is raised here too.
  Unfocus();
}

void TextInput::Fields(FieldVisitor& v) {
  Selectable::Fields(v);
  v("text", text);
  v("placeholder", placeholder);
  v("characterLimit", characterLimit);
  v("fontSize", fontSize);
  v("textColor", textColor);
  v("placeholderColor", placeholderColor);
  v("onValueChanged", onValueChanged.calls);
  v("onSubmit", onSubmit.calls);
  v("onEndEdit", onEndEdit.calls);
}

// --- Layout groups ---

void LayoutGroup::Fields(FieldVisitor& v) {
  v("paddingLeft", paddingLeft);
  v("paddingRight", paddingRight);
  v("paddingTop", paddingTop);
  v("paddingBottom", paddingBottom);
  v("spacing", spacing);
  v("controlChildSize", controlChildSize);
  v("fitContent", fitContent);
  v("childAlignment", childAlignment);
}

void GridLayoutGroup::Fields(FieldVisitor& v) {
  v("cellSize", cellSize);
  v("spacing", spacing);
  v("paddingLeft", paddingLeft);
  v("paddingTop", paddingTop);
  v("columns", columns);
}

void ScrollView::ScrollBy(float units) {
  // With `overflow_` 120 and position 100, scrolling by 50 stops at 120. With no overflow the
  // position stays 0.
  scrollPosition = std::clamp(scrollPosition + units, 0.0f, overflow_);
}

void ScrollView::Fields(FieldVisitor& v) {
  v("wheelStep", wheelStep);
  v("scrollPosition", scrollPosition);
}

void ButtonShortcut::OnEnable() {
  shownFrame_ = GetWorld().FrameCount();
}

void ButtonShortcut::Update() {
  if (buttonName.empty()) return;
  World& world = GetWorld();
  if (shownFrame_ == world.FrameCount()) return;
  Input& input = world.System<Input>();
  if (!input.HasButton(buttonName) || !input.GetButtonDown(buttonName)) return;
  if (Ui* ui = world.FindSystem<Ui>(); ui && ui->FocusedInput()) return;
  for (Button* b : GetEntity().GetComponents<Button>())
    if (b->interactable && b->IsActiveAndEnabled()) {
      b->onClick.Invoke(world);
      return;
    }
  for (Toggle* t : GetEntity().GetComponents<Toggle>())
    if (t->interactable && t->IsActiveAndEnabled()) {
      t->SetIsOn(!t->isOn);
      return;
    }
}

void ButtonShortcut::Fields(FieldVisitor& v) {
  v("buttonName", buttonName);
}

// --- Pointer bindings and touch buttons ---

void PointerEvents::Fields(FieldVisitor& v) {
  v("onPointerDown", onPointerDown.calls);
  v("onPointerUp", onPointerUp.calls);
  v("onPointerEnter", onPointerEnter.calls);
  v("onPointerExit", onPointerExit.calls);
  v("onPointerClick", onPointerClick.calls);
}

void TouchButton::OnEnable() {
  Input& input = GetWorld().System<Input>();
  // An empty name registers nothing and leaves the handle null, which the pointer handlers check
  // for.
  if (!buttonName.empty()) button_ = input.RegisterVirtualButton(buttonName);
  if (!axisName.empty()) axis_ = input.RegisterVirtualAxis(axisName);
  held_ = 0;
}

void TouchButton::OnDisable() {
  Input& input = GetWorld().System<Input>();
  // Only what is still ours: another control may have registered the same name since.
  if (button_ && button_->Registered()) {
    // Released before it is unregistered, so that the button does not go away while still pressed.
    button_->Released();
    input.UnregisterVirtualButton(buttonName);
  }
  if (axis_ && axis_->Registered()) {
    axis_->Update(0);
    input.UnregisterVirtualAxis(axisName);
  }
  // Dropped even when another control owns the name now, so later pointer events cannot reach the
  // old handles.
  button_.reset();
  axis_.reset();
  held_ = 0;
}

void TouchButton::OnPointerDown(const PointerEventData&) {
  ++held_;
  if (button_) button_->Pressed();
  if (axis_) axis_->Update(axisValue);
}

void TouchButton::OnPointerUp(const PointerEventData&) {
  if (held_ > 0) --held_;
  // With two fingers down, lifting the first brings the count to 1 and returns; the second lets go
  // of the button and centres the axis.
  if (held_ > 0) return;
  if (button_) button_->Released();
  if (axis_) axis_->Update(0);
}

void TouchButton::Fields(FieldVisitor& v) {
  v("buttonName", buttonName);
  v("axisName", axisName);
  v("axisValue", axisValue);
}

// --- Immediate-mode labels ---

void ImmediateGui::Label(const GuiRect& rect, std::string text, const GuiStyle& style, GuiLayer layer) {
  GuiLabel l;
  l.layer = layer;
  l.rect = rect;
  l.text = std::move(text);
  l.color = Color(style.normalTextColor.r * color.r, style.normalTextColor.g * color.g,
                  style.normalTextColor.b * color.b, style.normalTextColor.a * color.a);
  l.fontSize = style.fontSize;
  l.alignment = style.alignment;
  l.wordWrap = style.wordWrap;
  l.richText = style.richText;
  labels_.push_back(std::move(l));
}

}  // namespace fray
