// The tool list over wx's generic list, as GTK shows it: the rows are drawn in a child window of
// the list's own, below its header; GTK's tooltips show a cut cell whole, and screen readers read
// the accessible table attached here.
#include <gtk/gtk.h>

#include <string>

#include "app/list/tool_list_view.h"

namespace toolcatalog {

namespace {

// A name or address wider than its column, or cut at the display form's cap, shows its display
// form (up to that cap) in a tooltip, over that cell only.
gboolean QueryRowsToolTip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                          gpointer data) {
  const auto* view = static_cast<const ToolListView*>(data);
  const wxPoint point(x, y);
  wxRect area;
  std::string text;
  try {
    text = view->ToolTipAt(keyboard ? nullptr : &point, area);
  } catch (...) {
    return FALSE;  // no exception through the toolkit's C code; no tooltip is no harm
  }
  if (text.empty()) return FALSE;
  gtk_tooltip_set_text(tooltip, text.c_str());
  GdkRectangle rect{area.x, area.y, area.width, area.height};
  gtk_tooltip_set_tip_area(tooltip, &rect);
  return TRUE;
}

}  // namespace

wxWindow* ToolListView::RowsWindow() const {
  return GetTargetWindow();
}

wxPoint ToolListView::RowsOrigin() const {
  return RowsWindow()->GetPosition();
}

int ToolListView::ScrolledAcross() const {
  return CalcUnscrolledPosition(wxPoint()).x;
}

void ToolListView::AttachPlatformParts() {
  GtkWidget* widget = RowsWindow()->GetConnectWidget();
  gtk_widget_set_has_tooltip(widget, TRUE);
  g_signal_connect(widget, "query-tooltip", G_CALLBACK(QueryRowsToolTip), this);
  accessible_ = std::make_unique<ListAccessible>(widget, accessibleView_);
}

void ToolListView::DetachPlatformParts() {
  g_signal_handlers_disconnect_by_func(RowsWindow()->GetConnectWidget(),
                                       reinterpret_cast<gpointer>(QueryRowsToolTip), this);
}

void ToolListView::SetAccessibleName(const std::string& name) {
  AtkObject* accessible = gtk_widget_get_accessible(RowsWindow()->GetConnectWidget());
  if (accessible != nullptr) atk_object_set_name(accessible, name.c_str());
}

}  // namespace toolcatalog
