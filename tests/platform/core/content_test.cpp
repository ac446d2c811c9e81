#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/content.h"
#include "platform/core/world.h"

using namespace fray;

namespace fray {
enum class GizmoKind { Rifle, Shotgun, Rpg };
FRAY_ENUM_NAMES(GizmoKind, "Rifle", "Shotgun", "Rpg")
}  // namespace fray

namespace {

// Element type of a list field. It is no component, but its own Fields lets the visitor descend
// into it, so a list of objects loads the same way as a single value.
struct Slot {
  std::string name;
  int ammo = 0;
  void Fields(FieldVisitor& v) {
    v("name", name);
    v("ammo", ammo);
  }
};

// Target of the loading tests. The string given to the visitor for a member is the key used in the
// content files and in error messages such as "#Gizmo.count", so renaming one here breaks the JSON
// and the expected messages.
class Gizmo : public Component {
 public:
  bool flag = false;
  int count = 0;
  float speed = 0;
  std::string label;
  Vector3 offset;
  Quaternion turn;
  Color tint;
  GizmoKind kind = GizmoKind::Rifle;
  GizmoKind kindByNumber = GizmoKind::Rifle;
  std::vector<int> numbers;
  std::vector<Slot> slots;
  Ref<Entity> muzzle;
  Ref<Entity> self;
  Ref<Gizmo> peer;
  TemplateRef spawn;
  ResourceRef icon;
  std::string type;
  // Set by Awake, so it shows whether fields were loaded before Awake ran.
  std::string labelAtAwake;

  void Fields(FieldVisitor& v) override {
    v("flag", flag);
    v("count", count);
    v("speed", speed);
    v("label", label);
    v("offset", offset);
    v("turn", turn);
    v("tint", tint);
    v("kind", kind);
    v("kindByNumber", kindByNumber);
    v("numbers", numbers);
    v("slots", slots);
    v("muzzle", muzzle);
    v("self", self);
    v("peer", peer);
    v("spawn", spawn);
    v("icon", icon);
    v("type", type);
  }
  void Awake() override { labelAtAwake = label; }
};

WorldSettings TestContent() {
  ComponentRegistry::Add<Gizmo>("Gizmo");
  WorldSettings s;
  s.contentDir = std::string(FRAY_TESTS_DIR "/platform/core/content");
  return s;
}

}  // namespace

TEST(Templates, EveryFieldTypeLoadsAndReferencesResolve) {
  World w(TestContent());
  // The position and the half turn are chosen so that the child's world position, checked further
  // down, shows whether the root's pose reached it.
  Entity& g = w.InstantiateOrThrow("Gadget", {10, 0, 0}, Quaternion::Euler(0, 180, 0));
  auto* gz = g.GetComponent<Gizmo>();
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(g.Name(), "Gadget");
  EXPECT_EQ(g.Tag(), "Player");
  EXPECT_EQ(g.Layer(), 9);
  EXPECT_TRUE(gz->flag);
  EXPECT_EQ(gz->count, 7);
  EXPECT_FLOAT_EQ(gz->speed, 2.5f);
  // Awake copied the label, so a filled copy proves that the fields were loaded first.
  EXPECT_EQ(gz->labelAtAwake, "hello");
  EXPECT_EQ(gz->offset, Vector3(1, 2, 3));
  EXPECT_NEAR(gz->turn.EulerAngles().y, 90, 1e-3f);
  EXPECT_NEAR(gz->tint.g, 128 / 255.0f, 1e-6f);
  EXPECT_EQ(gz->kind, GizmoKind::Shotgun);
  EXPECT_EQ(gz->kindByNumber, GizmoKind::Rpg);
  EXPECT_EQ(gz->numbers, (std::vector<int>{1, 2, 3}));
  ASSERT_EQ(gz->slots.size(), 2u);
  EXPECT_EQ(gz->slots[1].ammo, 6);
  ASSERT_TRUE(gz->muzzle);
  EXPECT_EQ(gz->muzzle->Name(), "Muzzle");
  EXPECT_FALSE(gz->muzzle->ActiveSelf());
  // A reference may point to the entity that holds the component itself, and it resolves to the
  // new copy.
  EXPECT_EQ(gz->self.Get(), &g);
  ASSERT_TRUE(gz->peer);
  EXPECT_EQ(gz->peer->label, "body");
  EXPECT_EQ(gz->spawn.name, "Gadget");
  EXPECT_EQ(gz->icon.path, "Icons/ak_icon");
  EXPECT_EQ(gz->type, "") << "\"type\" names the component here";
  auto* body = gz->peer.Get();
  EXPECT_EQ(body->type, "rifle") << "beside \"component\", \"type\" is a field";
  // The pose applies to the root; children follow it.
  Vector3 muzzle = gz->muzzle->Position();
  // Half a turn about y negates x and z of a child's offset. The root stands at (10, 0, 0), so a
  // muzzle 2 units ahead of it ends at z = -2 while x stays 10.
  EXPECT_NEAR(muzzle.x, 10, 1e-4f);
  EXPECT_NEAR(muzzle.z, -2, 1e-4f);

  std::string seenBeforeAwake;
  // The callback runs after the fields are loaded and before Awake, which gives the caller a
  // chance to change values that Awake will read.
  Entity& second = w.InstantiateOrThrow("Gadget", {}, Quaternion::Identity(), nullptr, [&](Entity& root) {
    auto* c = root.GetComponent<Gizmo>();
    seenBeforeAwake = c->labelAtAwake + "|" + c->label;
    c->label = "set before Awake";
  });
  // Nothing stands before the bar because Awake had not run yet; the loaded label follows it.
  EXPECT_EQ(seenBeforeAwake, "|hello");
  EXPECT_EQ(second.GetComponent<Gizmo>()->labelAtAwake, "set before Awake");
  auto* gz2 = second.GetComponent<Gizmo>();
  EXPECT_NE(gz2->muzzle.Get(), gz->muzzle.Get()) << "each copy references its own children";
  // Growing the list of one copy must leave the other at three elements, so instances share no
  // storage.
  gz2->numbers.push_back(4);
  EXPECT_EQ(gz->numbers.size(), 3u);
}

TEST(Templates, NestedTemplatesKeepTheirOwnReferences) {
  World w(TestContent());
  Entity& n = w.InstantiateOrThrow("Nested", {}, Quaternion::Identity());
  Entity* inner = n.FindChild("Inner");
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->LocalPosition(), Vector3(5, 0, 0));
  EXPECT_EQ(inner->GetComponent<Gizmo>()->muzzle->Name(), "Muzzle");
  // The muzzle sits two levels below its template's root. Climbing two parents has to end at the
  // nested copy, not at the outer entity.
  EXPECT_EQ(inner->GetComponent<Gizmo>()->muzzle->Parent()->Parent(), inner);
}

TEST(Templates, ATemplateMayBeAnotherTemplateByReference) {
  World w(TestContent());
  Entity& a = w.InstantiateOrThrow("Alias", {}, Quaternion::Identity());
  EXPECT_EQ(a.Name(), "Alias") << "a template without a name of its own is named after its file";
  EXPECT_EQ(a.Tag(), "Player");
  auto* gz = a.GetComponent<Gizmo>();
  ASSERT_NE(gz, nullptr);
  EXPECT_EQ(gz->count, 7);
  // References written in the aliased template resolve to the entity built under the new name,
  // here the root itself and the muzzle two levels below it.
  EXPECT_EQ(gz->self.Get(), &a);
  ASSERT_TRUE(gz->muzzle);
  EXPECT_EQ(gz->muzzle->Parent()->Parent(), &a);
}

TEST(Templates, OverridesSetNestedFieldsAndResolveAgainstTheOuterTemplate) {
  World w(TestContent());
  Entity& h = w.InstantiateOrThrow("Holder", {}, Quaternion::Identity());
  Entity* held = h.FindChild("Held");
  ASSERT_NE(held, nullptr);
  EXPECT_FALSE(held->ActiveSelf());
  auto* gz = held->GetComponent<Gizmo>();
  EXPECT_EQ(gz->count, 9);
  EXPECT_EQ(gz->label, "hello") << "fields the override leaves out keep the nested template's values";
  EXPECT_EQ(gz->peer.Get(), h.GetComponent<Gizmo>()) << "\"#Gizmo\" in the override is the holder's own";
  ASSERT_TRUE(gz->muzzle);
  // This path is looked up from the holder's root, since the override is written in the holder. A
  // lookup from the nested root would find no such child.
  EXPECT_EQ(gz->muzzle.Get(), h.FindChild("Extra"));
  EXPECT_EQ(gz->self.Get(), held) << "the nested template's own references still point into it";
  EXPECT_EQ(held->FindChild("Body")->GetComponent<Gizmo>()->label, "retold");
  // Built after the overridden copy, so a template altered in place would show 9 here instead of
  // 7.
  Entity& plain = w.InstantiateOrThrow("Gadget", {}, Quaternion::Identity());
  EXPECT_EQ(plain.GetComponent<Gizmo>()->count, 7) << "an override changes the copy, not the template";
}

TEST(Templates, BrokenContentNamesTheFileAndTheField) {
  // The name of a template that must fail, and fragments that its message must contain. Matching
  // fragments leaves the rest of the wording free while still requiring the location and the
  // reason.
  struct Case {
    const char* name;
    std::vector<std::string> mustContain;
  } cases[] = {
      {"BadComponent", {"content/templates/BadComponent.json", "unknown component type \"NoSuchThing\""}},
      {"BadName", {"content/templates/BadName.json", "[1].name", "expected a string, got an integer"}},
      {"BadField", {"content/templates/BadField.json", "Body#Gizmo", "unknown field \"colour\""}},
      {"BadType", {"content/templates/BadType.json", "#Gizmo.count", "expected an integer, got a string"}},
      {"BadRef", {"content/templates/BadRef.json", "#Gizmo.muzzle", "dangling reference \"Body/Nope\""}},
      {"BadTemplateRef", {"#Gizmo.spawn", "unknown template \"Missing\""}},
      {"BadEnum", {"#Gizmo.kind", "unknown value \"Laser\" (one of: Rifle, Shotgun, Rpg)"}},
      {"BadJson", {"content/templates/BadJson.json", "line 2"}},
      {"Loop", {"nested too deep"}},
      {"Missing", {"unknown template \"Missing\""}},
      {"BadOverridePath", {"BadOverridePath.json", "Gadget.overrides.Barrel#Gizmo", "no entity \"Barrel\""}},
      {"BadOverrideComponent", {"overrides.Body", "an override names a component"}},
      {"BadOverrideField", {"overrides.Body#Gizmo", "unknown field \"colour\""}},
      {"BadOverrideRef", {"BadOverrideRef.json", "muzzle", "dangling reference \"Body/Muzzle\""}},
      {"BadOverrideNoTemplate", {"Plain", "this entity has no \"template\""}},
      {"BadGeneratedBy", {"BadGeneratedBy.json", "generated_by", "expected the path of the generator"}},
      {"BadGeneratedByChild", {"Kid", "unknown entity key \"generated_by\""}},
  };
  for (auto& c : cases) {
    // Each case gets a world of its own, so entities or log lines of one failure can't satisfy the
    // checks of the next.
    World w(TestContent());
    try {
      w.InstantiateOrThrow(c.name, {}, Quaternion::Identity());
      // Reached only if the build did not throw. ADD_FAILURE records the error and lets the
      // remaining cases run.
      ADD_FAILURE() << c.name << " loaded";
    } catch (const ContentError& e) {
      for (auto& part : c.mustContain)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    // Nothing of a failed build is left once the frame ends, and the logging form returns nullptr.
    w.Frame(0.02f);
    EXPECT_TRUE(w.AllEntities().empty()) << c.name;
    // The same broken template through the form that doesn't throw: the caller gets nullptr and
    // the reason goes to the world's log.
    EXPECT_EQ(w.Instantiate(c.name, {}, Quaternion::Identity()), nullptr);
    EXPECT_TRUE(w.GetLog().Contains("Instantiate failed")) << c.name;
  }
}

// Children nested `levels` deep, as one template.
std::string NestedChildren(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += "{\"name\": \"n\", \"children\": [";
  text += "{}";
  for (int i = 0; i < levels; ++i) text += "]}";
  return text;
}

TEST(Templates, WrongTypesAndDeepNestingAreContentErrorsNamingFileAndField) {
  struct Case {
    const char* what;
    std::string json;
    bool scene;
    std::vector<std::string> mustContain;
  } cases[] = {
      {"a number as the name",
       R"({"name": 1})",
       false,
       {"t.json: ", "name: expected a string, got an integer"}},
      {"a child's name",
       R"({"children": [{"name": [1]}]})",
       false,
       {"t.json: [0].name: expected a string, got a list"}},
      {"a child's template",
       R"({"children": [{"template": 3}]})",
       false,
       {"\"template\" must be a template name"}},
      {"a scene entity's name",
       R"({"entities": [{"name": true}]})",
       true,
       {"t.json: entities[0].name: expected a string, got a bool"}},
      {"a tag", R"({"tag": {}})", false, {"tag: expected a string, got an object"}},
      {"a component's enabled flag",
       R"({"components": [{"type": "Gizmo", "enabled": 1}]})",
       false,
       {"#Gizmo", "\"enabled\" must be true or false"}},
      {"children 5,000 deep", NestedChildren(5000), false, {"t.json: ", "nested deeper than 256 levels"}},
      {"children 100 deep", NestedChildren(100), false, {"n/n/n", "children nested deeper than 64 levels"}},
      {"a field 100,000 lists deep",
       "{\"components\": [{\"type\": \"Gizmo\", \"numbers\": " + std::string(100000, '[') +
           std::string(100000, ']') + "}]}",
       false,
       {"nested deeper than 256 levels"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    World w(TestContent());
    auto j = nlohmann::json::parse(c.json);
    try {
      ContentBuilder builder(w);
      if (c.scene)
        builder.BuildScene(j, "t.json");
      else
        builder.BuildTemplate(j, "t.json", "T", nullptr);
      builder.Finish();
      ADD_FAILURE() << "loaded";
    } catch (const ContentError& e) {
      for (auto& part : c.mustContain)
        EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
    }
    w.Frame(0.02f);
    EXPECT_TRUE(w.AllEntities().empty());
  }
}

TEST(Scenes, AnUnknownComponentTypeNamesTheFileTheEntityAndTheType) {
  World w(TestContent());
  auto scene = nlohmann::json::parse(R"({"entities": [{"name": "Street", "children": [
      {"name": "Lamp", "components": [{"type": "Gizmo"}, {"type": "StreetLamp", "height": 4}]}]}]})");
  try {
    // The builder is driven directly with JSON from memory, so no scene file is needed. The path
    // handed to it serves as the prefix of the error message.
    ContentBuilder builder(w);
    builder.BuildScene(scene, "content/scenes/Street.json");
    ADD_FAILURE() << "a scene with an unknown component type loaded";
  } catch (const ContentError& e) {
    // The whole message is compared here: file, path of the entity from the scene's root,
    // component type after "#", then the reason.
    EXPECT_STREQ(e.what(),
                 "content/scenes/Street.json: Street/Lamp#StreetLamp: unknown component type \"StreetLamp\"");
  }
  w.Frame(0.02f);
  // The street, the lamp and its valid first component came before the bad one in the scene, and
  // none of them may survive the failed build.
  EXPECT_TRUE(w.AllEntities().empty());
}

TEST(Scenes, LoadAtFrameEndWithSettingsAndBuildIndex) {
  World w(TestContent());
  // This form switches at once, without a frame, unlike LoadScene further down.
  w.LoadSceneNow("First");
  EXPECT_EQ(w.ActiveSceneName(), "First");
  EXPECT_EQ(w.ActiveSceneBuildIndex(), 0);
  EXPECT_FLOAT_EQ(w.GetSceneSettings().gravity.y, -1.62f);
  EXPECT_FALSE(w.GetSceneSettings().LayersCollide(2, 9));
  // The same pair of layers seen from the other side: bit 2 of layer 9's mask is clear, so the
  // rule holds in both directions.
  EXPECT_EQ(w.GetSceneSettings().CollisionMask(9) & (1u << 2), 0u);
  Entity* gm = w.Find("GameManager");
  ASSERT_NE(gm, nullptr);
  EXPECT_EQ(gm->GetComponent<Gizmo>()->peer->label, "other");

  Entity& keeper = w.CreateEntity("Keeper");
  w.DontDestroyOnLoad(keeper);
  // The raw pointer dangles once the scene is replaced. The Ref can still be asked and then tests
  // false.
  Ref<Entity> oldGm(gm);
  w.LoadScene(1);
  EXPECT_EQ(w.ActiveSceneName(), "First") << "a load waits for the end of the frame";
  w.Frame(0.02f);
  EXPECT_EQ(w.ActiveSceneName(), "Second");
  EXPECT_FALSE(oldGm);
  EXPECT_NE(w.Find("Level2"), nullptr);
  // The keeper belongs to no template or scene, and only the DontDestroyOnLoad call carries it
  // across the switch.
  EXPECT_NE(w.Find("Keeper"), nullptr);

  w.LoadScene("Broken");  // broken content leaves the scene that plays
  w.Frame(0.02f);
  EXPECT_EQ(w.ActiveSceneName(), "Second");
  EXPECT_NE(w.Find("Level2"), nullptr);
  // The broken scene fails inside this entity, so finding it would mean that a partly built scene
  // stayed behind.
  EXPECT_EQ(w.Find("Half"), nullptr);
  EXPECT_TRUE(w.GetLog().Contains("content/scenes/Broken.json: Half#Gizmo.count: expected an integer"));
  // An index out of range is reported by the call itself; no frame runs before the log is checked.
  w.LoadScene(7);
  EXPECT_TRUE(w.GetLog().Contains("no scene with build index 7"));
  // The order gives the build indices: "First" is 0 and "Second" is 1, as the loads above rely on.
  EXPECT_EQ(w.SceneNames(), (std::vector<std::string>{"First", "Second", "Broken"}));
}

TEST(Resources, TextByPathStaysInsideTheContentFolder) {
  World w(TestContent());
  auto text = w.GetResources().ReadText("I18n/de");
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("hello=Hallo"), std::string::npos);
  EXPECT_FALSE(w.GetResources().ReadText("I18n/xx"));
  // This path leads back to the file that was just read, yet it is refused: a path that climbs out
  // of the folder doesn't count, wherever it ends.
  EXPECT_FALSE(w.GetResources().ReadText("../content/I18n/de"));
  EXPECT_FALSE(w.GetResources().ReadText("/etc/passwd"));
  EXPECT_TRUE(w.GetResources().Exists("Icons/ak_icon"));
  EXPECT_FALSE(w.GetResources().Exists("Icons/none"));
}

TEST(Resources, WorldsShareOneParseOfTheSameTextAndRereadAChangedFile) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("fray-shared-json-" + std::to_string(::getpid()));
  fs::create_directories(dir / "templates");
  auto write = [&](const std::string& text) { std::ofstream(dir / "templates" / "Crate.json") << text; };
  write(R"({"hp": 5})");
  Resources a(dir.string()), b(dir.string());
  const nlohmann::json& first = a.Json("templates/Crate.json");
  EXPECT_EQ(&first, &b.Json("templates/Crate.json"));
  // A file rewritten while a world still holds the old text is parsed anew for the next reader.
  write(R"({"hp": 7})");
  Resources c(dir.string());
  EXPECT_EQ(c.Json("templates/Crate.json").at("hp"), 7);
  EXPECT_EQ(a.Json("templates/Crate.json").at("hp"), 5);
  fs::remove_all(dir);
}

TEST(Resources, TheContentFolderIsTheVariableThenBesideTheExecutableThenTheBuiltInOne) {
  namespace fs = std::filesystem;
  // The process id keeps test runs that happen at the same time apart, and the removal clears what
  // an earlier process with the same id may have left.
  fs::path root = fs::temp_directory_path() / ("fray_content_lookup_" + std::to_string(getpid()));
  fs::remove_all(root);
  // One small tree for each outcome. Some hold two candidates, which tests the order: "beside" has
  // a content folder in bin and one above it, and the one in bin must win.
  for (const char* d : {"beside/bin/content", "beside/content", "above/bin", "above/content", "installed/bin",
                        "installed/share/fraybox/content", "file/bin", "file/content", "none/bin"})
    fs::create_directories(root / d);
  // Only folders count: a file of that name is passed over.
  std::ofstream(root / "file/bin/content") << "not a folder";
  auto at = [&](const char* rel) { return (root / rel).string(); };
  struct Case {
    const char* env;
    std::string exeDir;
    std::string expected;
  };
  // The first row names a folder that the test doesn't create, so a path from the variable is
  // taken without looking whether it exists. The rows after it step through the places around the
  // executable down to the built-in path.
  const Case cases[] = {
      {"/elsewhere/content", at("beside/bin"), "/elsewhere/content"},
      {"", at("beside/bin"), at("beside/bin/content")},
      {"", at("above/bin"), at("above/content")},
      {"", at("installed/bin"), at("installed/share/fraybox/content")},
      {"", at("file/bin"), at("file/content")},
      {"", at("none/bin"), "/built/in"},
      {"", "", "/built/in"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Resources::ChooseContentDir(c.env, c.exeDir, "/built/in"), c.expected)
        << "env \"" << c.env << "\", executable in " << c.exeDir;
  fs::remove_all(root);

  // This test's own executable (build/tests/) finds the build tree's link to the content, not the path
  // compiled in; the variable still overrides it.
  std::string saved = std::getenv("FRAY_CONTENT_DIR") ? std::getenv("FRAY_CONTENT_DIR") : "";
  // The environment belongs to the whole process, so the old value is kept above and put back at
  // the end for the tests that follow.
  unsetenv("FRAY_CONTENT_DIR");
  std::string found = Resources::DefaultContentDir();
  // Without quotes the name is the path compiled in; in quotes it is the environment variable. The
  // two paths must differ as text but lead to the same folder, which fs::equivalent decides after
  // following links.
  EXPECT_NE(found, FRAY_CONTENT_DIR);
  EXPECT_TRUE(fs::equivalent(found, FRAY_CONTENT_DIR)) << found;
  setenv("FRAY_CONTENT_DIR", "/from/the/variable", 1);
  EXPECT_EQ(Resources::DefaultContentDir(), "/from/the/variable");
  if (saved.empty())
    unsetenv("FRAY_CONTENT_DIR");
  else
    setenv("FRAY_CONTENT_DIR", saved.c_str(), 1);
}
