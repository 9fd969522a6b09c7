// The find field: Ctrl+F opens it, typing selects the next row whose text as drawn holds what was
// typed, and a screen reader hears the row found or that none was.
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "app/catalog_dlg.h"
#include "app/status_voice.h"
#include "app/window_colours.h"
#include "base/text_convert.h"
#include "catalog/row_find.h"

namespace toolcatalog {

// The find field sits in the free corner left of the label, hidden until Ctrl+F: the five
// controls never move for it.
void CCatalogDlg::InitFind() {
  m_findLabel = new wxStaticText(this, wxID_ANY, wxString::FromUTF8("查找:"),
                                 ConvertDialogToPixels(wxPoint(7, 57)),
                                 ConvertDialogToPixels(wxSize(22, 12)));
  m_findField = new wxTextCtrl(this, wxID_ANY, "", ConvertDialogToPixels(wxPoint(30, 55)),
                               ConvertDialogToPixels(wxSize(92, 14)), wxTE_PROCESS_ENTER);
  for (wxWindow* window :
       {static_cast<wxWindow*>(m_findLabel), static_cast<wxWindow*>(m_findField)}) {
    window->SetFont(m_font);
    window->Hide();
  }
  m_findField->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { FindNext(true, false); });
  m_findVoiceTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
    if (m_findField->IsShown()) DescribeForScreenReaders(*m_findField, m_findResult);
  });
  m_findField->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { FindNext(true, true); });
}

void CCatalogDlg::ShowFind() {
  DescribeForScreenReaders(*m_findField, "");  // what it found before is said again
  m_findLabel->Show();
  m_findField->Show();
  m_findField->SetFocus();
  m_findField->SelectAll();
}

void CCatalogDlg::HideFind() {
  m_findLabel->Hide();
  m_findField->Hide();
  m_listTools->SetFocus();
}

void CCatalogDlg::FindNext(bool forward, bool again) {
  const wxString text = m_findField->GetValue();
  if (!m_findField->IsShown()) return;
  if (text.empty()) {
    m_findVoiceTimer.Stop();
    DescribeForScreenReaders(*m_findField, "");
    return;
  }
  const std::string charset = LocaleCharset();
  const std::string needle = ConvertUtf8(text.utf8_string(), charset);
  int from = m_listTools->SelectionMark();
  if (!again && from >= 0) from += forward ? -1 : 1;  // the row already found counts too
  const int row = FindRow(m_listTools->Rows(), needle, from, forward, charset);
  // No match: the field says so, as browsers' find bars do.
  // Dark text on the pink, whatever the theme: a dark theme's light text is unreadable there.
  m_findField->SetBackgroundColour(row >= 0 ? wxNullColour : wxColour(0xFF, 0xD8, 0xD8));
  m_findField->SetForegroundColour(row >= 0 ? wxNullColour : kInk);
  m_findField->Refresh();
  if (row >= 0) m_listTools->SelectOnly(row);
  // While the field has the keyboard, a screen reader hears the row found, or that none was, once
  // the typing pauses: said at every key, it would be cut short by the echo of the next one.
  m_findResult = row >= 0 ? "第 " + std::to_string(row + 1) + " 行：" +
                                m_listTools->Shown(row, ToolListView::kNameColumn)
                          : "没有找到“" + text.utf8_string() + "”";
  m_findVoiceTimer.StartOnce(300);
}

}  // namespace toolcatalog
