#include "platform/linux/atspi_accessibility.hpp"

#include <atspi/atspi.h>
#include <gio/gio.h>

#include <cstdlib>
#include <functional>

namespace qv::platform::linux_backend {
namespace {

constexpr int kMaxNodes = 3000;
constexpr int kCallTimeoutMs = 500;

using Lock = std::shared_ptr<std::recursive_mutex>;

// Frees a GError and turns it into an error code.
int take_error(GError* err) {
  if (err) g_error_free(err);
  return kAxCannotComplete;
}

bool has_state(AtspiAccessible* acc, AtspiStateType state) {
  AtspiStateSet* set = atspi_accessible_get_state_set(acc);
  if (!set) return false;
  const bool yes = atspi_state_set_contains(set, state);
  g_object_unref(set);
  return yes;
}

class AtspiElement final : public AxElement {
 public:
  AtspiElement(Lock lock, AtspiAccessible* acc) : lock_(std::move(lock)), acc_(acc) {}  // takes a reference
  ~AtspiElement() override {
    std::lock_guard g(*lock_);
    g_object_unref(acc_);
  }

  AxResult<std::optional<std::string>> value() override {
    std::lock_guard g(*lock_);
    if (secure_locked()) return std::unexpected(kAxAttributeUnsupported);
    AtspiText* text = atspi_accessible_get_text_iface(acc_);
    if (!text) return std::optional<std::string>{};
    GError* err = nullptr;
    gchar* s = atspi_text_get_text(text, 0, -1, &err);
    g_object_unref(text);
    if (!s) return std::unexpected(take_error(err));
    std::string out(s);
    g_free(s);
    return std::optional<std::string>(std::move(out));
  }

  AxResult<std::vector<std::shared_ptr<AxElement>>> children() override {
    std::lock_guard g(*lock_);
    GError* err = nullptr;
    const int n = atspi_accessible_get_child_count(acc_, &err);
    if (n < 0) return std::unexpected(take_error(err));
    std::vector<std::shared_ptr<AxElement>> out;
    for (int i = 0; i < n; ++i) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(acc_, i, nullptr);
      out.push_back(child ? std::make_shared<AtspiElement>(lock_, child) : nullptr);
    }
    return out;
  }

  AxResult<Role> role() override {
    std::lock_guard g(*lock_);
    GError* err = nullptr;
    const AtspiRole r = atspi_accessible_get_role(acc_, &err);
    if (err) return std::unexpected(take_error(err));
    gchar* name = atspi_role_get_name(r);
    Role out{RoleKind::Other, name ? name : "(unknown)"};
    g_free(name);
    switch (r) {
      case ATSPI_ROLE_ENTRY: out.kind = RoleKind::TextField; break;
      case ATSPI_ROLE_TEXT:  // GTK's one-line entries are "text" with the single-line state
        out.kind = has_state(acc_, ATSPI_STATE_SINGLE_LINE) ? RoleKind::TextField : RoleKind::TextArea;
        break;
      case ATSPI_ROLE_DOCUMENT_TEXT:
      case ATSPI_ROLE_TERMINAL: out.kind = RoleKind::TextArea; break;
      case ATSPI_ROLE_COMBO_BOX: out.kind = RoleKind::ComboBox; break;
      case ATSPI_ROLE_PASSWORD_TEXT: out.kind = RoleKind::Password; break;
      default: break;
    }
    return out;
  }

  bool is_secure() override {
    std::lock_guard g(*lock_);
    return secure_locked();
  }

  AxResult<TextRange> selected_range() override {
    std::lock_guard g(*lock_);
    AtspiText* text = atspi_accessible_get_text_iface(acc_);
    if (!text) return std::unexpected(kAxAttributeUnsupported);
    auto range = range_locked(text);
    g_object_unref(text);
    return range;
  }

  AxResult<Rect> bounds_for_range(TextRange range) override {
    std::lock_guard g(*lock_);
    AtspiText* text = atspi_accessible_get_text_iface(acc_);
    if (!text) return std::unexpected(kAxAttributeUnsupported);
    auto rect = extents_locked(text, static_cast<int>(range.location));
    // Past the last character toolkits answer an empty box: use the right
    // edge of the character before.
    if (rect && rect->width == 0 && rect->height == 0 && range.location > 0) {
      auto prev = extents_locked(text, static_cast<int>(range.location - 1));
      if (prev && prev->height > 0) rect = Rect{prev->x + prev->width, prev->y, 0, prev->height};
    }
    g_object_unref(text);
    if (rect && rect->width == 0 && rect->height == 0) return std::unexpected(kAxNoValue);
    return rect;
  }

  AxResult<Point> position() override {
    auto r = component_extents();
    if (!r) return std::unexpected(r.error());
    return Point{r->x, r->y};
  }

  AxResult<Size> size() override {
    auto r = component_extents();
    if (!r) return std::unexpected(r.error());
    return Size{r->width, r->height};
  }

  int set_selected_text(std::string_view s) override {
    std::lock_guard g(*lock_);
    AtspiEditableText* edit = atspi_accessible_get_editable_text_iface(acc_);
    AtspiText* text = atspi_accessible_get_text_iface(acc_);
    int code = 0;
    if (!edit || !text) {
      code = kAxAttributeUnsupported;
    } else if (auto range = range_locked(text); !range) {
      code = range.error();
    } else {
      const std::string bytes(s);
      GError* err = nullptr;
      int pos = static_cast<int>(range->location);
      if (range->length > 0 &&
          !atspi_editable_text_delete_text(edit, pos, static_cast<int>(range->location + range->length), &err)) {
        code = take_error(err);
      } else if (!atspi_editable_text_insert_text(edit, pos, bytes.c_str(), static_cast<int>(bytes.size()), &err)) {
        code = take_error(err);
      } else {
        const auto inserted = static_cast<int>(g_utf8_strlen(bytes.c_str(), static_cast<gssize>(bytes.size())));
        atspi_text_set_caret_offset(text, pos + inserted, nullptr);
      }
    }
    if (edit) g_object_unref(edit);
    if (text) g_object_unref(text);
    return code;
  }

  int set_value(std::string_view s) override {
    std::lock_guard g(*lock_);
    AtspiEditableText* edit = atspi_accessible_get_editable_text_iface(acc_);
    if (!edit) return kAxAttributeUnsupported;
    const std::string bytes(s);
    GError* err = nullptr;
    const bool ok = atspi_editable_text_set_text_contents(edit, bytes.c_str(), &err);
    g_object_unref(edit);
    return ok ? 0 : take_error(err);
  }

 private:
  bool secure_locked() {
    return atspi_accessible_get_role(acc_, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
  }

  AxResult<TextRange> range_locked(AtspiText* text) {
    GError* err = nullptr;
    if (atspi_text_get_n_selections(text, nullptr) > 0) {
      AtspiRange* r = atspi_text_get_selection(text, 0, &err);
      if (r) {
        TextRange out{r->start_offset, r->end_offset - r->start_offset};
        g_free(r);
        if (out.length >= 0) return out;
      } else if (err) {
        g_error_free(err);
        err = nullptr;
      }
    }
    const int caret = atspi_text_get_caret_offset(text, &err);
    if (err || caret < 0) return std::unexpected(take_error(err));
    return TextRange{caret, 0};
  }

  AxResult<Rect> extents_locked(AtspiText* text, int offset) {
    GError* err = nullptr;
    AtspiRect* r = atspi_text_get_character_extents(text, offset, ATSPI_COORD_TYPE_SCREEN, &err);
    if (!r) return std::unexpected(take_error(err));
    Rect out{double(r->x), double(r->y), double(r->width), double(r->height)};
    g_free(r);
    return out;
  }

  AxResult<Rect> component_extents() {
    std::lock_guard g(*lock_);
    AtspiComponent* comp = atspi_accessible_get_component_iface(acc_);
    if (!comp) return std::unexpected(kAxNoValue);
    GError* err = nullptr;
    AtspiRect* r = atspi_component_get_extents(comp, ATSPI_COORD_TYPE_SCREEN, &err);
    g_object_unref(comp);
    if (!r) return std::unexpected(take_error(err));
    Rect out{double(r->x), double(r->y), double(r->width), double(r->height)};
    g_free(r);
    return out;
  }

  Lock lock_;
  AtspiAccessible* acc_;
};

// Depth-first search for the focused element below `acc` (new reference).
AtspiAccessible* find_focused(AtspiAccessible* acc, int& budget) {
  if (--budget < 0) return nullptr;
  if (has_state(acc, ATSPI_STATE_FOCUSED)) return static_cast<AtspiAccessible*>(g_object_ref(acc));
  // Large managed containers (tables, lists) hold their focus in the state of
  // a child that they create on demand; walking them is too costly.
  if (has_state(acc, ATSPI_STATE_MANAGES_DESCENDANTS)) return nullptr;
  const int n = atspi_accessible_get_child_count(acc, nullptr);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* child = atspi_accessible_get_child_at_index(acc, i, nullptr);
    if (!child) continue;
    // The focused element and all its ancestors are on screen: hidden
    // windows, tabs and pages need no visit.
    AtspiAccessible* found = has_state(child, ATSPI_STATE_SHOWING) ? find_focused(child, budget) : nullptr;
    g_object_unref(child);
    if (found) return found;
  }
  return nullptr;
}

// The application object of a process (new reference), or null.
AtspiAccessible* find_app(int32_t pid) {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return nullptr;
  AtspiAccessible* app = nullptr;
  const int n = atspi_accessible_get_child_count(desktop, nullptr);
  for (int i = 0; i < n && !app; ++i) {
    AtspiAccessible* candidate = atspi_accessible_get_child_at_index(desktop, i, nullptr);
    if (!candidate) continue;
    if (static_cast<int32_t>(atspi_accessible_get_process_id(candidate, nullptr)) == pid) app = candidate;
    else g_object_unref(candidate);
  }
  g_object_unref(desktop);
  return app;
}

bool accessibility_bus_reachable() {
  const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!session || !*session) return false;
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                                                nullptr, G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, 2000,
                                                nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    if (err) g_error_free(err);
    return false;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  // The launcher can answer with the address of a bus that is gone; libatspi
  // would abort on it, so connect once here first.
  GDBusConnection* a11y = nullptr;
  if (address && *address) {
    a11y = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &err);
  }
  g_variant_unref(reply);
  if (!a11y) {
    if (err) g_error_free(err);
    return false;
  }
  g_dbus_connection_close_sync(a11y, nullptr, nullptr);
  g_object_unref(a11y);
  return true;
}

}  // namespace

AtspiAccessibility::AtspiAccessibility(Frontmost& frontmost)
    : frontmost_(frontmost), mutex_(std::make_shared<std::recursive_mutex>()) {}

bool AtspiAccessibility::ensure_init() {
  std::lock_guard g(*mutex_);
  if (init_state_ == 0) {
    init_state_ = -1;
    if (accessibility_bus_reachable() && atspi_init() >= 0) {
      atspi_set_timeout(kCallTimeoutMs, 2000);
      init_state_ = 1;
    }
  }
  return init_state_ == 1;
}

bool AtspiAccessibility::is_trusted() { return ensure_init(); }

bool AtspiAccessibility::system_element_available() {
  if (!ensure_init()) return false;
  std::lock_guard g(*mutex_);
  AtspiAccessible* desktop = atspi_get_desktop(0);
  if (!desktop) return false;
  g_object_unref(desktop);
  return true;
}

AxResult<AxElementPtr> AtspiAccessibility::app_focused(int32_t pid) {
  if (!ensure_init()) return std::unexpected(kAxCannotComplete);
  std::lock_guard g(*mutex_);
  AtspiAccessible* app = find_app(pid);
  if (!app) return std::unexpected(kAxCannotComplete);
  int budget = kMaxNodes;
  AtspiAccessible* focused = find_focused(app, budget);
  g_object_unref(app);
  if (!focused) return AxElementPtr{};
  return AxElementPtr(std::make_shared<AtspiElement>(mutex_, focused));
}

AxResult<AxElementPtr> AtspiAccessibility::system_focused() {
  if (!ensure_init()) return std::unexpected(kAxCannotComplete);
  auto pid = frontmost_.frontmost_pid();
  if (!pid || *pid <= 0) return std::unexpected(kAxNoValue);
  auto focused = app_focused(*pid);
  if (!focused) return std::unexpected(kAxNoValue);
  if (!*focused) return std::unexpected(kAxNoValue);
  return focused;
}

ManualAccessibilityResult AtspiAccessibility::set_manual_accessibility(int32_t pid) {
  if (!ensure_init()) return {false, 0};
  {
    std::lock_guard g(*mutex_);
    AtspiAccessible* app = find_app(pid);
    if (!app) return {false, 0};
    g_object_unref(app);
  }
  // Toolkits that expose their tree only when asked watch this property.
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) return {true, take_error(err)};
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  g_object_unref(bus);
  if (!reply) return {true, take_error(err)};
  g_variant_unref(reply);
  return {true, 0};
}

}  // namespace qv::platform::linux_backend
