#pragma once
#include <string>

namespace fray {

/// A room that wants bots: the create-room dialog asks (in the world's state), the client's main loop runs
/// them as extra clients of its process (and takes the request back by setting `count` to 0). The request
/// lives with the menu that makes it, so that the menu needs nothing of the bots themselves.
struct BotFillRequest {
  std::string room;
  int count = 0;
};

}  // namespace fray
