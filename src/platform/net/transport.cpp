/*
 * Turns a disconnect cause into a fixed string through a switch; a number outside the enumerators
 * comes out as "?".
 */
#include "platform/net/transport.h"

namespace fray::net {

const char* CauseName(DisconnectCause cause) {
  switch (cause) {
    case DisconnectCause::CLOSED:
      return "closed";
    case DisconnectCause::TIMED_OUT:
      return "timed out";
    case DisconnectCause::REFUSED:
      return "refused";
    case DisconnectCause::LOCAL:
      return "local";
  }
  return "?";
}

}  // namespace fray::net
