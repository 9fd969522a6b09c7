#include "app/status_voice.h"

#include <wx/stattext.h>
#include <wx/window.h>

#include <gtk/gtk.h>

#include <memory>
#include <string>

namespace toolcatalog {

namespace {

// Where the words last said are kept, on the label itself.
constexpr const char* kSaidKey = "toolcatalog-said";

// Screen readers say a notification when it shows (Orca 43 does so for the "showing" state of an
// object in that role, and nothing for a label's text): each new text shows it anew.
void OnLabelChanged(GObject* object, GParamSpec*, gpointer) noexcept {
  // Called from C, so no exception may pass (the copies of the text allocate): as at the ATK entry
  // points, a failure is a neutral answer, here a change not said.
  try {
    GtkLabel* label = GTK_LABEL(object);
    const std::string text = gtk_label_get_text(label);
    const auto* said = static_cast<const std::string*>(g_object_get_data(object, kSaidKey));
    if (said != nullptr && *said == text) return;
    auto kept = std::make_unique<std::string>(text);
    g_object_set_data_full(object, kSaidKey, kept.release(),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    if (text.empty()) return;
    AtkObject* accessible = gtk_widget_get_accessible(GTK_WIDGET(label));
    if (accessible == nullptr) return;
    atk_object_notify_state_change(accessible, ATK_STATE_SHOWING, TRUE);
  } catch (...) {
  }
}

}  // namespace

void SpeakWhenChanged(wxStaticText& line) {
  GtkWidget* widget = line.GetHandle();
  if (widget == nullptr || !GTK_IS_LABEL(widget)) return;
  if (AtkObject* accessible = gtk_widget_get_accessible(widget)) {
    atk_object_set_role(accessible, ATK_ROLE_NOTIFICATION);
  }
  g_signal_connect(widget, "notify::label", G_CALLBACK(OnLabelChanged), nullptr);
}

void DescribeForScreenReaders(wxWindow& control, const std::string& words) {
  GtkWidget* widget = control.GetHandle();
  if (widget == nullptr) return;
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible == nullptr) return;
  // ATK tells of every setting, the same words too, and so would the screen reader; but not of
  // an object's first description, so an empty one goes first.
  if (accessible->description == nullptr) atk_object_set_description(accessible, "");
  if (words == accessible->description) return;
  atk_object_set_description(accessible, words.c_str());
}

}  // namespace toolcatalog
