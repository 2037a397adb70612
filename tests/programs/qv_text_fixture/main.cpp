// A GTK window for the desktop tests: a one-line entry, a multi-line view and
// a password entry. Usage: qv_text_fixture <state dir> [--tree=<n>] [--background].
// --tree adds n labels below them (an application with a large accessible
// tree); --background maps the window without taking the focus.
// It writes the entry's and the view's text to <dir>/entry.txt and
// <dir>/view.txt once the changes pending have been taken (at idle, and
// before every ack), <dir>/ready once its window is shown,
// and takes commands on standard input, one per line:
//   focus entry|view|password     set entry|view <text>     select entry <from> <to>
//   fill view <bytes>              (that many bytes of text, one line of 80 per row)
//   badname entry|view             (an accessible name that is not UTF-8)
//   bigname entry|view <bytes>     (an accessible name that long)
//   quit
// After each command it writes the command's number to <dir>/ack.
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/state_file.hpp"

namespace {

std::string g_dir;
GtkWidget* g_entry = nullptr;
GtkWidget* g_view = nullptr;
GtkWidget* g_password = nullptr;
int g_commands = 0;

void write_file(const std::string& name, const std::string& text) { qv::test::write_state_file(g_dir, name, text); }

std::string view_text() {
  GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view));
  GtkTextIter a, b;
  gtk_text_buffer_get_bounds(buf, &a, &b);
  gchar* s = gtk_text_buffer_get_text(buf, &a, &b, FALSE);
  std::string out(s);
  g_free(s);
  return out;
}

// Written when the keys queued so far have been taken, not after each one:
// a file per typed character would make this window slower than the typing
// it is used to measure.
bool g_entry_dirty = false;
bool g_view_dirty = false;
guint g_flush_source = 0;

void flush_texts() {
  if (g_flush_source != 0) g_source_remove(g_flush_source);
  g_flush_source = 0;
  if (g_entry_dirty) write_file("entry.txt", gtk_entry_get_text(GTK_ENTRY(g_entry)));
  if (g_view_dirty) write_file("view.txt", view_text());
  g_entry_dirty = g_view_dirty = false;
}

void schedule_flush() {
  if (g_flush_source != 0) return;
  g_flush_source = g_idle_add_full(G_PRIORITY_LOW, [](gpointer) -> gboolean {
    g_flush_source = 0;
    flush_texts();
    return G_SOURCE_REMOVE;
  }, nullptr, nullptr);
}

void on_entry_changed(GtkEditable*, gpointer) {
  g_entry_dirty = true;
  schedule_flush();
}
void on_view_changed(GtkTextBuffer*, gpointer) {
  g_view_dirty = true;
  schedule_flush();
}

GtkWidget* widget_named(const std::string& name) { return name == "view" ? g_view : g_entry; }

void run_command(const std::string& line) {
  char which[16] = {};
  long bytes = 0;
  if (line == "quit") {
    gtk_main_quit();
  } else if (line == "focus entry") {
    gtk_widget_grab_focus(g_entry);
    gtk_editable_set_position(GTK_EDITABLE(g_entry), -1);  // focusing selects everything
  } else if (line.rfind("select entry ", 0) == 0) {
    int from = 0, to = 0;
    if (std::sscanf(line.c_str() + 13, "%d %d", &from, &to) == 2) gtk_editable_select_region(GTK_EDITABLE(g_entry), from, to);
  } else if (line == "focus view") {
    gtk_widget_grab_focus(g_view);
  } else if (line == "focus password") {
    gtk_widget_grab_focus(g_password);
  } else if (line.rfind("set entry", 0) == 0) {
    gtk_entry_set_text(GTK_ENTRY(g_entry), line.size() > 10 ? line.c_str() + 10 : "");
    gtk_editable_set_position(GTK_EDITABLE(g_entry), -1);
  } else if (std::sscanf(line.c_str(), "fill view %ld", &bytes) == 1 && bytes > 0) {
    std::string text(static_cast<std::size_t>(bytes), 'a');
    for (std::size_t i = 80; i < text.size(); i += 81) text[i] = '\n';
    gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), text.c_str(), -1);
  } else if (std::sscanf(line.c_str(), "badname %15s", which) == 1) {
    atk_object_set_name(gtk_widget_get_accessible(widget_named(which)), "bad \xff\xfe name \xc3");
  } else if (std::sscanf(line.c_str(), "bigname %15s %ld", which, &bytes) == 2 && bytes > 0) {
    const std::string name(static_cast<std::size_t>(bytes), 'n');
    atk_object_set_name(gtk_widget_get_accessible(widget_named(which)), name.c_str());
  } else if (line.rfind("set view", 0) == 0) {
    GtkTextBuffer* buf = gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view));
    gtk_text_buffer_set_text(buf, line.size() > 9 ? line.c_str() + 9 : "", -1);
    GtkTextIter end;
    gtk_text_buffer_get_end_iter(buf, &end);
    gtk_text_buffer_place_cursor(buf, &end);
  }
  flush_texts();
  write_file("ack", std::to_string(++g_commands));
}

gboolean on_stdin(GIOChannel* ch, GIOCondition cond, gpointer) {
  if (cond & (G_IO_HUP | G_IO_ERR)) {
    gtk_main_quit();
    return FALSE;
  }
  gchar* line = nullptr;
  gsize len = 0;
  if (g_io_channel_read_line(ch, &line, &len, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
    gtk_main_quit();
    return FALSE;
  }
  std::string s(line, len);
  g_free(line);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  run_command(s);
  return TRUE;
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  write_file("ready", std::to_string(getpid()));
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: qv_text_fixture <state dir>\n");
    return 2;
  }
  g_dir = argv[1];
  long tree = 0;
  bool background = false;
  for (int i = 2; i < argc; ++i) {
    if (std::sscanf(argv[i], "--tree=%ld", &tree) == 1) continue;
    if (std::string(argv[i]) == "--background") background = true;
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "qv-text-fixture");
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 400);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_container_add(GTK_CONTAINER(window), box);

  g_entry = gtk_entry_new();
  gtk_widget_set_name(g_entry, "entry");
  gtk_box_pack_start(GTK_BOX(box), g_entry, FALSE, FALSE, 0);
  g_signal_connect(g_entry, "changed", G_CALLBACK(on_entry_changed), nullptr);

  g_view = gtk_text_view_new();
  gtk_widget_set_name(g_view, "view");
  gtk_widget_set_size_request(g_view, 600, 200);
  gtk_box_pack_start(GTK_BOX(box), g_view, TRUE, TRUE, 0);
  g_signal_connect(gtk_text_view_get_buffer(GTK_TEXT_VIEW(g_view)), "changed", G_CALLBACK(on_view_changed), nullptr);

  g_password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(g_password), FALSE);
  gtk_entry_set_input_purpose(GTK_ENTRY(g_password), GTK_INPUT_PURPOSE_PASSWORD);
  gtk_widget_set_name(g_password, "password");
  gtk_box_pack_start(GTK_BOX(box), g_password, FALSE, FALSE, 0);

  if (tree > 0) {
    // Many small labels in a scrolled grid: thousands of accessible objects.
    GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_widget_set_size_request(scroll, 600, 120);
    GtkWidget* grid = gtk_grid_new();
    for (long i = 0; i < tree; ++i) {
      const std::string text = "item " + std::to_string(i);
      gtk_grid_attach(GTK_GRID(grid), gtk_label_new(text.c_str()), static_cast<int>(i % 10), static_cast<int>(i / 10), 1, 1);
    }
    gtk_container_add(GTK_CONTAINER(scroll), grid);
    gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
  }
  if (background) {
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_window_move(GTK_WINDOW(window), 700, 400);
  }

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);

  write_file("entry.txt", "");
  write_file("view.txt", "");
  gtk_widget_show_all(window);
  if (!background) gtk_widget_grab_focus(g_entry);
  gtk_main();
  return 0;
}
