// A GTK window for the desktop tests: a one-line entry, a multi-line view and
// a password entry. Usage: qv_text_fixture <state dir>.
// It writes the entry's and the view's text to <dir>/entry.txt and
// <dir>/view.txt once the changes pending have been taken (at idle, and
// before every ack), <dir>/ready once its window is shown,
// and takes commands on standard input, one per line:
//   focus entry|view|password     set entry|view <text>     select entry <from> <to>
//   quit
// After each command it writes the command's number to <dir>/ack.
#include <gtk/gtk.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

std::string g_dir;
GtkWidget* g_entry = nullptr;
GtkWidget* g_view = nullptr;
GtkWidget* g_password = nullptr;
int g_commands = 0;

void write_file(const std::string& name, const std::string& text) {
  const std::string path = g_dir + "/" + name;
  const std::string tmp = path + ".tmp";
  if (FILE* f = std::fopen(tmp.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    std::rename(tmp.c_str(), path.c_str());
  }
}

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

void run_command(const std::string& line) {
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

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  GIOChannel* in = g_io_channel_unix_new(0);
  g_io_add_watch(in, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_stdin, nullptr);

  write_file("entry.txt", "");
  write_file("view.txt", "");
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(g_entry);
  gtk_main();
  return 0;
}
