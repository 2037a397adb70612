// What the recording shortcut does when pressed: decided from the sign-in
// state and the recording state alone, so the caller only carries it out.
#pragma once

#include <string_view>

#include "state/states.hpp"

namespace qv::session {

enum class ToggleAction { ShowLoginTip, Start, Stop, Ignore, AfterTyping };

std::string_view to_string(ToggleAction a);

// Idle starts; Recording and Locked stop; Pending (a hold in its activation
// delay) and Processing are ignored; a press while the text is typed is
// carried out after the typing. Signed out, nothing starts (the sign-in tip
// instead), but a recording still running stops.
constexpr ToggleAction decide_toggle(bool signed_in, state::RecordingState r) {
  const bool running = r == state::RecordingState::Recording || r == state::RecordingState::Locked;
  if (!signed_in && !running) return ToggleAction::ShowLoginTip;
  switch (r) {
    case state::RecordingState::Idle: return ToggleAction::Start;
    case state::RecordingState::Recording:
    case state::RecordingState::Locked: return ToggleAction::Stop;
    case state::RecordingState::Pending:
    case state::RecordingState::Processing: return ToggleAction::Ignore;
    case state::RecordingState::Injecting: return ToggleAction::AfterTyping;
  }
  return ToggleAction::Ignore;
}

}  // namespace qv::session
