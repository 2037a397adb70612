// Hands a loopback callback's tokens to the pages: the event `auth_callback`
// to every window (its payload the JSON text as a JSON string, as the deep
// link's is), then window "main" shown and focused (not un-minimised).
//
// Threading: the returned callback may run on any thread (the server's); it
// posts to the shell's main thread and returns at once.
// Lifetime: the shell outlives the server that holds the callback.
// Failure: window operations that fail are ignored, as for the deep link.
#pragma once

#include "auth/callback_server.hpp"
#include "platform/shell.hpp"

namespace qv::auth {

AuthCallbackServer::OnToken deliver_to_main_window(platform::Shell& shell);

}  // namespace qv::auth
