// The progress box as GTK shows a modal dialog, and what ATK tells of it.
#include <gtk/gtk.h>

#include "app/modal_box.h"

namespace toolcatalog {

void ShowModalOver(wxDialog& box, wxWindow& window, const wxString& description) {
  GtkWindow* const gtkBox = GTK_WINDOW(box.GetHandle());
  // A modal dialog of the window, as the toolkit's own message boxes are: the desktop attaches it
  // to the window and centres it there (GNOME, KDE and the rest place a transient dialog), and
  // GTK's grab sends the window's clicks and keys to the box while it shows, so nothing the
  // window does can start in the middle of a load. Shown without a loop of its own.
  gtk_window_set_transient_for(gtkBox, GTK_WINDOW(window.GetHandle()));
  gtk_window_set_type_hint(gtkBox, GDK_WINDOW_TYPE_HINT_DIALOG);
  gtk_window_set_modal(gtkBox, TRUE);
  // Centred by GTK from the window's frame and the box's own size: wx would place it by a guess
  // at the box's frame until it has seen one.
  gtk_window_set_position(gtkBox, GTK_WIN_POS_CENTER_ON_PARENT);
  // Read as a dialog, as a toolkit's message box is: a screen reader then says its words with
  // its title and the focused 取消, as soon as it shows.
  AtkObject* const accessible = gtk_widget_get_accessible(box.GetHandle());
  atk_object_set_role(accessible, ATK_ROLE_DIALOG);
  // What it loads, said after its title (a reader says a dialog's description when no loose
  // label of several words is there to say).
  atk_object_set_description(accessible, description.utf8_str());
  box.Show();
}

// GTK's grab goes with the box.
void EndModalOver(wxDialog&, wxWindow&) {}

void DescribeProgress(wxWindow& control, const wxString& words) {
  AtkObject* const accessible = gtk_widget_get_accessible(control.GetHandle());
  if (accessible != nullptr) atk_object_set_description(accessible, words.utf8_str());
}

}  // namespace toolcatalog
