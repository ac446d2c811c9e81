#include "platform/audio/sound_library.h"

#include <mutex>

#include "platform/core/world.h"

namespace fray {
namespace {
constexpr const char* SOUNDS_FILE = "sounds.json";

// The clips the worlds of this process hold, by name and description: a clip is a pure function of the two
// and read-only, so the bot worlds of one process (or a test's clients) synthesise each once and share it.
std::mutex sharedClipsMutex;
std::map<std::string, std::weak_ptr<const AudioClip>> sharedClips;

}  // namespace

AudioClipPtr SoundLibrary::Find(const std::string& name) {
  EnsureLoaded();
  if (auto it = clips_.find(name); it != clips_.end()) return it->second;
  auto d = descs_.find(name);
  if (d == descs_.end()) return nullptr;
  std::string key = name + '\n' + descTexts_[name];
  std::lock_guard lock(sharedClipsMutex);
  AudioClipPtr clip = sharedClips[key].lock();
  if (!clip) {
    clip = std::make_shared<const AudioClip>(Synthesize(name, d->second));
    sharedClips[key] = clip;
  }
  clips_[name] = clip;
  return clip;
}

std::vector<std::string> SoundLibrary::Names() {
  EnsureLoaded();
  return order_;
}

void SoundLibrary::Preload() {
  for (const std::string& n : Names()) Find(n);
}

void SoundLibrary::EnsureLoaded() {
  if (loaded_) return;
  loaded_ = true;
  if (!world_.GetResources().Exists(SOUNDS_FILE)) return;
  LoadFromJson(world_.GetResources().Json(SOUNDS_FILE), SOUNDS_FILE);
}

void SoundLibrary::LoadFromJson(const nlohmann::json& j, const std::string& file) {
  LoadContext ctx(file, world_);
  if (!j.is_object()) ctx.Fail("expected an object of sound name to sound");
  for (auto& [name, value] : j.items()) {
    ctx.Push(name);
    if (!value.is_object()) ctx.Fail(std::string("expected an object, got ") + JsonTypeName(value));
    SoundDesc d;
    LoadFieldsFromJson(
        value, [&d](FieldVisitor& v) { d.Fields(v); }, ctx);
    if (d.duration <= 0 || d.duration > 60) ctx.Fail("duration must be above 0 and at most 60 seconds");
    if (d.volume < 0 || d.volume > 1) ctx.Fail("volume must be 0 to 1");
    if (d.frequency <= 0 || d.frequency > 20000) ctx.Fail("frequency must be above 0 and at most 20000 Hz");
    if (d.frequencyEnd < 0 || d.frequencyEnd > 20000) ctx.Fail("frequencyEnd must be 0 to 20000 Hz");
    if (d.cutoff <= 0 || d.cutoff > 20000) ctx.Fail("cutoff must be above 0 and at most 20000 Hz");
    if (d.decay < 0 || d.decay > 1000) ctx.Fail("decay must be 0 to 1000 per second");
    if (d.tempo < 20 || d.tempo > 400) ctx.Fail("tempo must be 20 to 400 beats per minute");
    if (d.kind == SoundKind::Music && d.notes.empty()) ctx.Fail("music needs notes");
    for (int note : d.notes)
      if (note < -1 || note > 127) ctx.Fail("a note is a MIDI number 0..127 or -1 for a rest");
    for (int note : d.bass)
      if (note < -1 || note > 127) ctx.Fail("a bass note is a MIDI number 0..127 or -1 for a rest");
    ctx.Pop();
    if (!descs_.contains(name)) order_.push_back(name);
    descs_[name] = d;
    descTexts_[name] = value.dump();
    clips_.erase(name);
  }
}

void FieldTraits<AudioClipPtr>::Load(const nlohmann::json& j, AudioClipPtr& v, LoadContext& ctx) {
  v.reset();
  if (j.is_null()) return;
  std::string name;
  FieldTraits<std::string>::Load(j, name, ctx);
  if (name.empty()) return;
  v = ctx.GetWorld().System<SoundLibrary>().Find(name);
  if (!v) ctx.Fail("unknown sound \"" + name + "\" (not in " + SOUNDS_FILE + ")");
}

}  // namespace fray
