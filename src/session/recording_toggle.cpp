#include "session/recording_toggle.hpp"

namespace qv::session {

std::string_view to_string(ToggleAction a) {
  switch (a) {
    case ToggleAction::ShowLoginTip: return "show_login_tip";
    case ToggleAction::Start: return "start";
    case ToggleAction::Stop: return "stop";
    case ToggleAction::Ignore: return "ignore";
    case ToggleAction::AfterTyping: return "after_typing";
  }
  return "ignore";
}

}  // namespace qv::session
