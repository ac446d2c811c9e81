#include "frontend/disconnect_notice.h"

#include "frontend/i18n.h"

namespace fray {

namespace {
std::string Translated(const std::string& key) {
  return I18n::Text(key);
}
}  // namespace

std::string DisconnectReasonText(net::DisconnectCause cause, const std::string& reason) {
  // A reason other than the cause's own name is the server's: it removed this client, and says why.
  if (!reason.empty() && reason != net::CauseName(cause))
    return Translated("Removed by the room server:") + " " + reason;
  switch (cause) {
    case net::DisconnectCause::TIMED_OUT:
      return Translated("Timed out: the room server stopped answering");
    case net::DisconnectCause::CLOSED:
      return Translated("The room server closed the connection");
    case net::DisconnectCause::REFUSED:
      return Translated("No room server answers there");
    case net::DisconnectCause::LOCAL:
      break;
  }
  return Translated("Disconnected");
}

}  // namespace fray
