#include "platform/linux/painted_shape.hpp"

namespace qv::platform::gtk {
namespace {

constexpr guint kShapeIntervalMs = 100;

}  // namespace

PaintedShape::PaintedShape(GtkWidget* window, WebKitWebView* view)
    : window_(window), view_(view), screen_(gtk_widget_get_screen(window)) {
  g_signal_connect(screen_, "composited-changed", G_CALLBACK(on_composited_changed), this);
  g_signal_connect(window_, "map", G_CALLBACK(on_map_changed), this);
  g_signal_connect(window_, "unmap", G_CALLBACK(on_map_changed), this);
  follow();
}

PaintedShape::~PaintedShape() {
  g_signal_handlers_disconnect_by_data(screen_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  stop_ticks();
}

void PaintedShape::stop_ticks() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
  if (pending_ != nullptr) {
    g_cancellable_cancel(pending_);
    g_object_unref(pending_);
    pending_ = nullptr;
  }
}

void PaintedShape::follow() {
  if (gdk_screen_is_composited(screen_)) {
    stop_ticks();
    gtk_widget_shape_combine_region(window_, nullptr);
    return;
  }
  if (!gtk_widget_get_mapped(window_)) {
    stop_ticks();
    // Shown again later: nothing until the page's cards have been seen.
    cairo_region_t* none = cairo_region_create();
    gtk_widget_shape_combine_region(window_, none);
    cairo_region_destroy(none);
    return;
  }
  if (timer_ == 0) {
    timer_ = g_timeout_add(kShapeIntervalMs, on_tick, this);
    on_tick(this);
  }
}

void PaintedShape::on_composited_changed(GdkScreen*, gpointer self) { static_cast<PaintedShape*>(self)->follow(); }
void PaintedShape::on_map_changed(GtkWidget*, gpointer self) { static_cast<PaintedShape*>(self)->follow(); }

gboolean PaintedShape::on_tick(gpointer data) {
  auto* self = static_cast<PaintedShape*>(data);
  if (self->pending_ != nullptr) return G_SOURCE_CONTINUE;  // the last one is still being drawn
  self->pending_ = g_cancellable_new();
  webkit_web_view_get_snapshot(self->view_, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                               WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, self->pending_, on_snapshot, self);
  return G_SOURCE_CONTINUE;
}

void PaintedShape::on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    g_error_free(error);  // withdrawn: `data` may be gone
    if (surface != nullptr) cairo_surface_destroy(surface);
    return;
  }
  auto* self = static_cast<PaintedShape*>(data);
  g_clear_object(&self->pending_);
  if (error != nullptr) g_error_free(error);  // the last shape stays
  if (surface == nullptr) return;
  cairo_region_t* painted = gdk_cairo_region_create_from_surface(surface);
  gtk_widget_shape_combine_region(self->window_, painted);
  cairo_region_destroy(painted);
  cairo_surface_destroy(surface);
}

}  // namespace qv::platform::gtk
