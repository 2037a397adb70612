// A GTK window holding one WebKit web view that shows an embedded page.
// Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/linux/painted_shape.hpp"

#include "platform/shell.hpp"

namespace qv::platform::gtk {

class WebWindow final : public Window {
 public:
  struct Callbacks {
    std::function<bool(WebWindow&)> on_close_request;  // true: keep the window
    std::function<void(WebWindow&, PageRequest, PageReply)> on_page_request;
  };
  // `related`, when given, is a view whose web process this one shares (one
  // process for all of the program's pages instead of one each); it must be
  // alive while this constructor runs. `automated`: the view is the one a
  // WebDriver session drives (test mode only).
  WebWindow(GtkApplication* app, const WindowSpec& spec, const std::string& scheme, Callbacks callbacks,
            WebKitWebView* related = nullptr, bool automated = false);
  ~WebWindow() override;

  const std::string& label() const override { return spec_.label; }
  Status show() override;
  Status hide() override;
  Status set_focus() override;
  Status unminimize() override;
  bool is_visible() const override;
  bool is_minimized() const override { return minimized_; }
  Status set_position(double x, double y) override;
  Status set_size(double width, double height) override;
  std::optional<MonitorInfo> current_monitor() const override;
  std::optional<Rect> outer_frame() const override;
  Status make_panel(bool show) override;
  Status raise() override;
  Status set_click_through(bool pass_through) override;
  void emit(std::string_view event, const Json& payload) override;
  void send_channel(std::int64_t id, const Json& message) override;

  void set_window_icon(GdkPixbuf* icon);
  // Requests of the page to addresses matching these patterns skip the CORS
  // checks (ShellConfig::cors_allowlist); set before the page makes any.
  void set_cors_allowlist(const std::vector<std::string>& patterns);
  WebKitWebView* view() const { return view_; }

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType t,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer);
  void run_script(const std::string& js);
  void apply_panel_hints();

  WindowSpec spec_;
  std::string origin_;  // "qv://app"
  Callbacks callbacks_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  bool minimized_ = false;
  bool loaded_ = false;
  std::deque<std::string> pending_scripts_;
  std::unique_ptr<PaintedShape> painted_shape_;  // transparent windows only
};

}  // namespace qv::platform::gtk
