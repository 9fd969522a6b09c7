// The window's layout beyond its resource: the row of controls on one line and scaled to a narrow
// window, and the window fitted to a small screen.
#include <wx/button.h>
#include <wx/display.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

#include "catalog_dlg.h"

namespace toolcatalog {

// On a screen too small for the window (1024x600, 800x600), the window shrinks to the screen's
// work area and the list takes what is left below the controls (PlaceRow puts the controls in a
// narrower window). The window manager's frame around it is not known yet: a title bar's worth is
// kept free for it.
void CCatalogDlg::FitScreen() {
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  const int frame = FromDIP(40);
  const wxSize client = GetClientSize();
  const int height = std::min(client.y, area.height - frame);
  const int width = std::min(client.x, area.width - FromDIP(10));
  if (height == client.y && width == client.x) return;
  SetClientSize(width, height);
  wxWindow* list = FindWindow(IDC_TOOL_LIST);
  const wxPoint at = list->GetPosition();
  const int margin = ConvertDialogToPixels(wxSize(0, 7)).y;
  list->SetSize(list->GetSize().x, std::max(FromDIP(60), height - at.y - margin));
}

// The controls under the banner. Across, each keeps its place in dialog units, scaled when the
// window is narrower (a small screen): the row sits as it does on a large screen and every
// control stays inside. Up and down, the drop-down, the fields and the buttons are one height,
// their own 14 units unless the toolkit draws one whole only taller (the drop-down's frame needs
// more than 14 units of a 9-point font), on the buttons' centre line; each label is as high as its
// text, on that line too, so every text of the row sits on one line. The status line comes below
// the row and above the list: the row moves up for it when both would not fit, never into the
// banner.
void CCatalogDlg::PlaceRow() {
  const double scale = std::min(
      1.0, static_cast<double>(GetClientSize().x) / ConvertDialogToPixels(wxSize(519, 0)).x);
  const auto across = [scale](int x) { return static_cast<int>(std::lround(x * scale)); };
  const auto place = [&across](wxWindow* window, int y, int height) {
    const wxRect at = window->GetRect();
    window->SetSize(across(at.x), y, across(at.GetRight() + 1) - across(at.x), height);
  };
  wxWindow* const controls[] = {m_findField, FindWindow(IDC_TYPE_COMBO), FindWindow(IDC_GET_LIST),
                                m_searchField, m_searchButton};
  const int unitsHigh = ConvertDialogToPixels(wxSize(0, 14)).y;
  int height = unitsHigh;
  for (wxWindow* control : controls) height = std::max(height, control->GetBestSize().y);

  wxWindow* const banner = FindWindow(XRCID("IDB_BANNER"));
  const wxRect bannerAt = banner->GetRect();
  banner->Move(across(bannerAt.x + bannerAt.width / 2) - bannerAt.width / 2, bannerAt.y);
  const int statusHeight =
      std::max(ConvertDialogToPixels(wxSize(0, 9)).y,
               m_status->GetTextExtent(wxString::FromUTF8("已交给桌面打开")).y);
  const int listTop = m_listTools->GetPosition().y;
  const int top =
      std::max(bannerAt.GetBottom() + 1,
               std::min(ConvertDialogToPixels(wxPoint(0, 55)).y + (unitsHigh - height) / 2,
                        listTop - statusHeight - height));
  for (wxWindow* control : controls) place(control, top, height);
  for (wxWindow* label : {FindWindow(IDC_TYPE_LABEL), static_cast<wxWindow*>(m_findLabel)}) {
    const int textHeight = label->GetTextExtent(label->GetLabel()).y;
    place(label, top + (height - textHeight) / 2, textHeight);
  }
  place(m_listTools, listTop, m_listTools->GetSize().y);
  const int statusTop = std::max(top + height, ConvertDialogToPixels(wxPoint(0, 69)).y);
  place(m_status, statusTop, std::max(statusHeight, listTop - statusTop));
}

}  // namespace toolcatalog
