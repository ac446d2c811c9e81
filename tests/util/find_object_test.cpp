/*
 * Checks the search for entities by name and the helpers for angles, random values, blank strings,
 * log lines, outlined labels and one-pixel textures. Several helpers take no world argument and
 * work on the one made current by World::Scope, so their tests open a scope first and then look at
 * that world's log or GUI, or at the returned value.
 */
#include <gtest/gtest.h>

#include "platform/core/world.h"
#include "util/find_object.h"
#include "util/my_utils.h"

using namespace fray;

TEST(FindObject, DepthFirstInactiveIncludedParentFirst) {
  World w;
  Entity& root = w.CreateEntity("HUD");
  Entity& panel = w.CreateEntity("Panel", &root);
  Entity& deep = w.CreateEntity("Fire", &panel);
  Entity& later = w.CreateEntity("Fire", &root);  // a sibling after Panel: met after Panel's subtree
  panel.SetActive(false);
  // The deeper match wins over the root's direct child because Panel's subtree is searched first,
  // even though Panel is inactive.
  EXPECT_EQ(FindObject::Find(&root, "Fire"), &deep);
  EXPECT_EQ(FindObject::Find(&root, "HUD"), &root);
  EXPECT_EQ(FindObject::Find(&root, "fire"), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(FindObject::Find(&root, "None"), nullptr);
  EXPECT_EQ(FindObject::Find(nullptr, "Fire"), nullptr);
  // No frame runs in between, so a destroyed entity must drop out of the search at once.
  w.Destroy(deep);
  EXPECT_EQ(FindObject::Find(&root, "Fire"), &later);
}

TEST(MyUtils, ClampAngleCorrectsOncePerSide) {
  struct Case {
    // One turn of 360 is added or taken off at most, then the result is clamped: -400 becomes -40,
    // but -800 becomes only -440 and ends at -80. -100 is within a turn, so it is just clamped.
    float angle, expected;
  } cases[] = {{-400, -40}, {370, 10}, {-800, -80}, {800, 80}, {45, 45}, {-100, -80}};
  for (auto& c : cases) EXPECT_FLOAT_EQ(MyUtils::ClampAngle(c.angle, -80, 80), c.expected) << c.angle;
}

TEST(MyUtils, RandomHelpersUseTheWorldsSource) {
  World w1, w2;
  World::Scope s1(w1);
  std::string a = MyUtils::CreateRandomString(200);
  EXPECT_EQ(a.size(), 200u);
  for (char ch : a) EXPECT_NE(MyUtils::RANDOM_ALPHABET.find(ch), std::string_view::npos) << ch;
  EXPECT_EQ(a.find_first_of("lI"), std::string::npos);
  EXPECT_EQ(MyUtils::RANDOM_ALPHABET.size(), 60u);
  EXPECT_EQ(MyUtils::CreateRandomString(0), "");
  for (int i = 0; i < 1000; ++i) {
    float v = MyUtils::RandomValue(3);
    ASSERT_GE(v, -3);
    ASSERT_LE(v, 3);
  }
  Vector3 v = MyUtils::RandomVector(1);
  // The same seed in another world draws x, y, z in the same order.
  World::Scope s2(w2);
  // Repeats the draws made in the first world, 200 characters and 1000 values, so both sources
  // stand at the same point before the vector. The empty string is left out, as it must draw
  // nothing.
  MyUtils::CreateRandomString(200);
  for (int i = 0; i < 1000; ++i) MyUtils::RandomValue(3);
  EXPECT_EQ(MyUtils::RandomVector(1), v);
}

TEST(MyUtils, IsStringEmptyOnlyForBlanks) {
  EXPECT_TRUE(MyUtils::IsStringEmpty(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(MyUtils::IsStringEmpty(""));
  EXPECT_TRUE(MyUtils::IsStringEmpty("   "));
  // Only spaces count as blank; a tab or a newline makes the string non-empty.
  EXPECT_FALSE(MyUtils::IsStringEmpty("\t"));
  EXPECT_FALSE(MyUtils::IsStringEmpty(" \n "));
  EXPECT_FALSE(MyUtils::IsStringEmpty(std::string(" a ")));
}

TEST(MyUtils, CLogWritesOneColouredLinePerPiece) {
  World w;
  World::Scope s(w);
  MyUtils::CLog("Net: ", "joined$room$", "yellow");
  auto lines = w.GetLog().Lines();
  // The text is split at each $, and the prefix goes on the first piece only. The trailing $
  // leaves an empty last piece, which still gets its line.
  EXPECT_EQ(lines, (std::vector<std::string>{"<color=yellow>Net: joined</color>",
                                             "<color=yellow>room</color>", "<color=yellow></color>"}));
}

TEST(MyUtils, OutlinedLabelDrawsFourOutlinesThenTheText) {
  World w;
  World::Scope s(w);
  ImmediateGui& gui = w.System<ImmediateGui>();
  gui.color = Color(0.5f, 0.5f, 0.5f, 1);
  GuiStyle style;
  Color out = Color::Black(), in = Color::Yellow();
  MyUtils::DrawOutlineText({100, 50, 200, 30}, "Trooper", style, out, in, 4);
  const auto& labels = gui.Labels();
  ASSERT_EQ(labels.size(), 5u);
  // A thickness of 4 moves the outlines by half of it, 2 pixels: left, right, up, down. The text
  // comes last at the original place, so it is drawn on top.
  float expected[5][2] = {{98, 50}, {102, 50}, {100, 48}, {100, 52}, {100, 50}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_FLOAT_EQ(labels[i].rect.x, expected[i][0]) << i;
    EXPECT_FLOAT_EQ(labels[i].rect.y, expected[i][1]) << i;
    EXPECT_EQ(labels[i].text, "Trooper");
  }
  // Outlines in the outline colour (style and GUI colour both set to it), the text in the inner colour under
  // the caller's GUI colour.
  EXPECT_EQ(labels[0].color, out);
  EXPECT_EQ(labels[3].color, out);
  // The GUI colour multiplies the style's, so the caller's 0.5 halves the inner colour.
  EXPECT_NEAR(labels[4].color.r, in.r * 0.5f, 1e-6f);
  EXPECT_NEAR(labels[4].color.g, in.g * 0.5f, 1e-6f);
  EXPECT_EQ(style.normalTextColor, in) << "the caller's style keeps the inner colour";
  EXPECT_EQ(gui.color, Color(0.5f, 0.5f, 0.5f, 1)) << "the GUI colour is restored";
}

TEST(MyUtils, OnePixelTexture) {
  // Has to come before the scope below, while no world is current.
  EXPECT_THROW(MyUtils::CreateTexture1x1(Color::White()), std::logic_error) << "no world, no upload";
  World w;
  World::Scope s(w);
  TexturePtr t = MyUtils::CreateTexture1x1(Color(1, 0, 0, 0.5f));
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Width(), 1);
  EXPECT_EQ(t->Height(), 1);
  Color c = t->GetPixel(0, 0);
  EXPECT_NEAR(c.r, 1, 0.01f);
  // The tolerance leaves room for 8-bit channels, where 0.5 can only be stored as 127/255 or
  // 128/255.
  EXPECT_NEAR(c.a, 0.5f, 0.01f);
}
