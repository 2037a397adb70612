// Global shortcuts on X11: one XGrabKey on the root window per Lock/NumLock
// variant, detectable auto-repeat so that a held key is one press. A held
// shortcut is released by its key's release, or when the keyboard grab its
// press made ends without that release reaching us. Main thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/shell.hpp"

namespace qv::platform::gtk {

class X11Shortcuts final : public GlobalShortcuts {
 public:
  using Handler = std::function<void(const Shortcut&, ShortcutState)>;
  X11Shortcuts() = default;
  ~X11Shortcuts() override;
  // Installs the event filter; call once GTK is initialised.
  void start(Handler handler);

  Status register_shortcut(const Shortcut& shortcut) override;
  Status unregister_all() override;
  bool is_registered(const Shortcut& shortcut) const override;

  struct Grab {
    Shortcut shortcut;
    unsigned keycode;
    unsigned modifiers;  // X modifier mask
    bool held = false;
  };
  // Called by the event filter.
  void on_key(unsigned keycode, unsigned state, bool press);
  // Releases every held shortcut (the keyboard grab ended or focus was lost).
  void on_grab_lost();

 private:
  void ungrab(const Grab& g);
  Handler handler_;
  std::vector<Grab> grabs_;
  bool started_ = false;
};

}  // namespace qv::platform::gtk
