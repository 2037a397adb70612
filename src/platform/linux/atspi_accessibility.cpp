#include "platform/linux/atspi_accessibility.hpp"

#include <unistd.h>

#include <chrono>

#include <glib.h>

namespace qv::platform::linux_backend {
namespace {

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kEditable = "org.a11y.atspi.EditableText";
constexpr const char* kComponent = "org.a11y.atspi.Component";

// AT-SPI wire values (the protocol's enumerations).
constexpr guint32 kStateFocused = 12;
constexpr guint32 kStateShowing = 25;
constexpr guint32 kStateSingleLine = 26;
constexpr guint32 kStateManagesDescendants = 31;
constexpr guint32 kRoleComboBox = 11;
constexpr guint32 kRolePasswordText = 40;
constexpr guint32 kRoleTerminal = 60;
constexpr guint32 kRoleText = 61;
constexpr guint32 kRoleEntry = 79;
constexpr guint32 kRoleDocumentText = 94;
constexpr guint32 kCoordScreen = 0;
// Children beyond this many are not listed one by one when an object cannot
// give them all in one answer.
constexpr int kMaxChildrenByIndex = 200;

using Clock = std::chrono::steady_clock;

bool is_null_ref(const AtspiRef& r) { return r.name.empty() || r.path == "/org/a11y/atspi/null"; }

// The state bits of an object (the first word holds every state we ask about).
AxResult<guint32> states(AtspiBus& bus, const AtspiRef& ref, int limit_ms = kAtspiCallLimitMs) {
  auto r = bus.call(ref, kAccessible, "GetState", nullptr, G_VARIANT_TYPE("(au)"), limit_ms);
  if (!r) return std::unexpected(r.error());
  GVariant* words = g_variant_get_child_value(r->get(), 0);
  gsize n = 0;
  const auto* bits = static_cast<const guint32*>(g_variant_get_fixed_array(words, &n, sizeof(guint32)));
  const guint32 first = n > 0 ? bits[0] : 0;
  g_variant_unref(words);
  return first;
}

bool has(guint32 bits, guint32 state) { return (bits >> state) & 1u; }

AxResult<guint32> role_of(AtspiBus& bus, const AtspiRef& ref) {
  auto r = bus.call(ref, kAccessible, "GetRole", nullptr, G_VARIANT_TYPE("(u)"));
  if (!r) return std::unexpected(r.error());
  guint32 role = 0;
  g_variant_get(r->get(), "(u)", &role);
  return role;
}

std::vector<AtspiRef> refs_of(GVariant* array) {
  std::vector<AtspiRef> out;
  GVariantIter it;
  g_variant_iter_init(&it, array);
  const gchar* name = nullptr;
  const gchar* path = nullptr;
  while (g_variant_iter_next(&it, "(&s&o)", &name, &path)) out.push_back(AtspiRef{name, path});
  return out;
}

// The children of an object. Some objects refuse the list in one answer;
// those are asked child by child, up to kMaxChildrenByIndex.
AxResult<std::vector<AtspiRef>> children_of(AtspiBus& bus, const AtspiRef& ref, int limit_ms = kAtspiCallLimitMs) {
  auto all = bus.call(ref, kAccessible, "GetChildren", nullptr, G_VARIANT_TYPE("(a(so))"), limit_ms);
  if (all) {
    GVariant* array = g_variant_get_child_value(all->get(), 0);
    auto out = refs_of(array);
    g_variant_unref(array);
    return out;
  }
  if (all.error() == kAxCannotComplete) return std::unexpected(all.error());
  auto count = bus.property(ref, kAccessible, "ChildCount", limit_ms);
  if (!count) return std::unexpected(count.error());
  const int n = g_variant_is_of_type(count->get(), G_VARIANT_TYPE_INT32) ? g_variant_get_int32(count->get()) : 0;
  std::vector<AtspiRef> out;
  for (int i = 0; i < n && i < kMaxChildrenByIndex; ++i) {
    auto child = bus.call(ref, kAccessible, "GetChildAtIndex", g_variant_new("(i)", i), G_VARIANT_TYPE("((so))"),
                          limit_ms);
    if (!child) {
      if (child.error() == kAxCannotComplete) break;
      continue;
    }
    const gchar* name = nullptr;
    const gchar* path = nullptr;
    g_variant_get(child->get(), "((&s&o))", &name, &path);
    out.push_back(AtspiRef{name, path});
  }
  return out;
}

// Text that is not valid UTF-8 is cut at its first bad byte.
std::string valid_prefix(const gchar* s) {
  const gchar* end = nullptr;
  if (g_utf8_validate(s, -1, &end)) return std::string(s);
  return std::string(s, static_cast<std::size_t>(end - s));
}

Rect rect_of(GVariant* four) {
  gint32 x = 0, y = 0, w = 0, h = 0;
  g_variant_get(four, "((iiii))", &x, &y, &w, &h);
  return Rect{double(x), double(y), double(w), double(h)};
}

class BusElement final : public AxElement {
 public:
  BusElement(std::shared_ptr<AtspiBus> bus, AtspiRef ref) : bus_(std::move(bus)), ref_(std::move(ref)) {}

  AxResult<std::optional<std::string>> value() override {
    if (is_secure()) return std::unexpected(kAxAttributeUnsupported);
    auto r = bus_->call(ref_, kText, "GetText", g_variant_new("(ii)", 0, -1), G_VARIANT_TYPE("(s)"));
    if (!r) {
      if (r.error() == kAxAttributeUnsupported) return std::optional<std::string>{};  // not a text element
      return std::unexpected(r.error());
    }
    const gchar* s = nullptr;
    g_variant_get(r->get(), "(&s)", &s);
    return std::optional<std::string>(valid_prefix(s ? s : ""));
  }

  AxResult<std::vector<std::shared_ptr<AxElement>>> children() override {
    auto kids = children_of(*bus_, ref_);
    if (!kids) return std::unexpected(kids.error());
    std::vector<std::shared_ptr<AxElement>> out;
    out.reserve(kids->size());
    for (auto& k : *kids) out.push_back(is_null_ref(k) ? nullptr : std::make_shared<BusElement>(bus_, std::move(k)));
    return out;
  }

  AxResult<Role> role() override {
    auto r = role_of(*bus_, ref_);
    if (!r) return std::unexpected(r.error());
    auto name = bus_->call(ref_, kAccessible, "GetRoleName", nullptr, G_VARIANT_TYPE("(s)"));
    Role out{RoleKind::Other, "(unknown)"};
    if (name) {
      const gchar* s = nullptr;
      g_variant_get(name->get(), "(&s)", &s);
      if (s && *s) out.name = s;
    }
    switch (*r) {
      case kRoleEntry: out.kind = RoleKind::TextField; break;
      case kRoleText: {  // GTK's one-line entries are "text" with the single-line state
        auto bits = states(*bus_, ref_);
        out.kind = bits && has(*bits, kStateSingleLine) ? RoleKind::TextField : RoleKind::TextArea;
        break;
      }
      case kRoleDocumentText:
      case kRoleTerminal: out.kind = RoleKind::TextArea; break;
      case kRoleComboBox: out.kind = RoleKind::ComboBox; break;
      case kRolePasswordText: out.kind = RoleKind::Password; break;
      default: break;
    }
    return out;
  }

  // An element whose role cannot be read counts as secure: its text is
  // never worth the risk.
  bool is_secure() override {
    auto r = role_of(*bus_, ref_);
    return !r || *r == kRolePasswordText;
  }

  AxResult<TextRange> selected_range() override {
    auto n = bus_->call(ref_, kText, "GetNSelections", nullptr, G_VARIANT_TYPE("(i)"));
    if (!n) return std::unexpected(n.error());
    gint32 count = 0;
    g_variant_get(n->get(), "(i)", &count);
    if (count > 0) {
      auto sel = bus_->call(ref_, kText, "GetSelection", g_variant_new("(i)", 0), G_VARIANT_TYPE("(ii)"));
      if (sel) {
        gint32 from = 0, to = 0;
        g_variant_get(sel->get(), "(ii)", &from, &to);
        if (to >= from) return TextRange{from, to - from};
      }
    }
    auto caret = bus_->property(ref_, kText, "CaretOffset");
    if (!caret) return std::unexpected(caret.error());
    if (!g_variant_is_of_type(caret->get(), G_VARIANT_TYPE_INT32)) return std::unexpected(kAxNoValue);
    const gint32 at = g_variant_get_int32(caret->get());
    if (at < 0) return std::unexpected(kAxNoValue);
    return TextRange{at, 0};
  }

  AxResult<Rect> bounds_for_range(TextRange range) override {
    auto rect = extents(static_cast<int>(range.location));
    // Past the last character toolkits answer an empty box: use the right
    // edge of the character before.
    if (rect && rect->width == 0 && rect->height == 0 && range.location > 0) {
      auto prev = extents(static_cast<int>(range.location - 1));
      if (prev && prev->height > 0) rect = Rect{prev->x + prev->width, prev->y, 0, prev->height};
    }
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
    auto range = selected_range();
    if (!range) return range.error();
    const std::string bytes(s);
    const int pos = static_cast<int>(range->location);
    if (range->length > 0) {
      if (int code = editable_call("DeleteText", g_variant_new("(ii)", pos, static_cast<int>(pos + range->length))))
        return code;
    }
    if (int code = editable_call("InsertText", g_variant_new("(isi)", pos, bytes.c_str(), static_cast<int>(bytes.size()))))
      return code;
    const auto inserted = static_cast<int>(g_utf8_strlen(bytes.c_str(), static_cast<gssize>(bytes.size())));
    (void)bus_->call(ref_, kText, "SetCaretOffset", g_variant_new("(i)", pos + inserted), G_VARIANT_TYPE("(b)"));
    return 0;
  }

  int set_value(std::string_view s) override {
    const std::string bytes(s);
    return editable_call("SetTextContents", g_variant_new("(s)", bytes.c_str()));
  }

 private:
  // 0 when the editable-text method answered true.
  int editable_call(const char* method, GVariant* params) {
    auto r = bus_->call(ref_, kEditable, method, params, G_VARIANT_TYPE("(b)"));
    if (!r) return r.error();
    gboolean ok = FALSE;
    g_variant_get(r->get(), "(b)", &ok);
    return ok ? 0 : kAxCannotComplete;
  }

  AxResult<Rect> extents(int offset) {
    auto r = bus_->call(ref_, kText, "GetCharacterExtents", g_variant_new("(iu)", offset, kCoordScreen),
                        G_VARIANT_TYPE("(iiii)"));
    if (!r) return std::unexpected(r.error());
    gint32 x = 0, y = 0, w = 0, h = 0;
    g_variant_get(r->get(), "(iiii)", &x, &y, &w, &h);
    return Rect{double(x), double(y), double(w), double(h)};
  }

  AxResult<Rect> component_extents() {
    auto r = bus_->call(ref_, kComponent, "GetExtents", g_variant_new("(u)", kCoordScreen), G_VARIANT_TYPE("((iiii))"));
    if (!r) return std::unexpected(r.error() == kAxAttributeUnsupported ? kAxNoValue : r.error());
    return rect_of(r->get());
  }

  std::shared_ptr<AtspiBus> bus_;
  AtspiRef ref_;
};

// Depth-first search for the focused element below `ref`. Stops at the
// deadline, after `budget` elements, or when the application stops answering.
struct FocusSearch {
  AtspiBus& bus;
  Clock::time_point deadline;
  int budget = kMaxFocusNodes;
  bool gave_up = false;

  int limit_ms() const {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::min<long long>(left, kAtspiCallLimitMs));
  }

  std::optional<AtspiRef> visit(const AtspiRef& ref, bool is_app) {
    if (gave_up || --budget < 0 || limit_ms() <= 0) return std::nullopt;
    auto bits = states(bus, ref, limit_ms());
    if (!bits) {
      gave_up = bits.error() == kAxCannotComplete;
      return std::nullopt;
    }
    if (has(*bits, kStateFocused)) return ref;
    // The focused element and all its ancestors are on screen: hidden
    // windows, tabs and pages need no visit.
    if (!is_app && !has(*bits, kStateShowing)) return std::nullopt;
    // Large managed containers (tables, lists) hold their focus in the state
    // of a child that they create on demand; walking them is too costly.
    if (has(*bits, kStateManagesDescendants)) return std::nullopt;
    auto kids = children_of(bus, ref, limit_ms());
    if (!kids) {
      gave_up = kids.error() == kAxCannotComplete;
      return std::nullopt;
    }
    for (const auto& child : *kids) {
      if (is_null_ref(child)) continue;
      if (auto found = visit(child, false)) return found;
      if (gave_up) break;
    }
    return std::nullopt;
  }
};

}  // namespace

AtspiAccessibility::AtspiAccessibility(Frontmost& frontmost)
    : frontmost_(frontmost), bus_(std::make_shared<AtspiBus>()), own_pid_(::getpid()) {}

bool AtspiAccessibility::is_trusted() { return bus_->available(); }

bool AtspiAccessibility::system_element_available() { return bus_->available(); }

std::optional<AtspiRef> AtspiAccessibility::find_app(int32_t pid) {
  if (pid == own_pid_) return std::nullopt;
  auto apps = bus_->applications();
  if (!apps) return std::nullopt;
  for (const auto& app : *apps) {
    if (!is_null_ref(app) && bus_->pid_of(app.name) == pid) return app;
  }
  return std::nullopt;
}

AxResult<AxElementPtr> AtspiAccessibility::app_focused(int32_t pid) {
  if (pid == own_pid_) return AxElementPtr{};  // our own window: never asked over the bus
  if (!bus_->available()) return std::unexpected(kAxCannotComplete);
  auto app = find_app(pid);
  if (!app) return std::unexpected(kAxCannotComplete);
  FocusSearch search{*bus_, Clock::now() + std::chrono::milliseconds(kFocusSearchLimitMs)};
  auto focused = search.visit(*app, true);
  if (!focused) return AxElementPtr{};
  return AxElementPtr(std::make_shared<BusElement>(bus_, std::move(*focused)));
}

AxResult<AxElementPtr> AtspiAccessibility::system_focused() {
  if (!bus_->available()) return std::unexpected(kAxCannotComplete);
  auto pid = frontmost_.frontmost_pid();
  if (!pid || *pid <= 0) return std::unexpected(kAxNoValue);
  auto focused = app_focused(*pid);
  if (!focused || !*focused) return std::unexpected(kAxNoValue);
  return focused;
}

ManualAccessibilityResult AtspiAccessibility::set_manual_accessibility(int32_t pid) {
  if (!bus_->available() || !find_app(pid)) return {false, 0};
  // Toolkits that expose their tree only when asked watch this property.
  GError* err = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus) {
    if (err) g_error_free(err);
    return {true, kAxCannotComplete};
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &err);
  g_object_unref(bus);
  if (!reply) {
    if (err) g_error_free(err);
    return {true, kAxCannotComplete};
  }
  g_variant_unref(reply);
  return {true, 0};
}

}  // namespace qv::platform::linux_backend
