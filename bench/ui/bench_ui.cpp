// Frame cost of a HUD-sized canvas: about 150 elements (labels, keys, a chat feed of 12 lines, a scoreboard
// of 10 rows in layout groups) with two fingers dragging, at a phone's screen size.
#include <benchmark/benchmark.h>

#include "platform/core/component_registry.h"
#include "platform/core/world.h"
#include "platform/platform_components.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_draw.h"

using namespace fray;

namespace {

// Adds a child whose two anchors coincide, so its rect is placed from one point of the parent and
// does not stretch with it; the size comes from sizeDelta alone.
Entity& Rect(World& w, Entity& parent, const std::string& name, Point2 anchor, Point2 pos, Point2 size) {
  Entity& e = w.CreateEntity(name, &parent);
  auto& r = e.AddComponent<UiRect>();
  r.anchorMin = r.anchorMax = anchor;
  r.anchoredPosition = pos;
  r.sizeDelta = size;
  return e;
}

// Puts the text on a child stretched over the parent, so a key can carry its own Image and Button
// while the caption lies across it.
void Label(World& w, Entity& parent, const std::string& text, float size) {
  Entity& e = w.CreateEntity("Text", &parent);
  e.AddComponent<UiRect>().Stretch();
  auto& t = e.AddComponent<Text>();
  t.text = text;
  t.fontSize = size;
  t.alignment = TextAnchor::MiddleCenter;
  t.shadow = true;
}

struct Hud {
  World world;
  // Refers into world, and members are initialised in the order they are declared, so world has to
  // stay above it.
  Input& input = world.System<Input>();
  Hud() {
    input.Devices().SetScreenSize(2400, 1080);
    input.SetTouchMode(TouchMode::On);
    Entity& canvas = world.CreateEntity("PlayerCanvas");
    canvas.AddComponent<Canvas>();
    Entity& chat = Rect(world, canvas, "Chat", {0, 1}, {300, -130}, {560, 232});
    chat.AddComponent<Image>().color = Color(0, 0, 0, 0.2f);
    chat.AddComponent<VerticalLayoutGroup>();
    // Twelve lines of 18 take 216 of the panel's 232 in height, before any spacing or padding.
    for (int i = 0; i < 12; ++i) {
      Entity& line = Rect(world, chat, "Line", {0, 1}, {}, {0, 18});
      auto& t = line.AddComponent<Text>();
      t.text = "<color=#FF3FB4>Player" + std::to_string(i) +
               "</color> killed <color=cyan>Someone</color> with RPG";
      t.fontSize = 16;
    }
    Entity& board = Rect(world, canvas, "PlayersList", {0.5f, 0.5f}, {}, {680, 460});
    board.AddComponent<Panel>();
    board.AddComponent<VerticalLayoutGroup>().spacing = 4;
    for (int i = 0; i < 10; ++i) {
      Entity& row = Rect(world, board, "Row", {0, 1}, {}, {0, 40});
      // Cells keep the widths given below: three of 200 take 600 of the board's 680.
      row.AddComponent<HorizontalLayoutGroup>().controlChildSize = false;
      for (const char* cell : {"Nickname", "12", "3"}) {
        Entity& c = Rect(world, row, cell, {0, 0}, {}, {200, 40});
        Label(world, c, cell, 22);
      }
    }
    // Two rows of eight, 90 apart, so keys of 80 leave gaps of 10. Key 9 has i % 8 = 1 and i / 8 =
    // 1 and lands at (-190, 190) from its anchor.
    for (int i = 0; i < 16; ++i) {
      Entity& key =
          Rect(world, canvas, "Key", {1, 0}, {-100.0f - 90 * (i % 8), 100.0f + 90 * (i / 8)}, {80, 80});
      key.AddComponent<Image>().rounding = 40;
      key.AddComponent<Button>();
      Label(world, key, "KEY", 20);
    }
    // Anchored at three quarters of the width, which is x = 1800 on the 2400 wide screen, where
    // the benchmark's second finger goes down.
    Entity& pad = Rect(world, canvas, "TouchPad", {0.75f, 0.5f}, {}, {640, 720});
    pad.AddComponent<Image>().color = Color::Clear();
    pad.AddComponent<TouchButton>().axisName = "Mouse X";
  }
};

void BM_HudFrameWithTwoFingers(benchmark::State& state) {
  Hud hud;
  float x = 0;
  hud.input.Devices().OnFingerDown(1, 300, 900);
  hud.input.Devices().OnFingerDown(2, 1800, 500);
  for (auto _ : state) {
    // Runs 3, 6 and so on up to 201, then back to 0, so the drag repeats every 68 frames and both
    // fingers stay on the screen however many iterations run.
    x = x > 200 ? 0 : x + 3;
    hud.input.Devices().OnFingerMove(1, 300 + x, 900);
    hud.input.Devices().OnFingerMove(2, 1800 - x, 500 + x);
    hud.world.Frame(1.0f / 60);
    const UiDrawData& d = BuildUiDrawData(hud.world);
    benchmark::DoNotOptimize(d.TotalVertexCount());
  }
  // Built once more after the timed loop, so reading the counter adds nothing to the frame time.
  state.counters["vertices"] = static_cast<double>(BuildUiDrawData(hud.world).TotalVertexCount());
}
BENCHMARK(BM_HudFrameWithTwoFingers)->Unit(benchmark::kMicrosecond);

// Times Layout alone on the HUD as built, with no fingers, world frame or draw data, to compare
// with the whole frame above.
void BM_HudLayoutOnly(benchmark::State& state) {
  Hud hud;
  Ui& ui = hud.world.System<Ui>();
  for (auto _ : state) ui.Layout();
  state.counters["elements"] = static_cast<double>(ui.Nodes().size());
}
BENCHMARK(BM_HudLayoutOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The benchmark bodies create their worlds inside RunSpecifiedBenchmarks, so the component types
  // have to be registered before that call.
  fray::RegisterPlatformComponents();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
