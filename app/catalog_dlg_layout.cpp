// The window's layout beyond its resource: the window may grow and shrink, the list takes the
// room, the row of controls keeps its line (scaled only in a window narrower than its own width),
// and the window is fitted to a small screen when it opens.
#include <wx/button.h>
#include <wx/display.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cmath>

#include "app/catalog_dlg.h"
#include "app/window_colours.h"

namespace toolcatalog {

// On a screen too small for the window (1024x600, 800x600), the window shrinks to the screen's
// work area (PlaceRow then lays the controls out in it). The window manager's frame around it is
// not known yet: a title bar's worth is kept free for it.
void CCatalogDlg::FitScreen() {
  const int display = wxDisplay::GetFromWindow(this);
  const wxRect area = wxDisplay(display == wxNOT_FOUND ? 0 : display).GetClientArea();
  const int frame = FromDIP(40);
  const wxSize client = GetClientSize();
  const int height = std::min(client.y, area.height - frame);
  const int width = std::min(client.x, area.width - FromDIP(10));
  if (height == client.y && width == client.x) return;
  SetClientSize(width, height);
}

// The banner at its own size and twice it, for screens that scale by two (the large one says so,
// or the toolkit would scale it by two once more), each pixel of the picture a pixel of the screen:
// centred in the box the dialog units give it, never stretched to it. On white in a light theme, as
// the picture is; a dark theme's banner has lighter letters on the theme's own colour.
void CCatalogDlg::InitBanner() {
  auto* banner = wxStaticCast(FindWindow(XRCID("IDB_BANNER")), wxStaticBitmap);
  const bool dark = !InkReadsOnBackground(wxStaticText::GetClassDefaultAttributes().colFg);
  wxXmlResource& resource = *wxXmlResource::Get();
  const wxBitmap once = resource.LoadBitmap(dark ? "IDB_BANNER_DARK" : "IDB_BANNER_1X");
  wxBitmap twice = resource.LoadBitmap(dark ? "IDB_BANNER_DARK_2X" : "IDB_BANNER_2X");
  twice.SetScaleFactor(2);
  banner->SetBitmap(wxBitmapBundle::FromBitmaps(once, twice));
  const wxRect box = banner->GetRect();
  // In the window's pixels at either scale: the same as the picture's on GTK, whose pixels are
  // independent of the screen's; twice as many at 192 dpi on Windows, whose pixels are the
  // screen's.
  const wxSize own = banner->FromDIP(once.GetSize());
  banner->SetSize(box.x + (box.width - own.x) / 2, box.y + (box.height - own.y) / 2, own.x, own.y);
}

// Where each control is when the window has its own size, kept once: every later layout starts
// from there, so growing and shrinking again and again puts everything back where it was.
void CCatalogDlg::KeepHomes() {
  wxWindow* const windows[] = {m_findLabel,
                               m_findField,
                               FindWindow(IDC_TYPE_LABEL),
                               FindWindow(IDC_TYPE_COMBO),
                               FindWindow(IDC_GET_LIST),
                               m_searchField,
                               m_searchButton,
                               FindWindow(XRCID("IDB_BANNER")),
                               m_listTools,
                               m_status};
  for (wxWindow* window : windows) m_homes.emplace_back(window, window->GetRect());
  // Not much smaller than the smallest screen it is fitted to: the row still fits, scaled, and a
  // few rows of the list show.
  SetMinClientSize(FromDIP(wxSize(480, 300)));
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    PlaceRow();
  });
}

wxRect CCatalogDlg::Home(const wxWindow* window) const {
  for (const auto& [home, rect] : m_homes) {
    if (home == window) return rect;
  }
  return window->GetRect();
}

// The controls under the banner. Across, each keeps its place in dialog units, scaled when the
// window is narrower than its own width (a small screen): the row sits as it does on a large
// screen and every control stays inside; a wider window leaves the row where it is and gives the
// list the room. Up and down, the drop-down, the fields and the buttons are one height, their own
// 14 units unless the toolkit draws one whole only taller (the drop-down's frame needs more than
// 14 units of a 9-point font), on the buttons' centre line; each label is as high as its text, on
// that line too, so every text of the row sits on one line. The status line comes below the row
// and above the list: the row moves up for it when both would not fit, never into the banner. The
// list reaches the window's right and bottom edges, less the margins it has at the window's own
// size.
void CCatalogDlg::PlaceRow() {
  if (m_homes.empty()) KeepHomes();
  const wxSize client = GetClientSize();
  const wxSize own = ConvertDialogToPixels(wxSize(519, 355));
  const double scale = std::min(1.0, static_cast<double>(client.x) / own.x);
  const auto across = [scale](int x) { return static_cast<int>(std::lround(x * scale)); };
  const auto place = [this, &across](wxWindow* window, int y, int height) {
    const wxRect at = Home(window);
    window->SetSize(across(at.x), y, across(at.GetRight() + 1) - across(at.x), height);
  };
  wxWindow* const controls[] = {m_findField, FindWindow(IDC_TYPE_COMBO), FindWindow(IDC_GET_LIST),
                                m_searchField, m_searchButton};
  const int unitsHigh = ConvertDialogToPixels(wxSize(0, 14)).y;
  int height = unitsHigh;
  for (wxWindow* control : controls) height = std::max(height, control->GetBestSize().y);

  wxWindow* const banner = FindWindow(XRCID("IDB_BANNER"));
  const wxRect bannerAt = Home(banner);
  banner->Move(across(bannerAt.x + bannerAt.width / 2) - bannerAt.width / 2, bannerAt.y);
  const int statusHeight =
      std::max(ConvertDialogToPixels(wxSize(0, 9)).y,
               m_status->GetTextExtent(wxString::FromUTF8("已交给桌面打开")).y);
  const wxRect listHome = Home(m_listTools);
  const int listTop = listHome.y;
  const int top =
      std::max(bannerAt.GetBottom() + 1,
               std::min(ConvertDialogToPixels(wxPoint(0, 55)).y + (unitsHigh - height) / 2,
                        listTop - statusHeight - height));
  for (wxWindow* control : controls) place(control, top, height);
  for (wxWindow* label : {FindWindow(IDC_TYPE_LABEL), static_cast<wxWindow*>(m_findLabel)}) {
    const int textHeight = label->GetTextExtent(label->GetLabel()).y;
    place(label, top + (height - textHeight) / 2, textHeight);
  }
  const int left = across(listHome.x);
  const int right = client.x - across(own.x - listHome.GetRight() - 1);
  const int bottom = client.y - (own.y - listHome.GetBottom() - 1);
  m_listTools->SetSize(left, listTop, std::max(FromDIP(60), right - left),
                       std::max(FromDIP(60), bottom - listTop));
  const int statusTop = std::max(top + height, ConvertDialogToPixels(wxPoint(0, 69)).y);
  m_status->SetSize(left, statusTop, std::max(FromDIP(60), right - left),
                    std::max(statusHeight, listTop - statusTop));
}

}  // namespace toolcatalog
