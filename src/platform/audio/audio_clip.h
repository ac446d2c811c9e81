#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/core/reflection.h"

namespace fray {

/// A mono sound in memory, samples in -1..1.
struct AudioClip {
  std::string name;
  int sampleRate = 22050;
  std::vector<float> samples;
  /// Seconds the clip lasts at pitch 1.
  float Length() const {
    return sampleRate > 0 ? static_cast<float>(samples.size()) / static_cast<float>(sampleRate) : 0;
  }
};

using AudioClipPtr = std::shared_ptr<const AudioClip>;

/// A sound clip field is written as the name of a sound of content/sounds.json; an unknown name fails the
/// load.
template <>
struct FieldTraits<AudioClipPtr> {
  /// Looks the name up in the world's sound library; fails the load naming the sound when it is unknown.
  static void Load(const nlohmann::json& j, AudioClipPtr& v, LoadContext& ctx);
  /// By the clip's name.
  static void Hash(const AudioClipPtr& v, StateHasher& h) { h.String(v ? v->name : std::string()); }
};

}  // namespace fray
