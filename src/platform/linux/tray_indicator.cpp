#include "platform/linux/tray_indicator.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include "platform/linux/private_dir.hpp"

namespace qv::platform::gtk {

std::expected<std::unique_ptr<TrayIndicator>, std::string> TrayIndicator::create(TraySpec spec,
                                                                                 const std::filesystem::path& dir,
                                                                                 const std::string& id) {
  if (auto r = linux_backend::ensure_private_dir(dir); !r) return std::unexpected("no folder for the tray icon: " + r.error());
  auto icon_path = dir / "tray.png";
  if (auto r = linux_backend::write_private_file(icon_path, std::as_bytes(std::span(spec.icon.png))); !r) {
    return std::unexpected("cannot write the tray icon: " + r.error());
  }
  std::unique_ptr<TrayIndicator> t(new TrayIndicator());
  t->spec_ = std::move(spec);
  AppIndicator* ind = app_indicator_new(id.c_str(), icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  t->indicator_ = G_OBJECT(ind);
  app_indicator_set_icon_full(ind, icon_path.c_str(), t->spec_.tooltip.c_str());
  app_indicator_set_title(ind, t->spec_.tooltip.c_str());
  t->menu_ = gtk_menu_new();
  g_object_ref_sink(t->menu_);
  GtkWidget* first = nullptr;
  for (const auto& item : t->spec_.menu) {
    GtkWidget* mi = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(mi, item.enabled);
    g_object_set_data_full(G_OBJECT(mi), "qv-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(mi, "activate", G_CALLBACK(on_activate), t.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(t->menu_), mi);
    if (!first) first = mi;
  }
  gtk_widget_show_all(t->menu_);
  app_indicator_set_menu(ind, GTK_MENU(t->menu_));
  if (first) app_indicator_set_secondary_activate_target(ind, first);
  app_indicator_set_status(ind, APP_INDICATOR_STATUS_ACTIVE);
  return t;
}

TrayIndicator::~TrayIndicator() {
  if (indicator_) {
    app_indicator_set_status(APP_INDICATOR(indicator_), APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
  }
  if (menu_) g_object_unref(menu_);
}

void TrayIndicator::on_activate(GtkMenuItem* item, gpointer self) {
  auto* t = static_cast<TrayIndicator*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qv-id"));
  if (id && t->spec_.on_menu) t->spec_.on_menu(id);
}

}  // namespace qv::platform::gtk
