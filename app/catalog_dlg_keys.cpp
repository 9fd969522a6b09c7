// The keys people try in any window: F5 and Ctrl+R fetch the list on screen again, Ctrl+W and
// Ctrl+Q close the window, F1 shows what the program is and its keys.
#include <wx/aboutdlg.h>

#include "app/catalog_dlg.h"
#include "config/site_root.h"

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace toolcatalog {

namespace {

// What the program is and its keys, as the About box lists them. The version comes first, as a
// screen reader reads the box's text but not its title line.
constexpr const char* kKeys = "版本 " TOOLCATALOG_VERSION
                              "。列出目录网站上各类工具的下载地址。\n"
                              "按键：\n"
                              "Enter 或双击：打开选中的行\n"
                              "Alt+← 或 Backspace：后退；Alt+→：前进\n"
                              "F5 或 Ctrl+R：重新载入列表\n"
                              "Ctrl+F：在列表中查找；F3 / Shift+F3：下一个 / 上一个\n"
                              "Ctrl+K：搜索所有类型\n"
                              "Ctrl+C：复制选中的行\n"
                              "Esc：停止载入，或关闭窗口\n"
                              "Ctrl+W 或 Ctrl+Q：关闭窗口\n"
                              "F1：关于";

}  // namespace

bool CCatalogDlg::OnWindowKey(const wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const int modifiers = event.GetModifiers();
  if ((modifiers == wxMOD_NONE && key == WXK_F5) || (modifiers == wxMOD_CONTROL && key == 'R')) {
    Reload();
  } else if (modifiers == wxMOD_CONTROL && (key == 'W' || key == 'Q')) {
    Close();  // during a load, stops it first (OnClose)
  } else if (modifiers == wxMOD_NONE && key == WXK_F1) {
    ShowAbout();
  } else {
    return false;
  }
  return true;
}

// As a browser reloads: the list on screen, read again, where the user was in it kept. Before the
// first list, or during a load, there is nothing to reload.
void CCatalogDlg::Reload() {
  if (m_browser->Reload()) LoadStarted();
}

void CCatalogDlg::ShowAbout() {
  wxAboutDialogInfo info;
  info.SetName(wxString::FromUTF8("工具目录"));
  info.SetVersion(TOOLCATALOG_VERSION);
  info.SetDescription(wxString::FromUTF8(kKeys));
  info.SetIcon(GetIcon());
  wxAboutBox(info, this);
#ifdef __WXGTK__
  // The window runs modally, and GTK gives the keyboard and the mouse to the newest modal window
  // only: the box (the toolkit's own, shown without waiting for it) is made modal over it.
  GList* windows = gtk_window_list_toplevels();
  for (GList* window = windows; window != nullptr; window = window->next) {
    if (GTK_IS_ABOUT_DIALOG(window->data) &&
        gtk_window_get_transient_for(GTK_WINDOW(window->data)) == GTK_WINDOW(GetHandle())) {
      gtk_window_set_modal(GTK_WINDOW(window->data), TRUE);
    }
  }
  g_list_free(windows);
#endif
}

}  // namespace toolcatalog
