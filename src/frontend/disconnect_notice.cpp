#include "frontend/disconnect_notice.h"

#include "frontend/i18n.h"

namespace fray {

std::string DisconnectReasonText(net::DisconnectCause cause, const std::string& reason) {
  // A reason other than the cause's own name is the server's: it removed this client, and says why.
  if (!reason.empty() && reason != net::CauseName(cause))
    return I18n::Translated("Removed by the room server:") + " " + reason;
  switch (cause) {
    case net::DisconnectCause::TIMED_OUT:
      return I18n::Translated("Timed out: the room server stopped answering");
    case net::DisconnectCause::CLOSED:
      return I18n::Translated("The room server closed the connection");
    case net::DisconnectCause::REFUSED:
      return I18n::Translated("No room server answers there");
    case net::DisconnectCause::LOCAL:
      break;
  }
  return I18n::Translated("Disconnected");
}

}  // namespace fray
