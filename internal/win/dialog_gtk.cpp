// Message boxes on GTK: a modal message dialog over the owner with the
// buttons in the window layer's own words, answered as a Win32 box is.
#include <string>
#include <vector>

#include "internal/win/desktop_gtk.h"

namespace win::detail {

Answer GtkDesktop::MessageBox(Handle owner, std::string_view title, std::string_view text,
                              Box box) {
  if (!gtkReady()) return Answer::NoBox;
  GtkMessageType type = GTK_MESSAGE_OTHER;
  switch (box.icon) {
    case BoxIcon::Error: type = GTK_MESSAGE_ERROR; break;
    case BoxIcon::Warning: type = GTK_MESSAGE_WARNING; break;
    case BoxIcon::Information: type = GTK_MESSAGE_INFO; break;
    case BoxIcon::Plain: break;
  }
  struct Button {
    const char* label;
    Answer answer;
  };
  std::vector<Button> buttons;
  const Words& w = words_;
  switch (box.buttons) {
    case BoxButtons::YesNoCancel:
      buttons = {{w.yes.c_str(), Answer::Yes},
                 {w.no.c_str(), Answer::No},
                 {w.cancel.c_str(), Answer::Cancel}};
      break;
    case BoxButtons::YesNo:
      buttons = {{w.yes.c_str(), Answer::Yes}, {w.no.c_str(), Answer::No}};
      break;
    case BoxButtons::OK: buttons = {{w.ok.c_str(), Answer::OK}}; break;
  }
  // Closing the box answers like Escape does on Windows: Cancel when there
  // is one, OK for a box with OK alone; a Yes/No box can only be answered.
  Answer onClose = Answer::NoBox;
  for (const Button& b : buttons) {
    if (b.answer == Answer::Cancel) onClose = Answer::Cancel;
  }
  if (buttons.size() == 1) onClose = Answer::OK;

  Window* parent = windowOf(owner);
  std::string t(text.substr(0, text.find('\0')));
  GtkWidget* dialog = gtk_message_dialog_new(
      parent != nullptr ? GTK_WINDOW(parent->widget) : nullptr,
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
      GTK_BUTTONS_NONE, "%s", t.c_str());
  std::string caption(title.substr(0, title.find('\0')));
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog),
                          parent != nullptr ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_window_set_deletable(GTK_WINDOW(dialog), onClose != Answer::NoBox);
  std::size_t defaultIndex = box.secondIsDefault && buttons.size() > 1 ? 1 : 0;
  GtkWidget* defaultButton = nullptr;
  // The responses are the buttons' places, counted from 1: GTK's own
  // responses are negative.
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    GtkWidget* b =
        gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].label, static_cast<int>(i + 1));
    if (i == defaultIndex) defaultButton = b;
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<int>(defaultIndex + 1));
  gtk_widget_grab_focus(defaultButton);
  // The box always comes to the front, whoever has the focus.
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_window_present(GTK_WINDOW(dialog));

  // The box goes with its owner: a window destroyed while the box is up
  // (the session ends, say) leaves no box to answer.
  bool gone = false;
  g_object_ref(dialog);
  gulong watch = g_signal_connect(
      dialog, "destroy",
      G_CALLBACK(+[](GtkWidget*, gpointer flag) { *static_cast<bool*>(flag) = true; }), &gone);
  Answer answer = Answer::NoBox;
  for (;;) {
    int r = gtk_dialog_run(GTK_DIALOG(dialog));
    if (r > 0 && static_cast<std::size_t>(r) <= buttons.size()) {
      answer = buttons[static_cast<std::size_t>(r) - 1].answer;
      break;
    }
    if (gone) break;
    if (onClose != Answer::NoBox) {
      answer = onClose;
      break;
    }
  }
  if (!gone) {
    g_signal_handler_disconnect(dialog, watch);
    gtk_widget_destroy(dialog);
  }
  g_object_unref(dialog);
  return answer;
}

}  // namespace win::detail
