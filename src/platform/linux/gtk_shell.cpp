#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <map>

#include "core/log/log.hpp"
#include "platform/linux/linux_shell.hpp"
#include "platform/linux/quit_signals.hpp"
#include "platform/shell_text.hpp"
#include "platform/linux/tray_indicator.hpp"
#include "platform/linux/web_window.hpp"
#include "platform/linux/x11_shortcuts.hpp"
#include "platform/linux/xdg_autostart.hpp"
#include "platform/test_automation.hpp"

namespace qv::platform::gtk {
namespace {

constexpr std::string_view kTarget = "murmelin_lib::shell";
constexpr const char* kScheme = "qv";

std::optional<std::string_view> env_value(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  return v ? std::optional<std::string_view>(v) : std::nullopt;
}

#ifdef QV_TEST_AUTOMATION
constexpr bool kBuiltWithTestMode = true;
#else
constexpr bool kBuiltWithTestMode = false;
#endif

std::filesystem::path self_exe() {
  std::error_code ec;
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path("quillvox") : p;
}

std::filesystem::path config_home() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x == '/') return x;
  return std::filesystem::path(g_get_home_dir()) / ".config";
}

// XDG_RUNTIME_DIR, else a folder of its own in the user's cache folder (the
// web view's cache is ~/.cache/quillvox): never the shared /tmp.
std::filesystem::path runtime_dir() {
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x == '/') return std::filesystem::path(x) / "quillvox";
  return std::filesystem::path(g_get_user_cache_dir()) / "quillvox-runtime";
}

// X11 grabs belong to the main thread; a call from another thread (a command
// task changing the shortcuts) is carried out there and waited for.
class MainThreadShortcuts final : public GlobalShortcuts {
 public:
  MainThreadShortcuts(X11Shortcuts& inner, std::function<void(std::function<void()>)> post)
      : inner_(inner), post_(std::move(post)) {}
  Status register_shortcut(const Shortcut& s) override {
    return on_main([this, s] { return inner_.register_shortcut(s); });
  }
  Status unregister_all() override {
    return on_main([this] { return inner_.unregister_all(); });
  }
  bool is_registered(const Shortcut& s) const override {
    auto out = std::make_shared<bool>(false);
    (void)on_main([this, s, out]() -> Status {
      *out = inner_.is_registered(s);
      return {};
    });
    return *out;
  }

 private:
  Status on_main(const std::function<Status()>& fn) const {
    if (g_main_context_is_owner(g_main_context_default())) return fn();
    auto done = std::make_shared<std::promise<Status>>();
    auto result = done->get_future();
    post_([fn, done] { done->set_value(fn()); });
    if (result.wait_for(std::chrono::seconds(5)) != std::future_status::ready)
      return std::unexpected("the main thread did not answer within 5 s");
    return result.get();
  }
  X11Shortcuts& inner_;
  std::function<void(std::function<void()>)> post_;
};

class GtkShell final : public Shell {
 public:
  GtkShell(int argc, char** argv) : args_(argv, argv + argc) {}
  ~GtkShell() override {
    tray_.reset();
    windows_.clear();
    if (app_) g_object_unref(app_);
  }

  int run(const ShellConfig& config, ShellHooks hooks) override;
  void post(std::function<void()> task) override;
  void exit(int code) override;
  void restart() override;
  Window* window(std::string_view label) override {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
  }
  std::expected<Window*, std::string> create_window(const WindowSpec& spec) override;
  Status create_tray(TraySpec spec) override;
  GlobalShortcuts& shortcuts() override { return main_thread_shortcuts_; }
  Autostart& autostart() override { return *autostart_; }
  void emit_all(std::string_view event, const Json& payload) override;
  void listen(std::string event, std::function<void(const Json&)> handler) override {
    listeners_.emplace(std::move(event), std::move(handler));
  }
  Status open_url(const std::string& url) override;

 private:
  static gint on_command_line(GApplication*, GApplicationCommandLine* cmd, gpointer self);
  static void serve_asset(WebKitURISchemeRequest* request, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self);
  void allow_test_automation(WebKitWebContext* ctx);
  void first_start(const std::vector<std::string>& args);
  void set_default_icon();
  void forward_deep_links(const std::vector<std::string>& args, std::size_t from);

  std::vector<std::string> args_;
  ShellConfig config_;
  ShellHooks hooks_;
  GtkApplication* app_ = nullptr;
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  std::unique_ptr<TrayIndicator> tray_;
  X11Shortcuts shortcuts_;
  MainThreadShortcuts main_thread_shortcuts_{shortcuts_, [this](std::function<void()> f) { post(std::move(f)); }};
  std::unique_ptr<XdgAutostart> autostart_;
  std::multimap<std::string, std::function<void(const Json&)>, std::less<>> listeners_;
  bool started_ = false;
  bool automated_ = false;  // a WebDriver session may drive config_.automation_window
  bool restart_ = false;
  int exit_code_ = 0;
  // The path the program was started from. After an update has swapped the
  // install folder, /proc/self/exe names the removed old file, while this
  // path holds the new program.
  std::string launch_exe_;
};

int GtkShell::run(const ShellConfig& config, ShellHooks hooks) {
  config_ = config;
  hooks_ = std::move(hooks);
  launch_exe_ = self_exe().string();
  autostart_ = std::make_unique<XdgAutostart>(config_home() / "autostart" / (config_.application_id + ".desktop"),
                                              self_exe().string(), "Quillvox");
  // Global grabs, window placement and the tray need X11.
  if (const char* wl = std::getenv("WAYLAND_DISPLAY"); wl && *wl)
    QV_WARN(kTarget, "Wayland session detected: Quillvox runs through XWayland; global shortcuts may not work");
  gdk_set_allowed_backends("x11");
  g_set_prgname("quillvox");
  g_set_application_name("Quillvox");

  app_ = gtk_application_new(config_.application_id.c_str(), G_APPLICATION_HANDLES_COMMAND_LINE);
  g_signal_connect(app_, "command-line", G_CALLBACK(on_command_line), this);
  std::vector<char*> argv;
  for (auto& a : args_) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Logout, kill or Control+C quit as the tray's Quit does while the loop
  // runs; once it has ended, a signal ends the program at once.
  auto quit_signals = std::make_unique<QuitSignals>([this] { exit(0); });
  int status = g_application_run(G_APPLICATION(app_), static_cast<int>(args_.size()), argv.data());
  quit_signals.reset();
  bool primary = started_;
  tray_.reset();
  windows_.clear();
  if (restart_ && primary) {
    // A new process image keeps nothing of this one; the bus name is released with it.
    log::flush();
    g_object_unref(app_);
    app_ = nullptr;
    execv(launch_exe_.c_str(), argv.data());
    QV_ERROR(kTarget, "restart failed: {}", std::strerror(errno));
    return 1;
  }
  return primary ? exit_code_ : status;
}

gint GtkShell::on_command_line(GApplication*, GApplicationCommandLine* cmd, gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  gint argc = 0;
  gchar** argv = g_application_command_line_get_arguments(cmd, &argc);
  std::vector<std::string> args(argv, argv + argc);
  g_strfreev(argv);
  if (!s->started_) {
    s->first_start(args);
    return s->exit_code_;
  }
  const gchar* cwd = g_application_command_line_get_cwd(cmd);
  if (s->hooks_.on_second_instance) s->hooks_.on_second_instance(*s, args, cwd ? cwd : "");
  s->forward_deep_links(args, 1);
  return 0;
}

void GtkShell::first_start(const std::vector<std::string>& args) {
  started_ = true;
  g_application_hold(G_APPLICATION(app_));  // lives in the tray, with or without windows
  set_default_icon();

  WebKitWebContext* ctx = webkit_web_context_get_default();
  // The pages are local and few: no memory cache sized for browsing.
  webkit_web_context_set_cache_model(ctx, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(ctx, kScheme, serve_asset, this, nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  allow_test_automation(ctx);

  shortcuts_.start([this](const Shortcut& s, ShortcutState st) {
    if (hooks_.on_shortcut) hooks_.on_shortcut(s, st);
  });
  for (const auto& spec : config_.windows) {
    if (auto w = create_window(spec); !w) {
      QV_ERROR(kTarget, "cannot create window {}: {}", spec.label, w.error());
      exit(1);
      return;
    }
  }
  if (hooks_.setup) {
    if (auto r = hooks_.setup(*this); !r) {
      exit(1);
      return;
    }
  }
  // A deep link may also start the program.
  forward_deep_links(args, 1);
}

// A driven window carries the native bridge to whoever speaks to the driver,
// so only a test run under a local driver may have one.
void GtkShell::allow_test_automation(WebKitWebContext* ctx) {
  auto verdict = decide_test_automation(kBuiltWithTestMode, env_value(kTestAutomationVariable),
                                        env_value(kInspectorServerVariable));
  if (!verdict.refusal.empty()) QV_WARN(kTarget, "test automation refused: {}", verdict.refusal);
  if (!verdict.allowed || config_.automation_window.empty()) return;
  automated_ = true;
  QV_WARN(kTarget, "test automation allowed: a WebDriver session drives the {} window", config_.automation_window);
  webkit_web_context_set_automation_allowed(ctx, TRUE);
  g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), this);
}

void GtkShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "quillvox");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
}

// The driver's new browsing context is the existing window: the program makes
// its windows itself.
WebKitWebView* GtkShell::on_automation_view(WebKitAutomationSession*, gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  auto it = s->windows_.find(s->config_.automation_window);
  if (it == s->windows_.end()) return nullptr;
  it->second->show();
  return it->second->view();
}

void GtkShell::set_default_icon() {
  if (config_.window_icon_png.empty()) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return;
  bool ok = gdk_pixbuf_loader_write(loader, config_.window_icon_png.data(), config_.window_icon_png.size(), nullptr);
  ok = gdk_pixbuf_loader_close(loader, nullptr) && ok;
  if (GdkPixbuf* icon = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr)
    gtk_window_set_default_icon(icon);
  else
    QV_WARN(kTarget, "the embedded window icon could not be decoded");
  g_object_unref(loader);
}

void GtkShell::forward_deep_links(const std::vector<std::string>& args, std::size_t from) {
  Json urls = deep_link_arguments(args, from, config_.deep_link_scheme);
  if (!urls.empty()) emit_all(kDeepLinkEvent, urls);
}

void GtkShell::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* s = static_cast<GtkShell*>(self);
  const char* path = webkit_uri_scheme_request_get_path(request);
  std::optional<Asset> asset;
  if (s->config_.assets) asset = s->config_.assets(path ? path : "/");
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path ? path : "");
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* body = new std::string(std::move(asset->body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  // WebKit wants the bare MIME type here; the text types are all UTF-8.
  const std::string mime = asset->mime.substr(0, asset->mime.find(';'));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  if (!asset->csp.empty()) soup_message_headers_append(headers, "Content-Security-Policy", asset->csp.c_str());
  // Set headers replace the response's own, so the type goes in as well.
  soup_message_headers_append(headers, "Content-Type", asset->mime.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void GtkShell::post(std::function<void()> task) {
  auto* heap = new std::function<void()>(std::move(task));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

void GtkShell::exit(int code) {
  post([this, code] {
    exit_code_ = code;
    if (app_) g_application_quit(G_APPLICATION(app_));
  });
}

void GtkShell::restart() {
  post([this] {
    restart_ = true;
    exit_code_ = 0;
    if (app_) g_application_quit(G_APPLICATION(app_));
  });
}

std::expected<Window*, std::string> GtkShell::create_window(const WindowSpec& spec) {
  if (windows_.contains(spec.label)) return std::unexpected("a window with label `" + spec.label + "` already exists");
  if (!gdk_display_get_default()) return std::unexpected("no display");
  WebWindow::Callbacks cb;
  cb.on_close_request = [this](WebWindow& w) {
    return hooks_.on_window_event && hooks_.on_window_event(*this, w, WindowEvent::CloseRequested);
  };
  cb.on_page_request = [this](WebWindow&, PageRequest req, PageReply reply) {
    if (hooks_.on_page_request)
      hooks_.on_page_request(*this, std::move(req), std::move(reply));
    else
      reply(std::unexpected("no command handler"));
  };
  // Every later window shares the first one's web process (about 170 MB each
  // otherwise); the first window lives as long as the shell.
  WebKitWebView* related = windows_.empty() ? nullptr : windows_.begin()->second->view();
  const bool automated = automated_ && spec.label == config_.automation_window;
  auto w = std::make_unique<WebWindow>(app_, spec, kScheme, std::move(cb), related, automated);
  w->set_cors_allowlist(config_.cors_allowlist);
  auto* raw = w.get();
  windows_.emplace(spec.label, std::move(w));
  return raw;
}

Status GtkShell::create_tray(TraySpec spec) {
  auto t = TrayIndicator::create(std::move(spec), runtime_dir(), config_.application_id);
  if (!t) return std::unexpected(t.error());
  tray_ = std::move(*t);
  return {};
}

void GtkShell::emit_all(std::string_view event, const Json& payload) {
  for (auto& [label, w] : windows_) w->emit(event, payload);
  auto [b, e] = listeners_.equal_range(event);
  std::vector<std::function<void(const Json&)>> handlers;
  for (auto it = b; it != e; ++it) handlers.push_back(it->second);
  for (auto& h : handlers) {
    // A listener runs inside a GLib callback, where an exception would end the program.
    try {
      h(payload);
    } catch (const std::exception& e) {
      QV_ERROR(kTarget, "listener of {} failed: {}", event, e.what());
    }
  }
}

Status GtkShell::open_url(const std::string& url) {
  GError* err = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &err)) {
    std::string msg = err ? err->message : "cannot open URL";
    if (err) g_error_free(err);
    return std::unexpected(msg);
  }
  return {};
}

}  // namespace

std::unique_ptr<Shell> make_linux_shell(int argc, char** argv) { return std::make_unique<GtkShell>(argc, argv); }

}  // namespace qv::platform::gtk
