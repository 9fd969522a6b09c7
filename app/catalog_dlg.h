// The program's one window: banner, kind drop-down, button and the tool list.
#pragma once

#include <wx/brush.h>
#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/icon.h>
#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <string>

#include "browsing.h"
#include "desktop_opener.h"
#include "tool_list_view.h"

namespace toolcatalog {

enum ControlId {
  IDC_GET_LIST = 1016,
  IDC_TOOL_LIST = 1017,
  IDC_TYPE_COMBO = 1019,
  IDC_TYPE_LABEL = 1020,
};

struct ListColumn {
  const char* title;  // UTF-8
  int width;          // pixels
};
inline constexpr ListColumn LIST_COLUMNS[] = {{"程序名称", 200}, {"下载地址", 460}};

class CCatalogDlg : public wxDialog {
 public:
  // `root` is the catalogue site the window browses; the program passes SITE_ROOT_URL.
  explicit CCatalogDlg(wxWindow* parent = nullptr, std::string root = SITE_ROOT_URL);

  ToolListView& ToolList() { return *m_listTools; }
  int SelectedType() const { return m_nType; }

 private:
  void InitControls();
  BrowsingContext Context();

  void OnGetList(wxCommandEvent& event);
  void OnDblclkToolList(wxListEvent& event);
  void OnCharHook(wxKeyEvent& event);

  wxBrush m_brush;
  wxImageList m_rowImages;
  wxFont m_font;
  ToolListView* m_listTools = nullptr;  // a child window, owned by the dialog
  int m_nType = 0;
  wxIcon m_hIcon;
  std::string m_root;
  DesktopOpener m_opener;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace toolcatalog
