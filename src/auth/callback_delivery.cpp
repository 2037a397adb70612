#include "auth/callback_delivery.hpp"

namespace qv::auth {

AuthCallbackServer::OnToken deliver_to_main_window(platform::Shell& shell) {
  return [&shell](const std::string& payload) {
    shell.post([&shell, payload] {
      shell.emit_all("auth_callback", platform::Json(payload));
      if (platform::Window* main = shell.window("main")) {
        (void)main->show();
        (void)main->set_focus();
      }
    });
  };
}

}  // namespace qv::auth
