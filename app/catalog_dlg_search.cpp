// The window's search of every kind: its field and 搜索 button, its keys, and what the line above
// the list says about a search on screen.
#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>
#include <vector>

#include "app/catalog_dlg.h"
#include "app/error_text.h"
#include "base/text_convert.h"
#include "catalog/display_text.h"

namespace toolcatalog {

namespace {

// What the line above the list says of pages read as UTF-8 that may be in another encoding: why,
// for one page; for several kinds of a search, which.
std::string MisreadNote(const std::vector<MisreadPage>& pages) {
  // As the rows show what was not UTF-8: U+FFFD, which a charset without it (GBK) shows as "?".
  const std::string mayShow =
      std::string("部分名称可能显示为 ") + (IsUtf8Charset(LocaleCharset()) ? "\uFFFD" : "?");
  if (pages.size() > 1) {
    std::string kinds;
    for (const MisreadPage& page : pages) {
      kinds += (kinds.empty() ? "" : "、") + std::string(kCategories[page.kind].label);
    }
    return "这些类型的页面不是 UTF-8 编码，" + mayShow + "：" + kinds;
  }
  if (pages.empty()) return {};
  const MisreadPage& page = pages.front();
  std::string why;
  switch (page.encoding.doubt) {
    case EncodingDoubt::kNone:
      return {};
    case EncodingDoubt::kDeclared:
      why = "服务器声明为 " + page.encoding.charset;
      break;
    case EncodingDoubt::kByteOrderMark:
      why = "开头是 " + page.encoding.charset + " 字节顺序标记";
      break;
    case EncodingDoubt::kMostlyInvalid:
      why = "大部分非 ASCII 字节不是 UTF-8";
      break;
  }
  const std::string whose =
      page.kind >= 0 ? std::string(kCategories[page.kind].label) + "的页面" : "页面";
  return whose + "不是 UTF-8 编码（" + why + "），" + mayShow;
}

}  // namespace

// The search field and its 搜索 button sit in the free corner right of 确定, always shown: the
// five controls never move for them. Ctrl+K (a browser's search field) or Ctrl+Shift+F (search
// beyond the list, as Ctrl+F finds in it) takes the keyboard there. They come last in the Tab
// order, after the drop-down, so that Tab still goes from 确定 into the list.
void CCatalogDlg::InitSearch() {
  m_searchField = new wxTextCtrl(this, IDC_SEARCH_TEXT, "", ConvertDialogToPixels(wxPoint(380, 55)),
                                 ConvertDialogToPixels(wxSize(92, 14)), wxTE_PROCESS_ENTER);
  m_searchButton =
      new wxButton(this, IDC_SEARCH, wxString::FromUTF8("搜索"),
                   ConvertDialogToPixels(wxPoint(476, 55)), ConvertDialogToPixels(wxSize(37, 14)));
  m_searchField->SetFont(m_font);
  m_searchButton->SetFont(m_font);
  m_searchField->SetHint(wxString::FromUTF8("搜索所有类型"));
  m_searchField->SetToolTip(
      wxString::FromUTF8("在所有类型中搜索名称或地址含有这段文字的工具（Ctrl+K）"));
  m_searchButton->Disable();  // until there is something to search for
  m_searchField->Bind(wxEVT_TEXT,
                      [this](wxCommandEvent&) { m_searchButton->Enable(!SearchText().empty()); });
  m_searchField->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { RunSearch(); });
  m_searchButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RunSearch(); });
}

bool CCatalogDlg::OnSearchKey(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if ((modifiers == wxMOD_CONTROL && key == 'K') ||
      (modifiers == (wxMOD_CONTROL | wxMOD_SHIFT) && key == 'F')) {
    FocusSearch();
    return true;
  }
  if (!m_searchField->HasFocus()) return false;
  if (key == WXK_ESCAPE) {
    if (m_browser->Loading()) return false;  // stops the load, as anywhere
    m_listTools->SetFocus();                 // and not the window: the field is left, not closed
    return true;
  }
  // Going back and forward, find, F3, reload and close work from the field too; every other key
  // edits the text
  // (Backspace, Ctrl+C, Ctrl+A and the rest are the field's, not the list's).
  const bool windowKey =
      (modifiers & wxMOD_ALT) != 0 || (key >= WXK_F1 && key <= WXK_F24) ||
      (modifiers == wxMOD_CONTROL && (key == 'F' || key == 'R' || key == 'W' || key == 'Q'));
  if (windowKey) return false;
  event.Skip();
  return true;
}

void CCatalogDlg::FocusSearch() {
  m_searchField->SetFocus();
  m_searchField->SelectAll();
}

std::string CCatalogDlg::SearchText() const {
  wxString text = m_searchField->GetValue();
  // Blanks typed or pasted around the words, the ideographic space among them.
  const wxString blanks = wxString::FromUTF8(" \t\r\n\u3000");
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == wxString::npos) return {};
  text = text.substr(first, text.find_last_not_of(blanks) - first + 1);
  return ConvertUtf8(text.utf8_string(), LocaleCharset());
}

// The search runs like any load: its progress box after half a second, 取消 and Escape keep the
// rows there were. Its matches then have the keyboard, so arrows and Enter act on them at once.
void CCatalogDlg::RunSearch() {
  if (m_browser->Search(SearchText())) {
    m_focusSearchResults = true;
    LoadStarted();
  }
}

// A search that left kinds out says which on the line above the list for as long as its rows
// are shown, and why in the line's tooltip; one that found nothing says so too. A list whose page
// (or a search whose kinds' pages) may not be in UTF-8 says so after that.
void CCatalogDlg::ShowSearchNote() {
  wxString note;
  wxString why;
  const ListPlace* place = m_browser->Current();
  if (place != nullptr && !place->search.empty()) {
    const std::string charset = LocaleCharset();
    const std::vector<FailedKind>& failed = m_browser->FailedKinds();
    if (!failed.empty()) {
      std::string kinds;
      for (const FailedKind& f : failed) {
        kinds += (kinds.empty() ? "" : "、") + std::string(kCategories[f.kind].label);
      }
      why = wxString::FromUTF8(SearchFailureText(failed, charset));
      note = wxString::FromUTF8("未能读取这些类型的页面，结果中没有它们：" + kinds);
    } else if (m_listTools->GetItemCount() == 0) {
      note = wxString::FromUTF8(
          "所有类型中都没有名称或地址含有“" +
          DisplayText(place->search, charset, DisplayColumn::kAddress, {40, 4096}) + "”的工具");
    }
  } else if (place != nullptr && m_listTools->GetItemCount() == 0) {
    note = wxString::FromUTF8(EmptyListNote());
  }
  if (const std::string misread = MisreadNote(m_browser->MisreadPages()); !misread.empty()) {
    if (!note.empty()) note += wxString::FromUTF8("；");
    note += wxString::FromUTF8(misread);
  }
  m_listNote = note;
  if (!m_statusTimer.IsRunning()) m_status->SetLabel(note);
  if (why.empty()) {
    m_status->UnsetToolTip();
  } else {
    m_status->SetToolTip(why);
  }
}

}  // namespace toolcatalog
