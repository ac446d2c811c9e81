#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <sys/stat.h>

#include "platform/core/world.h"

using namespace fray;
namespace fs = std::filesystem;

namespace {
// A folder that exists for one test. The name comes from the running test, so an instance must be
// created inside a test body, where current_test_info() isn't null. What an aborted run left under
// the same name is removed first.
struct TempDir {
  fs::path path;
  TempDir() {
    path = fs::temp_directory_path() /
           ("fray-prefs-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
};
// A file that can't be opened gives an empty string, so a comparison with the expected text fails
// instead of throwing.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

TEST(Preferences, ValuesDefaultsAndTypes) {
  Preferences p;
  EXPECT_EQ(p.GetInt("FirstTime", 1), 1);
  EXPECT_FALSE(p.HasKey("Nickname"));
  p.SetString("Nickname", "Ann");
  p.SetInt("FirstTime", 0);
  p.SetFloat("Volume", 0.5f);
  EXPECT_TRUE(p.HasKey("Nickname"));
  EXPECT_EQ(p.GetString("Nickname"), "Ann");
  EXPECT_EQ(p.GetInt("FirstTime", 1), 0);
  EXPECT_EQ(p.GetInt("Nickname", 42), 42) << "a value of another type reads as the default";
  EXPECT_FLOAT_EQ(p.GetFloat("Volume"), 0.5f);
  p.DeleteKey("Nickname");
  EXPECT_FALSE(p.HasKey("Nickname"));
  // These preferences have no file, and flushing them still counts as success.
  EXPECT_TRUE(p.Flush());
}

TEST(Preferences, FlushWritesAtomicallyAndReloads) {
  TempDir dir;
  // The folder "sub" doesn't exist yet, so the flush has to create it.
  std::string file = (dir.path / "sub" / "prefs.json").string();
  {
    Log log;
    Preferences p(file, &log);
    p.SetString("curPrimaryWeapon", "Carbine");
    p.SetInt("FirstTime", 0);
    EXPECT_TRUE(p.Flush());
    // The temporary file must be gone once the flush has returned.
    EXPECT_FALSE(fs::exists(file + ".tmp"));
  }
  Log log;
  Preferences again(file, &log);
  EXPECT_EQ(again.GetString("curPrimaryWeapon"), "Carbine");
  EXPECT_EQ(again.GetInt("FirstTime", 1), 0);
  // Loading an intact file writes nothing to the log.
  EXPECT_TRUE(log.Lines().empty());
}

TEST(Preferences, AnUnreadableFileIsMovedAsideNotOverwritten) {
  TempDir dir;
  fs::path file = dir.path / "prefs.json";
  // The second round damages the file again while the first ".corrupt" copy is still there, so the
  // next copy has to take the name ".corrupt.1".
  for (int round = 0; round < 2; ++round) {
    { std::ofstream(file) << "{\"Nickname\": \"Ann\""; }  // cut short
    Log log;
    Preferences p(file.string(), &log);
    EXPECT_FALSE(p.HasKey("Nickname"));
    fs::path aside =
        round == 0 ? fs::path(file.string() + ".corrupt") : fs::path(file.string() + ".corrupt.1");
    EXPECT_TRUE(fs::exists(aside)) << aside;
    EXPECT_EQ(ReadFile(aside), "{\"Nickname\": \"Ann\"");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("moved it to " + aside.string()), std::string::npos) << log.Lines()[0];
    p.SetString("Nickname", "Bob");
    // Writing works again after the damaged file was moved, and the new file doesn't touch the
    // copy.
    EXPECT_TRUE(p.Flush());
  }
  EXPECT_EQ(ReadFile(file.string() + ".corrupt"), "{\"Nickname\": \"Ann\"") << "the first copy is kept";
}

TEST(Preferences, WorldFlushesOnTeardownAndEnvironmentMovesTheFile) {
  TempDir dir;
  std::string file = (dir.path / "p.json").string();
  {
    WorldSettings s;
    s.prefsPath = file;
    World w(s);
    // No flush is called here. The value can reach the file only through the world's destructor at
    // the end of this block.
    w.GetPreferences().SetInt("curCharacter", 2);
  }
  EXPECT_NE(ReadFile(file).find("\"curCharacter\": 2"), std::string::npos);
  setenv("FRAY_PREFS_PATH", file.c_str(), 1);
  EXPECT_EQ(Preferences::DefaultPath(), file);
  unsetenv("FRAY_PREFS_PATH");
  EXPECT_NE(Preferences::DefaultPath().find("fraybox/prefs.json"), std::string::npos);
}

// What a client does with its preferences, again and again, until it is killed: start (read the file), then
// change and flush.
[[noreturn]] void RunPreferencesWriter(const std::string& file, int id) {
  // Each turn constructs the preferences anew, so reading the file is also exercised while the
  // other process writes.
  for (int start = 0;; ++start) {
    Preferences p(file, nullptr);
    for (int i = 0; i < 50; ++i) {
      p.SetString("Nickname", "Player" + std::to_string(id));
      // Counts on across starts: the third start (2) at i = 3 writes 2 * 50 + 3 = 103.
      p.SetInt("Writer" + std::to_string(id), start * 50 + i);
      // The length moves between 200 and 500 characters, so the file's size keeps changing and a
      // partial or mixed write would show as broken JSON.
      p.SetString("CurCamoCarbine", std::string(200 + (i % 7) * 50, 'a' + static_cast<char>(id)));
      p.Flush();
    }
  }
}

// The file as a reader finds it: a JSON object with a nickname, or broken (empty, cut short, missing).
bool ReadsWhole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // With exceptions turned off, a syntax error gives a discarded value, which the next line counts
  // as broken.
  auto j = nlohmann::json::parse(text, nullptr, false);
  return !j.is_discarded() && j.is_object() && j.contains("Nickname");
}

TEST(Preferences, TwoClientsOnOneMachineNeverLeaveATornFileEvenWhenKilled) {
  TempDir dir;
  fs::path file = dir.path / "prefs.json";
  {
    // The file must be whole before the writers start; otherwise a read before their first flush
    // would count as torn.
    Preferences seed(file.string(), nullptr);
    seed.SetString("Nickname", "Seed");
    ASSERT_TRUE(seed.Flush());
  }
  auto spawn = [&](int id) {
    pid_t pid = fork();
    // The child never returns from this call, so it can't go on with the test or remove the folder
    // in the destructor.
    if (pid == 0) RunPreferencesWriter(file.string(), id);
    return pid;
  };
  pid_t writers[2] = {spawn(0), spawn(1)};
  // The fixed seed repeats the same series of waits, from 2 to 11 ms before a kill.
  std::mt19937 random(7);
  constexpr int KILLS = 100;
  int brokenAfterKill = 0, tornReads = 0, reads = 0;
  for (int kill = 0; kill < KILLS; ++kill) {
    // The reader: a third client looking at the file while the two write.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 + random() % 10);
    while (std::chrono::steady_clock::now() < until) {
      ++reads;
      tornReads += !ReadsWhole(file);
    }
    // The victims alternate, so the other writer is still at work when the file is checked.
    int victim = kill % 2;
    ::kill(writers[victim], SIGKILL);
    // Waiting makes sure the process is gone before the file is checked, and leaves no zombie
    // behind.
    waitpid(writers[victim], nullptr, 0);
    brokenAfterKill += !ReadsWhole(file);
    writers[victim] = spawn(victim);
  }
  // Both writers must be dead before the folder is listed, or files of a flush in progress would
  // appear in it.
  for (pid_t w : writers) {
    ::kill(w, SIGKILL);
    waitpid(w, nullptr, 0);
  }
  int movedAside = 0;
  for (const auto& e : fs::directory_iterator(dir.path))
    movedAside += e.path().filename().string().find(".corrupt") != std::string::npos;
  std::printf("%d of %d kills left a broken file; %d of %d reads found one; %d files moved aside\n",
              brokenAfterKill, KILLS, tornReads, reads, movedAside);
  EXPECT_EQ(brokenAfterKill, 0);
  EXPECT_EQ(tornReads, 0);
  EXPECT_EQ(movedAside, 0) << "a start found a broken file and the player's settings were put aside";
  // The next start clears the killed writers' temporary files.
  Log log;
  Preferences next(file.string(), &log);
  EXPECT_TRUE(next.HasKey("Nickname"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path))
    if (e.path() != file) left.push_back(e.path().filename().string());
  EXPECT_TRUE(left.empty()) << testing::PrintToString(left);
}

TEST(Random, SeededUniformAndInRange) {
  Random a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 100; ++i) {
    uint32_t x = a.NextU32();
    EXPECT_EQ(x, b.NextU32());
    // Two generators may agree on a single number by chance, so one difference in a hundred draws
    // is enough.
    differs |= x != c.NextU32();
  }
  EXPECT_TRUE(differs);
  int bins[6] = {};
  float lo = 1, hi = 0;
  for (int i = 0; i < 60000; ++i) {
    // The integer range leaves out its upper bound, while the float range below may reach it.
    int r = a.Range(0, 6);
    ASSERT_GE(r, 0);
    ASSERT_LT(r, 6);
    ++bins[r];
    float f = a.Range(-2.0f, 2.0f);
    ASSERT_GE(f, -2.0f);
    ASSERT_LE(f, 2.0f);
    lo = std::min(lo, a.Value());
    hi = std::max(hi, a.Value());
  }
  // 60000 draws over 6 values give 10000 each, with a standard deviation of about 91, so 500
  // leaves ample room.
  for (int n : bins) EXPECT_NEAR(n, 10000, 500);
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
  // An empty range gives its bound back.
  EXPECT_EQ(a.Range(5, 5), 5);
}

TEST(Log, LinesPerWorldAndTheCurrentWorldsLog) {
  World w1, w2;
  {
    World::Scope s(w1);
    // The call names no world; the scope decides whose log receives the line.
    LogLine("Mode = Normal");
  }
  w2.GetLog().Write("other");
  EXPECT_TRUE(w1.GetLog().Contains("Mode = Normal"));
  EXPECT_FALSE(w2.GetLog().Contains("Mode = Normal"));
  EXPECT_EQ(w1.GetLog().Count("Mode"), 1);
}

#include "platform/core/application.h"

TEST(Application, LanguageAndLinks) {
  struct Case {
    const char* locale;
    const char* code;
  } cases[] = {{"de_DE.UTF-8", "de"}, {"pt_BR", "pt"}, {"fr", "fr"}, {"C", ""}, {"POSIX", ""}, {"", ""}};
  for (auto& c : cases) EXPECT_EQ(Application::LanguageFromLocale(c.locale), c.code) << c.locale;
  setenv("LC_ALL", "es_ES.UTF-8", 1);
  EXPECT_EQ(Application::SystemLanguage(), "es");
  // "C" names no language. With the other two variables out of the way as well, the fallback "en"
  // must appear.
  setenv("LC_ALL", "C", 1);
  setenv("LANG", "C", 1);
  unsetenv("LC_MESSAGES");
  EXPECT_EQ(Application::SystemLanguage(), "en");
  unsetenv("LC_ALL");
  EXPECT_FALSE(Application::OpenURL("file:///etc/passwd"));
  // The scheme is accepted elsewhere, but a line break inside the link gets it refused.
  EXPECT_FALSE(Application::OpenURL("https://example.org/\n--help"));
  EXPECT_FALSE(Application::Version().empty());
}

// An opener that stays until its browser closes (here: until the test lets it go) must not hold the game.
TEST(Application, OpeningALinkNeverWaitsForTheBrowser) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("fray_opener_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::path fifo = dir / "browser_closes";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::path opened = dir / "opened";
  {
    std::ofstream script(dir / "xdg-open");
    script << "#!/bin/sh\necho \"$1\" > " << opened << ".part && mv " << opened << ".part " << opened
           << "\ncat " << fifo << " > /dev/null\n";
  }
  fs::permissions(dir / "xdg-open", fs::perms::owner_all);
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (dir.string() + ":" + oldPath).c_str(), 1);
  // Were OpenURL to wait for the opener, it would never return: the opener waits for the line below.
  EXPECT_TRUE(Application::OpenURL("https://example.org/videos"));
  setenv("PATH", oldPath.c_str(), 1);
  std::ofstream(fifo) << "closed\n";
  while (!fs::exists(opened)) std::this_thread::yield();
  std::ifstream in(opened);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "https://example.org/videos");
  fs::remove_all(dir);
}
