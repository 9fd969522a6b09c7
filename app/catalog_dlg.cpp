#include "catalog_dlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/fontenum.h>
#include <wx/stattext.h>
#include <wx/utils.h>
#include <wx/valgen.h>
#include <wx/xrc/xmlres.h>

#include <stdexcept>

namespace toolcatalog {

wxBEGIN_EVENT_TABLE(CCatalogDlg, wxDialog) EVT_BUTTON(IDC_GET_LIST, CCatalogDlg::OnGetList)
    EVT_LIST_ITEM_ACTIVATED(IDC_TOOL_LIST, CCatalogDlg::OnDblclkToolList)
        EVT_CHAR_HOOK(CCatalogDlg::OnCharHook) wxEND_EVENT_TABLE()

            namespace {
  // The list font asks for SimHei and falls back to a CJK sans face the machine has.
  wxFont ListFont() {
    for (const char* face : {"SimHei", "黑体", "WenQuanYi Micro Hei", "Noto Sans CJK SC"}) {
      const wxString name = wxString::FromUTF8(face);
      if (wxFontEnumerator::IsValidFacename(name)) return wxFont(wxFontInfo(10).FaceName(name));
    }
    return wxFont(wxFontInfo(10));
  }

  // A blank 1x15 picture: the generic list only counts its small images' height when it has one.
  wxBitmap RowSpacer() {
    wxImage image(1, 15);
    image.InitAlpha();
    for (int y = 0; y < 15; ++y) image.SetAlpha(0, y, 0);
    return wxBitmap(image);
  }

}  // namespace

CCatalogDlg::CCatalogDlg(wxWindow* parent, std::string root)
    : m_brush(wxColour(251, 251, 251)),
      m_rowImages(1, 15, false, 1),
      m_font(ListFont()),
      m_root(std::move(root)) {
  if (!wxXmlResource::Get()->LoadDialog(this, parent, "IDD_MAIN_DIALOG")) {
    throw std::runtime_error("the window's resource is missing");
  }
  // The client area is 519 x 355 dialog units of the dialog's own font, which XRC cannot express
  // for the dialog itself (it measures the dialog's size before the font is set).
  SetClientSize(ConvertDialogToPixels(wxSize(519, 355)));
  m_hIcon = wxXmlResource::Get()->LoadIcon("IDI_APP_ICON");
  m_rowImages.Add(RowSpacer());
  m_listTools = wxStaticCast(FindWindow(IDC_TOOL_LIST), ToolListView);

  SetIcon(m_hIcon);
  InitControls();
  FindWindow(IDC_TYPE_COMBO)->SetValidator(wxGenericValidator(&m_nType));
  TransferDataToWindow();  // selects the first kind
  FindWindow(IDC_GET_LIST)->SetFocus();
  Centre();
}

void CCatalogDlg::InitControls() {
  for (const int id : {IDC_TYPE_COMBO, IDC_TYPE_LABEL, IDC_GET_LIST, IDC_TOOL_LIST}) {
    FindWindow(id)->SetFont(m_font);
  }
  // Rows are selected across both columns (the generic list always does) and ruled both ways.
  m_listTools->SetWindowStyleFlag(m_listTools->GetWindowStyleFlag() | wxLC_HRULES | wxLC_VRULES);
  m_listTools->SetImageList(&m_rowImages, wxIMAGE_LIST_SMALL);
  for (const ListColumn& column : LIST_COLUMNS) {
    m_listTools->AppendColumn(wxString::FromUTF8(column.title), wxLIST_FORMAT_LEFT, column.width);
  }
  // The dialog and its simple controls share one light background; the list keeps its own.
  for (wxWindow* window : {static_cast<wxWindow*>(this), FindWindow(IDC_TYPE_LABEL),
                           FindWindow(IDC_GET_LIST), FindWindow(IDC_TYPE_COMBO)}) {
    window->SetBackgroundColour(m_brush.GetColour());
  }
}

BrowsingContext CCatalogDlg::Context() {
  return BrowsingContext{m_root, g_pageFetcher, m_listTools->Operations(), m_opener};
}

void CCatalogDlg::OnGetList(wxCommandEvent&) {
  TransferDataFromWindow();
  wxBusyCursor busy;
  RequestList(m_nType, Context());
}

void CCatalogDlg::OnDblclkToolList(wxListEvent&) {
  wxBusyCursor busy;
  ActivateRow(Context());
}

// Escape closes the window as its Cancel would; the dialog has no Cancel button to do it.
void CCatalogDlg::OnCharHook(wxKeyEvent& event) {
  if (event.GetKeyCode() == WXK_ESCAPE) {
    Close();
    return;
  }
  event.Skip();
}

}  // namespace toolcatalog
