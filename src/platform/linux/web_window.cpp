#include "platform/linux/web_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/shell_text.hpp"

namespace qv::platform::gtk {
namespace {

// Installed at document start in the top frame: the event hub of
// web/src/native/hub.ts, so that events sent before the bundle runs are kept
// until the page has registered its listeners (and no longer).
constexpr const char* kHubScript = R"JS((function(){
if (window.__qv) return;
var handlers = new Map(), pending = new Map(), channels = new Map(), awaited = null, next = 1;
function listened(event) {
  return Array.from(handlers.values()).some(function(h) { return h.event === event; });
}
window.__qv = {
  label: %LABEL%,
  dispatch: function(event, payload) {
    var delivered = false;
    Array.from(handlers.values()).forEach(function(h) {
      if (h.event === event) { delivered = true; try { h.fn(payload); } catch (e) { console.error(e); } }
    });
    if (delivered || (awaited !== null && !awaited.has(event))) return;
    var q = pending.get(event) || []; q.push(payload); pending.set(event, q);
  },
  subscribe: function(event, fn) {
    var id = next++; handlers.set(id, {event: event, fn: fn});
    if (awaited !== null) awaited.delete(event);
    var q = pending.get(event);
    if (q) { pending.delete(event); q.forEach(function(p) { fn(p); }); }
    return id;
  },
  unsubscribe: function(id) { handlers.delete(id); },
  ready: function(later) {
    awaited = new Set((later || []).filter(function(e) { return !listened(e); }));
    Array.from(pending.keys()).forEach(function(e) { if (!awaited.has(e)) pending.delete(e); });
  },
  held: function() { return Array.from(pending.keys()); },
  channel: function(id, message) { var f = channels.get(id); if (f) f(message); },
  registerChannel: function(id, fn) { channels.set(id, fn); }
};
document.addEventListener('securitypolicyviolation', function(e) {
  try {
    window.webkit.messageHandlers.qv.postMessage({cmd: 'shell:csp_violation',
      args: {directive: e.violatedDirective, blocked: e.blockedURI, source: e.sourceFile, line: e.lineNumber}});
  } catch (err) {}
});
})();)JS";

std::string hub_script(const std::string& label) {
  std::string s = kHubScript;
  auto at = s.find("%LABEL%");
  s.replace(at, 7, Json(label).dump());
  return s;
}

}  // namespace

WebWindow::WebWindow(GtkApplication* app, const WindowSpec& spec, const std::string& scheme, Callbacks callbacks,
                     WebKitWebView* related, bool automated)
    : spec_(spec), origin_(scheme + "://app"), callbacks_(std::move(callbacks)) {
  if (spec.panel) {
    // Override-redirect: no window manager frame around it (a frame would
    // catch the clicks the panel lets through), never focused by the window
    // manager, above the managed windows when raised.
    window_ = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_application(GTK_WINDOW(window_), app);
  } else {
    window_ = gtk_application_window_new(app);
  }
  g_object_ref_sink(window_);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, spec.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(spec.width), static_cast<int>(spec.height));
  if (spec.min_width > 0 || spec.min_height > 0) {
    GdkGeometry g{};
    g.min_width = static_cast<int>(spec.min_width);
    g.min_height = static_cast<int>(spec.min_height);
    gtk_window_set_geometry_hints(w, nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_resizable(w, spec.resizable);
  gtk_window_set_decorated(w, spec.decorations);
  gtk_window_set_accept_focus(w, spec.focus);
  gtk_window_set_focus_on_map(w, spec.focus);
  gtk_window_set_keep_above(w, spec.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, spec.skip_taskbar);
  gtk_window_set_skip_pager_hint(w, spec.skip_taskbar);
  if (spec.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  // The window type is read by the window manager when the window is mapped.
  if (spec.panel) apply_panel_hints();
  if (spec.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
  }

  ucm_ = webkit_user_content_manager_new();
  webkit_user_content_manager_add_script(
      ucm_, webkit_user_script_new(hub_script(spec.label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  g_signal_connect(ucm_, "script-message-with-reply-received::qv", G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(ucm_, "qv", nullptr);

  // Each view keeps its own content manager (its own hub label and message
  // handler); a related view only shares the process that runs the pages.
  view_ = related ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm_, "related-view",
                                                 related, "is-controlled-by-automation", automated, nullptr))
                  : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", ucm_,
                                                 "is-controlled-by-automation", automated, nullptr));
  g_object_ref_sink(view_);
  if (spec.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Page console lines (policy violations among them) on stdout, for diagnosis.
  if (const char* c = std::getenv("QUILLVOX_WEBVIEW_CONSOLE"); c && std::string_view(c) == "1")
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_state), this);
  gtk_widget_realize(window_);
  if (spec.transparent) painted_shape_ = std::make_unique<PaintedShape>(window_, view_);

  std::string url = spec.url.empty() ? "/" : spec.url;
  if (url.front() != '/') url.insert(url.begin(), '/');
  webkit_web_view_load_uri(view_, (origin_ + url).c_str());
  if (spec.visible) gtk_widget_show(window_);
}

WebWindow::~WebWindow() {
  painted_shape_.reset();
  g_signal_handlers_disconnect_by_data(ucm_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(window_);
  g_object_unref(view_);
  g_object_unref(window_);
  g_object_unref(ucm_);
}

Status WebWindow::show() {
  gtk_widget_show(window_);
  return {};
}
Status WebWindow::hide() {
  gtk_widget_hide(window_);
  return {};
}
Status WebWindow::set_focus() {
  if (!gtk_widget_get_visible(window_)) return {};
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}
Status WebWindow::unminimize() {
  gtk_window_deiconify(GTK_WINDOW(window_));
  return {};
}
bool WebWindow::is_visible() const { return gtk_widget_get_visible(window_); }

// The window manager does not manage the panel; these hints tell pagers,
// task bars and switchers that look at every window what it is: on every
// workspace, above the others, not for the task bar or the pager, never to
// be given focus.
void WebWindow::apply_panel_hints() {
  GtkWindow* w = GTK_WINDOW(window_);
  if (!gtk_widget_get_mapped(window_)) gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_accept_focus(w, FALSE);
  gtk_window_set_focus_on_map(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_skip_pager_hint(w, TRUE);
  gtk_window_stick(w);
}

Status WebWindow::make_panel(bool show) {
  apply_panel_hints();
  if (auto r = set_click_through(true); !r) return r;
  if (show) return raise();
  return {};
}

Status WebWindow::raise() {
  // gtk_window_present would ask the window manager to activate the window.
  if (!gtk_widget_get_visible(window_)) gtk_widget_show(window_);
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return std::unexpected("overlay window has no native window");
  gdk_window_raise(gw);
  return {};
}

Status WebWindow::set_click_through(bool pass_through) {
  if (!pass_through) {
    gtk_widget_input_shape_combine_region(window_, nullptr);  // the whole window again
    return {};
  }
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(window_, none);
  cairo_region_destroy(none);
  return {};
}

Status WebWindow::set_position(double x, double y) {
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_NONE);
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(x), static_cast<int>(y));
  return {};
}
Status WebWindow::set_size(double width, double height) {
  gtk_window_resize(GTK_WINDOW(window_), static_cast<int>(width), static_cast<int>(height));
  return {};
}

std::optional<MonitorInfo> WebWindow::current_monitor() const {
  GdkWindow* gw = gtk_widget_get_window(window_);
  GdkDisplay* display = gdk_display_get_default();
  if (!gw || !display) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(display, gw);
  if (!m) m = gdk_display_get_primary_monitor(display);
  if (!m) return std::nullopt;
  GdkRectangle r;
  gdk_monitor_get_geometry(m, &r);  // application pixels
  int scale = gdk_monitor_get_scale_factor(m);
  if (scale < 1) scale = 1;
  return MonitorInfo{r.x * scale, r.y * scale, r.width * scale, r.height * scale, static_cast<double>(scale)};
}

std::optional<Rect> WebWindow::outer_frame() const {
  GdkWindow* gw = gtk_widget_get_window(window_);
  if (!gw) return std::nullopt;
  GdkRectangle r;
  gdk_window_get_frame_extents(gw, &r);  // application pixels, decorations included
  const int scale = std::max(1, gdk_window_get_scale_factor(gw));
  return Rect{static_cast<double>(r.x * scale), static_cast<double>(r.y * scale),
                    static_cast<double>(r.width * scale), static_cast<double>(r.height * scale)};
}

void WebWindow::emit(std::string_view event, const Json& payload) {
  run_script("window.__qv&&window.__qv.dispatch(" + page_json_text(Json(std::string(event))) + "," +
             page_json_text(payload) + ");");
}

void WebWindow::send_channel(std::int64_t id, const Json& message) {
  run_script("window.__qv&&window.__qv.channel(" + std::to_string(id) + "," + page_json_text(message) + ");");
}

void WebWindow::run_script(const std::string& js) {
  // Scripts sent before the page has loaded would run in the blank document.
  if (!loaded_) {
    pending_scripts_.push_back(js);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void WebWindow::set_window_icon(GdkPixbuf* icon) { gtk_window_set_icon(GTK_WINDOW(window_), icon); }

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->callbacks_.on_close_request && w->callbacks_.on_close_request(*w)) return TRUE;
  return FALSE;
}

gboolean WebWindow::on_state(GtkWidget*, GdkEventWindowState* e, gpointer self) {
  static_cast<WebWindow*>(self)->minimized_ = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (event == WEBKIT_LOAD_STARTED) w->loaded_ = false;
  if (event != WEBKIT_LOAD_FINISHED) return;
  w->loaded_ = true;
  while (!w->pending_scripts_.empty()) {
    auto js = std::move(w->pending_scripts_.front());
    w->pending_scripts_.pop_front();
    w->run_script(js);
  }
}

gboolean WebWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  char* text = jsc_value_to_json(value, 0);
  Json message = Json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    webkit_script_message_reply_return_error_message(reply, "malformed request");
    return TRUE;
  }
  PageRequest req{w->label(), message["cmd"].get<std::string>(),
                  message.contains("args") ? message["args"] : Json::object()};
  // The reply may come later (asynchronous commands); keep the context and reply alive.
  auto ctx = std::shared_ptr<JSCContext>(JSC_CONTEXT(g_object_ref(jsc_value_get_context(value))), g_object_unref);
  auto held = std::shared_ptr<WebKitScriptMessageReply>(webkit_script_message_reply_ref(reply),
                                                        webkit_script_message_reply_unref);
  auto answered = std::make_shared<bool>(false);
  PageReply answer = [ctx, held, answered](std::expected<Json, std::string> r) {
    if (*answered) return;
    *answered = true;
    if (!r) {
      webkit_script_message_reply_return_error_message(held.get(), r.error().c_str());
      return;
    }
    std::string json = page_json_text(*r);
    JSCValue* v = jsc_value_new_from_json(ctx.get(), json.c_str());
    webkit_script_message_reply_return_value(held.get(), v);
    g_object_unref(v);
  };
  if (w->callbacks_.on_page_request)
    w->callbacks_.on_page_request(*w, std::move(req), std::move(answer));
  else
    answer(std::unexpected("no command handler"));
  return TRUE;
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                     gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (t == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(d);
    return TRUE;
  }
  if (t == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // The bridge must never be reachable from remote content: only our own pages load.
    auto* nav = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
    std::string u = uri ? uri : "";
    if (!(u.starts_with(w->origin_ + "/") || u == w->origin_)) {
      webkit_policy_decision_ignore(d);
      return TRUE;
    }
  }
  return FALSE;
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

void WebWindow::set_cors_allowlist(const std::vector<std::string>& patterns) {
  std::vector<const gchar*> list;
  for (const auto& p : patterns) list.push_back(p.c_str());
  list.push_back(nullptr);
  webkit_web_view_set_cors_allowlist(view_, patterns.empty() ? nullptr : list.data());
}

}  // namespace qv::platform::gtk
