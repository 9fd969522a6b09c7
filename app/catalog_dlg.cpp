#include "app/catalog_dlg.h"

#include <wx/choice.h>
#include <wx/clipbrd.h>
#include <wx/fontenum.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>
#include <wx/valgen.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "app/catalog_app.h"
#include "app/status_voice.h"
#include "app/window_colours.h"
#include "base/text_convert.h"
#include "catalog/catalog.h"
#include "catalog/display_text.h"
#include "catalog/own_server.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace toolcatalog {

wxBEGIN_EVENT_TABLE(CCatalogDlg, wxDialog)
  EVT_BUTTON(IDC_GET_LIST, CCatalogDlg::OnGetList)
  EVT_LIST_ITEM_ACTIVATED(IDC_TOOL_LIST, CCatalogDlg::OnRowActivated)
  EVT_CHAR_HOOK(CCatalogDlg::OnCharHook)
  EVT_CLOSE(CCatalogDlg::OnClose)
  EVT_MENU_RANGE(IDM_OPEN, IDM_COPY_ADDRESS, CCatalogDlg::OnMenu)
wxEND_EVENT_TABLE()

namespace {
// The list font asks for SimHei and falls back to a CJK sans face the machine has.
wxFont ListFont() {
  for (const char* face : {"SimHei", "黑体", "WenQuanYi Micro Hei", "Noto Sans CJK SC"}) {
    const wxString name = wxString::FromUTF8(face);
    if (wxFontEnumerator::IsValidFacename(name)) return wxFont(wxFontInfo(10).FaceName(name));
  }
  return wxFont(wxFontInfo(10));
}

#ifdef __WXGTK__
// What a screen reader says for a control: its name, and the label that names it.
void NameForScreenReaders(GtkWidget* widget, const char* name, wxWindow* label = nullptr) {
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  if (accessible == nullptr) return;
  atk_object_set_name(accessible, name);
  if (label == nullptr) return;
  AtkObject* labelAccessible = gtk_widget_get_accessible(label->GetHandle());
  if (labelAccessible == nullptr) return;
  atk_object_add_relationship(accessible, ATK_RELATION_LABELLED_BY, labelAccessible);
  atk_object_add_relationship(labelAccessible, ATK_RELATION_LABEL_FOR, accessible);
}
#endif

}  // namespace

void WindowThread::Post(std::function<void()> task) {
  const std::lock_guard lock(mutex_);
  if (window_ != nullptr) window_->CallAfter(std::move(task));
}

void WindowThread::Close() {
  const std::lock_guard lock(mutex_);
  window_ = nullptr;
}

CCatalogDlg::CCatalogDlg(wxWindow* parent, std::string root, IPageFetcher& fetcher)
    : m_font(ListFont()),
      m_root(std::move(root)),
      m_fetcher(fetcher),
      m_thread(std::make_shared<WindowThread>(*this)) {
  // The resource names its controls as this code does; each name is given its fixed number
  // before the resource is read, so XRCID("IDC_GET_LIST") and IDC_GET_LIST are one id.
  for (const auto& [name, id] :
       {std::pair{"IDC_GET_LIST", IDC_GET_LIST}, std::pair{"IDC_TOOL_LIST", IDC_TOOL_LIST},
        std::pair{"IDC_TYPE_COMBO", IDC_TYPE_COMBO}, std::pair{"IDC_TYPE_LABEL", IDC_TYPE_LABEL}}) {
    if (wxXmlResource::GetXRCID(name, id) != id) {
      throw std::logic_error(std::string(name) + " already stands for another id");
    }
  }
  if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_MAIN_DIALOG")) {
    throw std::runtime_error("the window's resource is missing");
  }
  // The client area is 519 x 355 dialog units of the dialog's own font, which XRC cannot express
  // for the dialog itself (it measures the dialog's size before the font is set).
  SetClientSize(ConvertDialogToPixels(wxSize(519, 355)));
  FitScreen();
  const wxIcon icon = wxXmlResource::Get()->LoadIcon("IDI_APP_ICON");
  m_listTools = wxStaticCast(FindWindow(IDC_TOOL_LIST), ToolListView);
  m_browser.emplace(BrowsingContext{m_root, fetcher, m_listTools->Operations(), m_opener}, m_thread,
                    static_cast<IBrowserEvents&>(*this));

  wxIconBundle icons(icon);
  wxIcon big;
  big.CopyFromBitmap(wxXmlResource::Get()->LoadBitmap("IDI_APP_ICON_2X"));
  icons.AddIcon(big);
  SetIcons(icons);
  // The banner at its own size and twice it, for screens that scale by two. The large one says
  // so, or the toolkit would scale it by two once more.
  InitBanner();
  InitControls();
  InitFind();
  InitStatus();
  InitSearch();
  PlaceRow();
  InitAccessibleNames();
  BindMouseBackForward(*this);
  FindWindow(IDC_TYPE_COMBO)->SetValidator(wxGenericValidator(&m_nType));
  TransferDataToWindow();  // selects the first kind
  FindWindow(IDC_GET_LIST)->SetFocus();
  ShowFocusAlways();
  Centre();
}

CCatalogDlg::~CCatalogDlg() {
  m_thread->Close();
  m_browser.reset();  // a load under way is cancelled
  if (m_load != nullptr) {
    m_load->Close();
    wxEndBusyCursor();
  }
}

// The toolkit draws the focus only once a key has been pressed in the window: a person who starts
// with the keyboard, or comes back to a list replaced under the focus, must see where it is.
void CCatalogDlg::ShowFocusAlways() {
#ifdef __WXGTK__
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown()) CallAfter([this] { SetFocusVisible(); });
  });
#endif
}

void CCatalogDlg::SetFocusVisible() {
#ifdef __WXGTK__
  if (GtkWidget* window = GetHandle(); window != nullptr && GTK_IS_WINDOW(window)) {
    gtk_window_set_focus_visible(GTK_WINDOW(window), TRUE);
  }
#endif
}

// The controls whose toolkit widget has no name of its own: the drop-down is named by its label,
// the find field by its own, the list, the banner and the search field by what they are.
void CCatalogDlg::InitAccessibleNames() {
#ifdef __WXGTK__
  NameForScreenReaders(FindWindow(IDC_TYPE_COMBO)->GetHandle(), "选择下载工具的类型",
                       FindWindow(IDC_TYPE_LABEL));
  NameForScreenReaders(m_findField->GetHandle(), "查找", m_findLabel);
  m_listTools->SetAccessibleName("下载工具列表");
  NameForScreenReaders(FindWindow(XRCID("IDB_BANNER"))->GetHandle(), "工具目录");
  // A field without a label but its hint, which GTK does not pass on.
  NameForScreenReaders(m_searchField->GetHandle(), "搜索所有类型");
#endif
}

void CCatalogDlg::InitControls() {
  // The kinds, from the table their pages are found by, in its order: the resource lists none,
  // so the two cannot drift apart.
  auto* const kinds = wxStaticCast(FindWindow(IDC_TYPE_COMBO), wxChoice);
  for (const CategoryEntry& kind : kCategories) {
    kinds->Append(wxString::FromUTF8(kind.label.data(), kind.label.size()));
  }
  for (const int id : {IDC_TYPE_COMBO, IDC_TYPE_LABEL, IDC_GET_LIST, IDC_TOOL_LIST}) {
    FindWindow(id)->SetFont(m_font);
  }
  // Rows are selected whole and ruled both ways where the theme draws rules (the resource's
  // style); several may be selected.
  m_listTools->SetUp(wxString::FromUTF8(LIST_COLUMNS[0].title), LIST_COLUMNS[0].width,
                     wxString::FromUTF8(LIST_COLUMNS[1].title), LIST_COLUMNS[1].width);
  // At least 15 pixels a row, whatever the font.
  m_listTools->SetRowHeight(std::max(15, m_listTools->GetCharHeight() + 4));
  // In a light theme the dialog is its own light grey, under the labels and the status line in
  // the theme's ink; the buttons, the drop-down, the fields and the list are drawn by the theme,
  // which colours each part of them as one (a colour set on them lands on some of their parts
  // only), and a disabled one looks disabled. A dark theme's ink is light and would not read on
  // that grey: the whole window then keeps the theme's colours.
  if (InkReadsOnBackground(wxStaticText::GetClassDefaultAttributes().colFg)) {
    SetBackgroundColour(kBackground);
  }

  m_listTools->Bind(wxEVT_CONTEXT_MENU, &CCatalogDlg::OnListContextMenu, this);
  m_listTools->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, &CCatalogDlg::OnListRightClick, this);
}

// The mouse's back and forward buttons, wherever in the window they are pressed. A mouse event
// goes to the control under the pointer (the list draws its rows and header in child windows of
// its own) and never up to the dialog, so every one of them is told.
void CCatalogDlg::BindMouseBackForward(wxWindow& window) {
  window.Bind(wxEVT_AUX1_DOWN, &CCatalogDlg::OnMouseBackForward, this);
  window.Bind(wxEVT_AUX2_DOWN, &CCatalogDlg::OnMouseBackForward, this);
  for (wxWindow* child : window.GetChildren()) {
    if (!child->IsTopLevel()) BindMouseBackForward(*child);
  }
}

// The status line: in the gap between the controls' row and the list, so nothing moves for it.
// A line of text, not a box: the desktop's own program is what the user looks at next.
void CCatalogDlg::InitStatus() {
  m_status = new wxStaticText(this, wxID_ANY, "", ConvertDialogToPixels(wxPoint(7, 69)),
                              ConvertDialogToPixels(wxSize(506, 9)),
                              wxST_NO_AUTORESIZE | wxST_ELLIPSIZE_MIDDLE);
  SpeakWhenChanged(*m_status);
  m_statusTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { m_status->SetLabel(m_listNote); });
  m_opener.OnOpened([this](const std::string& address, OpenOutcome outcome) {
    // A failure stays long enough to be read, and to act on.
    ShowStatus(wxString::FromUTF8(OpenOutcomeText(address, outcome)),
               outcome == OpenOutcome::kHandedOver ? 5000 : 20000);
  });
  m_opener.OnRefused([this](const std::string& address, const std::string& why) {
    ShowStatus(wxString::FromUTF8("没有交给桌面打开，端口上已不是本用户的目录服务器（") +
               wxString::FromUTF8(why) + wxString::FromUTF8("）：") + wxString::FromUTF8(address));
  });
  // The window hears that its own server has ended (or that the port is another user's) within
  // a second, not at the next load; the loads and hand-offs refuse that port by their own checks.
  // Its process is watched too, which tells of its end at once; the look at the port stays for a
  // server whose process cannot be watched.
  m_serverWatch.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { CheckOwnServer(); });
  m_serverWatch.Start(1000);
  WatchOwnServer();
}

void CCatalogDlg::PollOwnServerEvery(int milliseconds) {
  m_serverWatch.Start(milliseconds);
}

void CCatalogDlg::WatchOwnServer() {
  const OwnServer& own = ProcessOwnServer();
  if (own.Port() == 0) return;
  m_serverEnd.reset();
  m_serverEnd = std::make_unique<ServerEndWatch>(own.Port(), own.User(), [this] {
    CallAfter([this] { CheckOwnServer(); });  // told on the watch's thread
  });
}

void CCatalogDlg::CheckOwnServer() {
  try {
    ProcessOwnServer().Check(m_root);
    if (m_serverGone) WatchOwnServer();  // a server of this user's is back: watch that one
    m_serverGone = false;
  } catch (const CInternetException&) {
    if (m_serverGone) return;
    m_serverGone = true;
    ShowStatus(wxString::FromUTF8("自带目录的服务器已经停止：端口上已不是本用户的目录服务器，"
                                  "不再从它读取，也不交给桌面打开。"),
               60000);
  }
}

void CCatalogDlg::ShowStatus(const wxString& text, int milliseconds) {
  m_status->SetLabel(text);
  m_statusTimer.StartOnce(milliseconds);
}

wxString CCatalogDlg::StatusText() const {
  return m_status->GetLabel();
}

void CCatalogDlg::LoadStarted() {
  m_load = std::make_shared<LoadProgress>(this, [this] { m_browser->Cancel(); });
  m_titleShown = std::chrono::steady_clock::now();
  // A screen reader hears of the list's focused row once, when the list is whole and titled.
  m_listTools->HoldFocusNews();
  wxBeginBusyCursor();
}

void CCatalogDlg::Progress(const FetchProgress& progress) {
  if (m_load != nullptr) m_load->Update(progress);
}

// The title's count grows with the rows, a couple of times a second, once the load has lasted
// as long as it takes the progress box to come: a short load is titled once.
void CCatalogDlg::RowsShown() {
  const auto now = std::chrono::steady_clock::now();
  if (now - m_titleShown < LoadProgress::kBoxDelay) return;
  m_titleShown = now;
  ShowTitle();
}

// However the load ended, the title and the drop-down tell the list on screen (which a failed or
// cancelled load left as it was); a screen reader then hears of the list's focused row; a failure
// is shown.
void CCatalogDlg::Ended(LoadEnd end, std::exception_ptr error) {
  if (const std::shared_ptr<LoadProgress> ended = std::move(m_load)) {
    if (ended->Box() != nullptr) m_escapeGuard.BoxClosed();
    ended->Close();
    // The end may come from inside the box's own 取消: the object goes at the next turn.
    CallAfter([ended] {});
  }
  wxEndBusyCursor();
  auto [address, name] = std::exchange(m_loadingPage, {});
  if (end == LoadEnd::kFinished && !name.empty()) m_pageNames[address] = name;
  ShowList();
  m_listTools->ReleaseFocusNews();
  SetFocusVisible();
  // A search's matches then have the keyboard, so arrows and Enter act on them at once.
  if (std::exchange(m_focusSearchResults, false) && end == LoadEnd::kFinished &&
      m_listTools->GetItemCount() > 0) {
    m_listTools->SetFocus();
  }
  if (end == LoadEnd::kFailed && error) CCatalogApp::ShowError(error, this);
}

// What the row of the selection mark does; a tool's page listed in place is titled by the name
// of the row it was reached from (as drawn, shorter).
void CCatalogDlg::ActivateSelected() {
  const long row = m_listTools->SelectionMark();
  const std::string address = m_listTools->Operations().GetItemAddress(static_cast<int>(row));
  std::string name;
  if (row >= 0 && static_cast<std::size_t>(row) < m_listTools->Rows().Size()) {
    name = DisplayText(m_listTools->Rows().Name(static_cast<std::size_t>(row)), LocaleCharset(),
                       DisplayColumn::kName, DisplayLimits{80, 64 * 1024});
  }
  if (m_browser->ActivateRow() == RowAction::kListPage) {
    m_loadingPage = {address, name};
    LoadStarted();
  }
}

// The title of the rows shown: those of the load under way once they show, else the current list.
void CCatalogDlg::ShowTitle() {
  const ListPlace* place = m_browser->Shown();
  std::string title = m_browser->Title();
  if (place != nullptr && place->detail) {
    const auto named = m_pageNames.find(place->address);
    if (place->address == m_loadingPage.first && !m_loadingPage.second.empty()) {
      title = Browser::TitleOf(m_loadingPage.second, m_listTools->GetItemCount());
    } else if (named != m_pageNames.end()) {
      title = Browser::TitleOf(named->second, m_listTools->GetItemCount());
    }
  }
  const wxString shown = wxString::FromUTF8(title);
  if (GetTitle() != shown) SetTitle(shown);
}

void CCatalogDlg::ShowList() {
  ShowTitle();
  const ListPlace* place = m_browser->Current();
  // A search has no kind of its own: the drop-down keeps the kind it shows.
  if (place != nullptr && place->search.empty()) {
    wxStaticCast(FindWindow(IDC_TYPE_COMBO), wxChoice)
        ->SetSelection(place->kind >= 0 ? place->kind : wxNOT_FOUND);
  }
  ShowSearchNote();
}

void CCatalogDlg::OnGetList(wxCommandEvent&) {
  TransferDataFromWindow();
  if (m_browser->RequestList(m_nType)) LoadStarted();
}

// Double click and Enter. Enter on the row the focus is on acts on it even before it is
// selected.
void CCatalogDlg::OnRowActivated(wxListEvent& event) {
  const long row = event.GetIndex();
  if (row < 0) return;
  if (!m_listTools->IsRowSelected(row)) m_listTools->SelectOnly(row);
  ActivateSelected();
}

void CCatalogDlg::Back() {
  if (m_browser->Back()) LoadStarted();
}

void CCatalogDlg::Forward() {
  if (m_browser->Forward()) LoadStarted();
}

void CCatalogDlg::OnCharHook(wxKeyEvent& event) {
  if (OnSearchKey(event) || OnWindowKey(event)) return;
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  const bool inFind = m_findField->HasFocus();
  if (key == WXK_ESCAPE) {
    // Escape stops a load; else it closes the find field; else the window, as its Cancel would.
    if (m_browser->Loading()) {
      m_browser->Cancel();
    } else if (m_findField->IsShown()) {
      HideFind();
    } else if (!m_escapeGuard.MeantForBox()) {
      Close();
    }
    return;
  }
  if ((modifiers == wxMOD_ALT && key == WXK_LEFT) ||
      (modifiers == wxMOD_NONE && key == WXK_BACK && !inFind)) {
    Back();
  } else if (modifiers == wxMOD_ALT && key == WXK_RIGHT) {
    Forward();
  } else if (modifiers == wxMOD_CONTROL && key == 'C' && !inFind) {
    CopySelection();
  } else if (modifiers == wxMOD_CONTROL && key == 'F') {
    ShowFind();
  } else if (key == WXK_F3 && (modifiers == wxMOD_NONE || modifiers == wxMOD_SHIFT)) {
    FindNext(modifiers == wxMOD_NONE, true);
  } else {
    event.Skip();
  }
}

// The close box during a load stops it, and the window closes.
void CCatalogDlg::OnClose(wxCloseEvent& event) {
  m_browser->Cancel();
  event.Skip();
}

// The Menu key and Shift+F10: the menu of the row the focus is on. (A right click reaches here
// too, from the toolkit; the list's own right-click event handles those.)
void CCatalogDlg::OnListContextMenu(wxContextMenuEvent& event) {
  if (event.GetPosition() != wxDefaultPosition) return;
  ToolListView& list = *m_listTools;
  long row = list.FocusedRow();
  if (row < 0) row = list.SelectionMark();
  if (row < 0) return;
  list.ShowRow(row);
  const wxRect rect = list.RowScreenRect(row);
  if (rect.IsEmpty()) return;
  ShowRowMenu(row, list.ScreenToClient(wxPoint(rect.x + list.FromDIP(20), rect.GetBottom())));
}

// A right click on a row: its menu, from the click itself, which the toolkit needs to place and
// grab a menu on every display (Wayland refuses a menu without the event that asked for it). The
// row becomes the focused one, where Shift ranges start, and the selection unless it is one of
// several selected.
void CCatalogDlg::OnListRightClick(wxListEvent& event) {
  const long row = event.GetIndex();
  if (row < 0 || row >= m_listTools->GetItemCount()) return;
  if (!m_listTools->IsRowSelected(row) || m_listTools->GetSelectedItemCount() <= 1) {
    m_listTools->SelectOnly(row);
  } else {
    m_listTools->FocusOnly(row);
  }
  ShowRowMenu(row, m_listTools->ScreenToClient(wxGetMousePosition()));
}

void CCatalogDlg::ShowRowMenu(long row, const wxPoint& where) {
  ToolListView& list = *m_listTools;
  if (m_menuOpen || row < 0 || row >= list.GetItemCount()) return;
  if (!list.IsRowSelected(row)) list.SelectOnly(row);
  m_menuRow = row;
  // One menu for the window's life, as the toolkit's own widgets keep theirs: screen readers
  // hear of a menu closing after it has closed and ask about it then, and a menu taken down at
  // once leaves them asking about objects that are gone.
  if (!m_rowMenu) {
    m_rowMenu = std::make_unique<wxMenu>();
    m_rowMenu->Append(IDM_OPEN, wxString::FromUTF8("打开"));
    m_rowMenu->Append(IDM_OPEN_IN_BROWSER, wxString::FromUTF8("在浏览器中打开"));
    m_rowMenu->AppendSeparator();
    m_rowMenu->Append(IDM_COPY_NAME, wxString::FromUTF8("复制名称"));
    m_rowMenu->Append(IDM_COPY_ADDRESS, wxString::FromUTF8("复制地址"));
  }
  m_menuOpen = true;
  list.PopupMenu(m_rowMenu.get(), where);
  m_menuOpen = false;
}

void CCatalogDlg::OnMenu(wxCommandEvent& event) {
  const long row = m_menuRow;
  if (row < 0 || row >= m_listTools->GetItemCount()) return;
  switch (event.GetId()) {
    case IDM_OPEN:
      m_listTools->SelectOnly(row);  // the row acted on is the selection mark
      ActivateSelected();
      break;
    case IDM_OPEN_IN_BROWSER:
      OpenOnDesktop(m_listTools->Operations().GetItemAddress(static_cast<int>(row)),
                    BrowsingContext{m_root, m_fetcher, m_listTools->Operations(), m_opener});
      break;
    case IDM_COPY_NAME:
      CopyText(m_listTools->Shown(row, 0, true));
      break;
    case IDM_COPY_ADDRESS:
      CopyText(CopiedAddress(row));
      break;
    default:
      break;
  }
}

void CCatalogDlg::OnMouseBackForward(wxMouseEvent& event) {
  if (event.GetEventType() == wxEVT_AUX1_DOWN) {
    Back();
  } else {
    Forward();
  }
}

// One row: its address. Several: a line each of name, tab and address. As the list shows them,
// so no control character reaches the clipboard.
void CCatalogDlg::CopySelection() {
  const std::vector<long> rows = m_listTools->SelectedRows();
  if (rows.empty()) return;
  if (rows.size() == 1) {
    CopyText(CopiedAddress(rows[0]));
    return;
  }
  std::string text;
  for (const long row : rows) {
    text += m_listTools->Shown(row, 0, true) + "\t" + CopiedAddress(row) + "\n";
  }
  CopyText(text);
}

// The address as it is opened: the page's link, percent-encoded as a request line carries it, so
// what is pasted anywhere asks for the same file whatever the locale's charset.
std::string CCatalogDlg::CopiedAddress(long row) const {
  return WireAddress(m_listTools->Operations().GetItemAddress(static_cast<int>(row)),
                     LocaleCharset());
}

void CCatalogDlg::CopyText(const std::string& utf8) {
  wxClipboardLocker clipboard;
  if (!clipboard) return;
  wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(utf8)));  // the clipboard owns it
}

}  // namespace toolcatalog
