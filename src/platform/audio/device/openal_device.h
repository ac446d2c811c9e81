#pragma once
// The windowed client's sound output on OpenAL Soft. Only the app includes this.
#include <memory>
#include <string>

#include "platform/audio/audio_system.h"

namespace fray {

/// Opens the default sound output and names it in `description`; nullptr and `error` set when there is none
/// (the game then stays silent).
std::unique_ptr<AudioDevice> OpenOpenAlDevice(std::string* error, std::string* description = nullptr);

}  // namespace fray
