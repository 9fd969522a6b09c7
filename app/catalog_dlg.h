// The program's one window: banner, kind drop-down, button and the tool list, with the find and
// search fields, the status line, the row menu and the load's progress box; it drives the browsing
// commands and their history, and watches the user's own catalogue server when it is one. Its
// methods are spread over catalog_dlg*.cpp by concern (keys, find, search, layout).
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>
#include <wx/listctrl.h>
#include <wx/menu.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/desktop_opener.h"
#include "app/escape_guard.h"
#include "app/list/tool_list_view.h"
#include "app/load_progress.h"
#include "catalog/browser.h"
#include "catalog/own_server.h"

class wxButton;
class wxChoice;
class wxStaticText;
class wxTextCtrl;

namespace toolcatalog {

enum ControlId {
  IDC_GET_LIST = 1016,
  IDC_TOOL_LIST = 1017,
  IDC_TYPE_COMBO = 1019,
  IDC_TYPE_LABEL = 1020,
  IDC_SEARCH_TEXT = 1021,
  IDC_SEARCH = 1022,
};

// The row menu's commands.
enum MenuId {
  IDM_OPEN = wxID_HIGHEST + 1,
  IDM_OPEN_IN_BROWSER,
  IDM_COPY_NAME,
  IDM_COPY_ADDRESS,
};

struct ListColumn {
  const char* title;  // UTF-8
  int width;          // pixels
};
inline constexpr ListColumn LIST_COLUMNS[] = {{"程序名称", 200}, {"下载地址", 460}};

// The window's own loop as the thread its list belongs to: news of a load comes as events posted
// to the window, and none once the window has gone.
class WindowThread : public IOwnerThread {
 public:
  explicit WindowThread(wxEvtHandler& window) : window_(&window) {}
  void Post(std::function<void()> task) override;
  // The window goes: what is posted from now on is dropped.
  void Close();

 private:
  std::mutex mutex_;
  wxEvtHandler* window_;
};

// The window forwards what the user does to the browsing logic (Browser) and draws the result. A
// page loads on the fetcher's thread while the window goes on drawing and answering, its rows
// shown as they come (LoadProgress shows how far it is); one load at a time.
class CCatalogDlg : public wxDialog, private IBrowserEvents {
 public:
  // `root` is the catalogue site the window browses; the program passes SITE_ROOT_URL. Pages are
  // fetched by `fetcher`.
  explicit CCatalogDlg(wxWindow* parent = nullptr, std::string root = SITE_ROOT_URL,
                       IPageFetcher& fetcher = g_pageFetcher);
  ~CCatalogDlg() override;

  ToolListView& ToolList() { return *m_listTools; }
  int SelectedType() const { return m_nType; }
  const Browser& History() const { return *m_browser; }
  // The load under way, if any.
  LoadProgress* Loading() const { return m_load.get(); }
  wxTextCtrl* FindField() const { return m_findField; }
  wxTextCtrl* SearchField() const { return m_searchField; }
  // The line above the list that says what was handed to the desktop (empty when nothing).
  wxString StatusText() const;
  // How often the window looks in on its own catalogue server's port, beside the watch of the
  // server's process that tells of its end at once (1 s unless told otherwise).
  void PollOwnServerEvery(int milliseconds);

 private:
  void InitControls();
  void FitScreen();
  void InitBanner();
  void PlaceRow();
  void KeepHomes();
  // A control's place at the window's own size.
  wxRect Home(const wxWindow* window) const;
  void BindMouseBackForward(wxWindow& window);
  void InitFind();
  void InitStatus();
  void InitAccessibleNames();
  void ShowFocusAlways();
  // Draws the keyboard focus, as after a key press.
  void SetFocusVisible();
  // A command started a load (the Browser refuses one while another is under way).
  void LoadStarted();
  void Progress(const FetchProgress& progress) override;
  void RowsShown() override;
  void Ended(LoadEnd end, std::exception_ptr error) override;
  // The title and the drop-down for the list on screen.
  void ShowList();
  void ShowTitle();
  // Row activation (double click, Enter, the menu's 打开) of the selection mark's row.
  void ActivateSelected();

  void OnGetList(wxCommandEvent& event);
  void OnRowActivated(wxListEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void OnMenu(wxCommandEvent& event);
  void OnListContextMenu(wxContextMenuEvent& event);
  void OnListRightClick(wxListEvent& event);
  void ShowRowMenu(long row, const wxPoint& where);
  void OnMouseBackForward(wxMouseEvent& event);

  void Back();
  void Forward();
  // The keys of the window as a whole (catalog_dlg_keys.cpp): reload, close, About; true when the
  // key was one of them.
  bool OnWindowKey(const wxKeyEvent& event);
  void Reload();
  void ShowAbout();
  void CopySelection();
  std::string CopiedAddress(long row) const;
  void CopyText(const std::string& utf8);
  void ShowFind();
  void HideFind();
  // Selects the next row that holds the find field's text; `again` starts after the current row,
  // else at it.
  void FindNext(bool forward, bool again);
  // Says `text` on the line above the list for a few seconds.
  void ShowStatus(const wxString& text, int milliseconds = 5000);

  // The search of every kind: its field and 搜索 button, its keys, and what the line above the
  // list says about a search on screen.
  void InitSearch();
  // The keys of the search field and the shortcuts to it; true when the key was handled here.
  bool OnSearchKey(wxKeyEvent& event);
  void FocusSearch();
  // The field's text without blanks around it, in the locale's charset.
  std::string SearchText() const;
  void RunSearch();
  // The line above the list, for as long as the list is on screen: what a search left out, and
  // the pages that may be in another encoding than the UTF-8 they were read as.
  void ShowSearchNote();

  wxFont m_font;
  ToolListView* m_listTools = nullptr;  // a child window, owned by the dialog
  int m_nType = 0;
  std::string m_root;
  IPageFetcher& m_fetcher;
  DesktopOpener m_opener;
  std::optional<Browser> m_browser;
  std::map<std::string, std::string> m_pageNames;  // a tool page's address: the row name it had
  std::shared_ptr<WindowThread> m_thread;
  std::shared_ptr<LoadProgress> m_load;  // the load under way
  // A tool's page being loaded from a row: its address, and the row's name for the title.
  std::pair<std::string, std::string> m_loadingPage;
  bool m_focusSearchResults = false;  // a search's matches take the keyboard when they come
  std::chrono::steady_clock::time_point m_titleShown{};  // while rows come in
  EscapeGuard m_escapeGuard;                             // an Escape late for a progress box
  long m_menuRow = -1;                                   // the row the menu was opened on
  bool m_menuOpen = false;  // a menu is open: another right click waits for it
  wxStaticText* m_findLabel = nullptr;
  wxTextCtrl* m_findField = nullptr;
  std::string m_findResult;  // what a screen reader hears of the find field's last step
  wxTimer m_findVoiceTimer;
  wxStaticText* m_status = nullptr;
  wxTimer m_statusTimer;
  wxString m_listNote;        // what the status line says of the list on screen, between messages
  wxTimer m_serverWatch;      // looks in on this user's own catalogue server, when it is one
  bool m_serverGone = false;  // its end has been said
  void CheckOwnServer();
  void WatchOwnServer();
  wxTextCtrl* m_searchField = nullptr;
  wxButton* m_searchButton = nullptr;

  std::unique_ptr<wxMenu> m_rowMenu;                  // the row menu, made the first time it shows
  std::vector<std::pair<wxWindow*, wxRect>> m_homes;  // each control at the window's own size

  // Tells of the own server's process ending the moment it does; last, so that it stops before
  // anything it reaches goes.
  std::unique_ptr<ServerEndWatch> m_serverEnd;

  wxDECLARE_EVENT_TABLE();
};

}  // namespace toolcatalog
