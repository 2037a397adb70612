// Without a compositor the clear pixels of a transparent window show black:
// the overlay's 720×200 would cover the user's work with a black box. There
// the window's shape follows what the page paints instead (a snapshot of the
// view with a clear background, every 100 ms while the window is mapped), and
// before the first snapshot the window shows nothing. With a compositor the
// window keeps its full shape; a compositor that starts or stops later is
// followed.
//
// Threading: GTK main thread only. Lifetime: the window and the view outlive
// this object; the destructor withdraws the timer and any pending snapshot.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace qv::platform::gtk {

class PaintedShape {
 public:
  PaintedShape(GtkWidget* window, WebKitWebView* view);
  ~PaintedShape();
  PaintedShape(const PaintedShape&) = delete;
  PaintedShape& operator=(const PaintedShape&) = delete;

 private:
  static void on_composited_changed(GdkScreen*, gpointer self);
  static void on_map_changed(GtkWidget*, gpointer self);
  static gboolean on_tick(gpointer self);
  static void on_snapshot(GObject* view, GAsyncResult* result, gpointer self);
  void follow();
  void stop_ticks();

  GtkWidget* window_;
  WebKitWebView* view_;
  GdkScreen* screen_;
  guint timer_ = 0;
  GCancellable* pending_ = nullptr;  // the snapshot in flight
};

}  // namespace qv::platform::gtk
