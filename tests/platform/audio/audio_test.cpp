#include <gtest/gtest.h>

#include <cmath>

#include "platform/audio/audio_system.h"
#include "platform/audio/sound_library.h"
#include "platform/audio/sound_source.h"
#include "platform/audio/synth.h"
#include "platform/core/content_error.h"
#include "platform/core/world.h"
#include "platform/render/camera.h"

using namespace fray;

namespace {

// Largest absolute sample, so negative swings count as well; a clip with no samples gives 0.
float Peak(const AudioClip& c) {
  float p = 0;
  for (float s : c.samples) p = std::max(p, std::fabs(s));
  return p;
}

TEST(SynthTest, EveryKindSoundsForItsDurationWithinItsVolume) {
  // Counts up to Music, so this relies on Music being the last enumerator; a kind added after it
  // would not be covered.
  for (int k = 0; k <= static_cast<int>(SoundKind::Music); ++k) {
    SoundDesc d;
    d.kind = static_cast<SoundKind>(k);
    d.duration = 0.5f;
    d.volume = 0.7f;
    if (d.kind == SoundKind::Music) {
      d.notes = {60, -1, 64, 67};
      d.bass = {36};
      d.tempo = 120;  // an eighth note lasts 0.25 s
    }
    SCOPED_TRACE(k);
    AudioClip c = Synthesize("x", d, 22050);
    // Music takes its length from the notes and not from duration: four entries, the -1 included,
    // at 0.25 s each make 1 s.
    float expected = d.kind == SoundKind::Music ? 1.0f : 0.5f;
    EXPECT_NEAR(c.Length(), expected, 1e-3f);
    EXPECT_NEAR(Peak(c), 0.7f, 1e-4f) << "normalised to the volume, never clipping";
    for (float s : c.samples) ASSERT_TRUE(std::isfinite(s));
  }
}

// Calls Synthesize directly, past the JSON checks tested further down that refuse a strongly
// negative decay or a huge tempo. The synth has to cope with such values itself, and the length
// must stay at about 60 s even when 1e9 is asked for.
TEST(SynthTest, OutOfRangeValuesStillGiveFiniteSound) {
  SoundDesc d;
  d.decay = -1000;  // a growing envelope would overflow
  d.duration = 1e9f;
  d.frequency = -5;
  d.cutoff = 1e30f;
  for (SoundKind k : {SoundKind::Gunshot, SoundKind::Fall, SoundKind::Music}) {
    d.kind = k;
    d.notes = {60};
    d.tempo = 1e9f;
    AudioClip c = Synthesize("odd", d, 8000);
    EXPECT_LE(c.Length(), 60.01f);
    for (float s : c.samples) ASSERT_TRUE(std::isfinite(s)) << static_cast<int>(k);
  }
}

TEST(SynthTest, LoopingKindsJoinEndToStartWithoutAClick) {
  for (SoundKind kind : {SoundKind::Hum, SoundKind::Rotor, SoundKind::Wind}) {
    SoundDesc d;
    d.kind = kind;
    d.duration = 1.0f;
    // At 57.7 Hz a one-second clip would end 0.7 of the way through a cycle, so a plain oscillator
    // would jump at the seam.
    d.frequency = kind == SoundKind::Rotor ? 13.3f : 57.7f;  // not a whole number of cycles per second
    AudioClip c = Synthesize("loop", d, 22050);
    ASSERT_TRUE(SoundKindLoops(kind));
    // The jump from the last sample to the first is no bigger than the biggest step inside the clip.
    float worst = 0;
    for (size_t i = 1; i < c.samples.size(); ++i)
      worst = std::max(worst, std::fabs(c.samples[i] - c.samples[i - 1]));
    EXPECT_LE(std::fabs(c.samples.front() - c.samples.back()), worst) << static_cast<int>(kind);
  }
}

TEST(SoundLibraryTest, ShippedSoundsCoverTheGameAndBrokenEntriesAreNamed) {
  World world;
  // The default world reads its own content here, so this also fails if a listed sound is removed
  // or renamed.
  auto& lib = world.System<SoundLibrary>();
  for (const char* name : {"Revolver", "Carbine", "Sniper", "Shotgun", "Explosion", "EngineHum", "Rotor",
                           "Wind", "Pickup", "Death", "RadioMusic"}) {
    AudioClipPtr clip = lib.Find(name);
    ASSERT_TRUE(clip) << name;
    EXPECT_GT(Peak(*clip), 0.1f) << name;
  }
  // Compares the shared pointers, not the samples: both lookups must return the same clip object.
  EXPECT_EQ(lib.Find("Revolver"), lib.Find("Revolver")) << "synthesised once";
  EXPECT_EQ(lib.Find("Kazoo"), nullptr);

  struct Bad {
    const char* json;
    const char* mentions;
  };
  Bad bad[] = {
      {R"({"Song": {"kind": "Music"}})", "notes"},
      {R"({"Song": {"kind": "Music", "notes": [60, 200]}})", "MIDI"},
      {R"({"Bang": {"kind": "Gunshot", "duration": 0}})", "duration"},
      {R"({"Bang": {"kind": "Kaboom"}})", "Kaboom"},
      {R"({"Bang": {"pitch": 2}})", "pitch"},
      {R"({"Bang": {"decay": -50}})", "decay"},
      {R"({"Song": {"kind": "Music", "notes": [60], "tempo": 1e9}})", "tempo"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.json);
    // The error has to name both the source passed to LoadFromJson and the offending field or
    // value, so that a content author can find the entry.
    try {
      lib.LoadFromJson(nlohmann::json::parse(b.json), "sounds.json");
      ADD_FAILURE() << "no error";
    } catch (const ContentError& e) {
      EXPECT_NE(std::string(e.what()).find("sounds.json"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(b.mentions), std::string::npos) << e.what();
    }
  }
}

class SoundSourceTest : public ::testing::Test {
 protected:
  // The clip is 500 samples at 1000 per second, or 0.5 s, and the run times in the tests are
  // chosen around that. The source belongs to its entity in world_, so source_ is a plain pointer.
  SoundSourceTest() : scope_(world_) {
    clip_ = std::make_shared<AudioClip>();
    clip_->sampleRate = 1000;
    clip_->samples.assign(500, 0.5f);  // half a second
    source_ = &world_.CreateEntity("Speaker").AddComponent<SoundSource>();
    source_->clip = clip_;
  }
  void Run(float seconds) {
    for (int i = 0; i < static_cast<int>(std::lround(seconds / 0.05f)); ++i) world_.Frame(0.05f);
  }
  World world_;
  // Declared after world_, because it is built from it and must be destroyed before it.
  World::Scope scope_;
  std::shared_ptr<AudioClip> clip_;
  SoundSource* source_;
};

TEST_F(SoundSourceTest, PlayLastsTheClipScaledByPitchAndLoopsWrap) {
  struct Case {
    float pitch;
    bool loop;
    float runFor;
    bool playingAfter;
  };
  // The clip lasts 0.5 s divided by pitch: 0.25 s at pitch 2 and 1 s at pitch 0.5. At pitch 0 it
  // never advances, so it is still playing after 5 s. The looped case runs through the clip ten
  // times and 0.1 s into the next pass.
  Case cases[] = {{1, false, 0.4f, true},    {1, false, 0.6f, false}, {2, false, 0.3f, false},
                  {0.5f, false, 0.9f, true}, {0, false, 5, true},     {1, true, 5.1f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " loop " << c.loop << " for " << c.runFor);
    source_->pitch = c.pitch;
    source_->loop = c.loop;
    source_->Play();
    EXPECT_TRUE(source_->IsPlaying());
    Run(c.runFor);
    EXPECT_EQ(source_->IsPlaying(), c.playingAfter);
    // A looping position has to wrap back into the clip instead of growing with the total time
    // played.
    if (c.loop) {
      EXPECT_LT(source_->Time(), clip_->Length());
    }
    // Two cases are still playing after a long run and one loops, so the source is stopped before
    // the next case begins.
    source_->Stop();
  }
}

TEST_F(SoundSourceTest, OneShotsLayerAndDisablingSilencesEverything) {
  source_->PlayOneShot(clip_);
  source_->PlayOneShot(clip_, 0.5f);
  EXPECT_EQ(source_->OneShotCount(), 2);
  EXPECT_FALSE(source_->IsPlaying()) << "one-shots leave the main clip alone";
  Run(0.3f);
  // Started 0.3 s after the first two. At 0.6 s those have ended, while this one has 0.2 s left.
  source_->PlayOneShot(clip_);
  Run(0.3f);
  EXPECT_EQ(source_->OneShotCount(), 1) << "the first two ended after half a second";

  source_->loop = true;
  source_->Play();
  source_->SetEnabled(false);
  EXPECT_FALSE(source_->IsPlaying());
  EXPECT_EQ(source_->OneShotCount(), 0);
  source_->Play();
  // A one-shot asked for while the source is disabled must be dropped, not kept for later.
  source_->PlayOneShot(clip_);
  EXPECT_FALSE(source_->IsPlaying()) << "a disabled source does not start";
  EXPECT_EQ(source_->OneShotCount(), 0);
  // Enabled again first, so the missing clip is the one reason left for Play to do nothing.
  source_->SetEnabled(true);
  source_->clip = nullptr;
  source_->Play();
  EXPECT_FALSE(source_->IsPlaying()) << "nothing to play without a clip";
}

TEST_F(SoundSourceTest, VoicesFallOffWithDistanceAndShiftWithMotion) {
  Entity& cam = world_.CreateEntity("Listener");
  cam.SetTag("MainCamera");
  cam.AddComponent<Camera>();
  source_->loop = true;
  source_->minDistance = 2;
  source_->volume = 0.8f;
  source_->GetEntity().SetPosition({0, 0, 8});
  source_->Play();
  world_.Frame(0.05f);
  const auto& voices = world_.System<AudioSystem>().LastVoices();
  ASSERT_EQ(voices.size(), 1u);
  EXPECT_NEAR(voices[0].gain, 0.8f * 2 / 8, 1e-5f);
  EXPECT_NEAR(voices[0].pitch, 1, 1e-5f) << "nothing moved yet";

  // The source now closes in on the listener at 20 m/s: its pitch rises.
  for (int i = 0; i < 3; ++i) {
    source_->GetEntity().SetPosition(source_->GetEntity().Position() - Vector3{0, 0, 1});
    world_.Frame(0.05f);
  }
  EXPECT_NEAR(world_.System<AudioSystem>().LastVoices()[0].pitch, 343.0f / (343.0f - 20), 1e-3f);

  source_->spatial = false;
  world_.Frame(0.05f);
  EXPECT_NEAR(world_.System<AudioSystem>().LastVoices()[0].gain, 0.8f, 1e-5f)
      << "music is heard the same everywhere";

  // A world nobody listens to works out no voices; the source plays on and is heard again when asked.
  world_.System<AudioSystem>().SetHeard(false);
  world_.Frame(0.05f);
  EXPECT_TRUE(world_.System<AudioSystem>().LastVoices().empty());
  EXPECT_TRUE(source_->IsPlaying());
  world_.System<AudioSystem>().SetHeard(true);
  world_.Frame(0.05f);
  EXPECT_EQ(world_.System<AudioSystem>().LastVoices().size(), 1u);
}

TEST(SoundLibraryTest, WorldsShareAClipOnlyWhileItsDescriptionIsTheSame) {
  World a, b;
  AudioClipPtr shot = a.System<SoundLibrary>().Find("Revolver");
  ASSERT_TRUE(shot);
  EXPECT_EQ(b.System<SoundLibrary>().Find("Revolver"), shot) << "synthesised once for the process";
  World c;
  c.System<SoundLibrary>().Names();  // the shipped sounds first, then one of them written anew
  c.System<SoundLibrary>().LoadFromJson(
      nlohmann::json::parse(R"({"Revolver": {"kind": "Chime", "frequency": 440, "duration": 0.2}})"),
      "sounds.json");
  AudioClipPtr tone = c.System<SoundLibrary>().Find("Revolver");
  ASSERT_TRUE(tone);
  EXPECT_NE(tone, shot) << "another description is another sound";
  EXPECT_NEAR(tone->Length(), 0.2f, 0.01f);
  EXPECT_EQ(World().System<SoundLibrary>().Find("Revolver"), shot);
}

TEST(SoundLibraryTest, TemplatesNameTheirClipsAndPlayOnCreation) {
  WorldSettings ws;
  ws.contentDir = std::string(FRAY_TESTS_DIR "/platform/audio/content");
  World world(ws);
  Entity* radio = world.Instantiate("Radio", {}, {});
  ASSERT_TRUE(radio);
  auto* src = radio->GetComponent<SoundSource>();
  ASSERT_TRUE(src && src->clip);
  EXPECT_EQ(src->clip, world.System<SoundLibrary>().Find("Hum"));
  EXPECT_TRUE(src->IsPlaying()) << "playOnAwake starts it as it is created";
  for (int i = 0; i < 60; ++i) world.Frame(0.05f);
  EXPECT_TRUE(src->IsPlaying()) << "a looping clip plays on past its length";
  radio->SetActive(false);
  EXPECT_FALSE(src->IsPlaying());
  radio->SetActive(true);
  EXPECT_TRUE(src->IsPlaying()) << "and starts again when shown again";

  EXPECT_EQ(world.Instantiate("BadRadio", {}, {}), nullptr);
  EXPECT_TRUE(world.GetLog().Contains("Kazoo"));
}

TEST(AudioMathTest, DistanceGainAndDopplerPitch) {
  struct GainCase {
    float d, min, max, gain;
  };
  // Gain is min / d with d held between min and max: 1 / 4 = 0.25, and at 50 the max of 10 gives
  // 0.1. With min at 0 the gain must still be slightly positive; 0.0002 at 5 m corresponds to a
  // min of 0.001.
  for (GainCase c :
       {GainCase{0, 1, 10, 1}, {1, 1, 10, 1}, {4, 1, 10, 0.25f}, {50, 1, 10, 0.1f}, {5, 0, 10, 0.0002f}})
    EXPECT_NEAR(DistanceGain(c.d, c.min, c.max), c.gain, 1e-4f) << c.d;
  Vector3 still{};
  EXPECT_FLOAT_EQ(DopplerPitch({}, still, {0, 0, 10}, {0, 0, -10}, 0), 1) << "level 0 turns it off";
  // Arguments are listener position and velocity, source position and velocity, then level. A
  // source at z = 10 moving toward +z recedes, so the pitch is 343 / (343 + 10).
  EXPECT_NEAR(DopplerPitch({}, still, {0, 0, 10}, {0, 0, 10}, 1), 343.0f / 353.0f, 1e-5f) << "receding";
  EXPECT_NEAR(DopplerPitch({}, {0, 0, 10}, {0, 0, 10}, still, 1), 353.0f / 343.0f, 1e-5f)
      << "listener closing";
  // At 1000 m/s the plain formula divides by 343 - 1000 and turns negative, so the speed has to be
  // limited for the pitch to stay finite and above 1.
  float fast = DopplerPitch({}, still, {0, 0, 10}, {0, 0, -1000}, 1);
  EXPECT_TRUE(std::isfinite(fast));
  EXPECT_GT(fast, 1);
}

}  // namespace
