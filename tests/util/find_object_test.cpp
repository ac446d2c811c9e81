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
  EXPECT_EQ(FindObject::Find(&root, "Fire"), &deep);
  EXPECT_EQ(FindObject::Find(&root, "HUD"), &root);
  EXPECT_EQ(FindObject::Find(&root, "fire"), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(FindObject::Find(&root, "None"), nullptr);
  EXPECT_EQ(FindObject::Find(nullptr, "Fire"), nullptr);
  w.Destroy(deep);
  EXPECT_EQ(FindObject::Find(&root, "Fire"), &later);
}

TEST(MyUtils, ClampAngleCorrectsOncePerSide) {
  struct Case {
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
  MyUtils::CreateRandomString(200);
  for (int i = 0; i < 1000; ++i) MyUtils::RandomValue(3);
  EXPECT_EQ(MyUtils::RandomVector(1), v);
}

TEST(MyUtils, IsStringEmptyOnlyForBlanks) {
  EXPECT_TRUE(MyUtils::IsStringEmpty(static_cast<const char*>(nullptr)));
  EXPECT_TRUE(MyUtils::IsStringEmpty(""));
  EXPECT_TRUE(MyUtils::IsStringEmpty("   "));
  EXPECT_FALSE(MyUtils::IsStringEmpty("\t"));
  EXPECT_FALSE(MyUtils::IsStringEmpty(" \n "));
  EXPECT_FALSE(MyUtils::IsStringEmpty(std::string(" a ")));
}

TEST(MyUtils, CLogWritesOneColouredLinePerPiece) {
  World w;
  World::Scope s(w);
  MyUtils::CLog("Net: ", "joined$room$", "yellow");
  auto lines = w.GetLog().Lines();
  EXPECT_EQ(lines, (std::vector<std::string>{"<color=yellow>Net: joined</color>",
                                             "<color=yellow>room</color>", "<color=yellow></color>"}));
}
