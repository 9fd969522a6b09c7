// The window's tool list: the toolkit's native list (a GtkTreeView on Linux, which screen readers
// read as a table) over a virtual model drawn from rows kept beside it.
#pragma once

#include <wx/dataview.h>

#include <cstdint>
#include <string>
#include <vector>

#include "row_store.h"
#include "tool_list.h"

namespace toolcatalog {

class ToolListView;

// The rows as the native list asks for them, one cell at a time: only the rows it shows, and each
// drawn in its display form only then.
class ToolListModel : public wxDataViewVirtualListModel {
 public:
  explicit ToolListModel(const ToolListView& view) : view_(view) {}
  void GetValueByRow(wxVariant& value, unsigned row, unsigned column) const override;
  bool SetValueByRow(const wxVariant&, unsigned, unsigned) override { return false; }

 private:
  const ToolListView& view_;
};

// Rows are held as page text (the locale's charset), verbatim, and drawn in their display form
// (DisplayText) only when seen, so any page, and any name, costs no more than storing it.
class ToolListView : public wxDataViewCtrl {
 public:
  enum Column { kNameColumn, kAddressColumn, kKindColumn };

  ToolListView();

  // The model and the columns, once the toolkit has made the control: name and address, each
  // with its title and width in pixels.
  void SetUp(const wxString& nameTitle, int nameWidth, const wxString& addressTitle,
             int addressWidth);

  // The list operations the browsing commands use, over this view.
  IToolList& Operations() { return operations_; }
  const RowStore& Rows() const { return rows_; }
  long GetItemCount() const { return static_cast<long>(rows_.Size()); }
  int SelectionMark() const { return selectionMark_; }
  // The row's text as drawn, uncut when `whole` (for copying), UTF-8. Column 2 is the kind, while
  // the rows are a search's matches.
  std::string Shown(long row, int column, bool whole = false) const;
  wxString GetItemText(long row, int column) const {
    return wxString::FromUTF8(Shown(row, column));
  }
  // Whether the rows are shown with their kinds (a third column).
  bool ShowsKinds() const { return !kinds_.empty(); }

  // Makes `row` the one selected row, the selection mark and the focused row, and shows it; Shift
  // ranges then start there, as after a click on it.
  void SelectOnly(long row);
  // The rows selected, in order.
  std::vector<long> SelectedRows() const;
  bool IsRowSelected(long row) const;
  // The row the keyboard focus is on, -1 for none.
  long FocusedRow() const;
  // The row of a list item, -1 for none; and the item of a row.
  long RowOf(const wxDataViewItem& item) const;
  wxDataViewItem ItemOf(long row) const;
  // The first row in view, -1 for none.
  long TopRow() const;
  void ShowRow(long row);
  // Whether any of `row` is in view.
  bool IsRowVisible(long row) const;
  // Row `row`'s rectangle on the screen, of every column, or of one; empty when it is not in view.
  wxRect RowScreenRect(long row, int column = -1) const;
  // Scrolls so that `row` is the first row in view (as far as the list lets it).
  void ScrollToTop(long row);

 private:
  class ListOperations : public IToolList {
   public:
    explicit ListOperations(ToolListView& view) : view_(view) {}
    void DeleteAllItems() override;
    int GetItemCount() const override { return static_cast<int>(view_.rows_.Size()); }
    int InsertItem(int index, std::string_view name) override;
    void SetItemAddress(int index, std::string_view address) override;
    int GetSelectionMark() const override { return view_.selectionMark_; }
    std::string GetItemAddress(int index) const override;
    void ReplaceRows(RowStore rows) override;
    void ShowKinds(std::vector<std::uint8_t> kinds) override;
    ListViewState ViewState() const override;
    void RestoreViewState(const ListViewState& state) override;

   private:
    ToolListView& view_;
  };

  void OnSelectionChanged(wxDataViewEvent& event);
  template <class Event>
  void OnUsed(Event& event);
  // Every row anew (a new count), and the kinds column shown or not as the rows are.
  void ResetRows();
  void UpdateKindColumn();
  // Tooltips for cut names, and the headers' mouse buttons.
  void InitToolkitParts();

  RowStore rows_;
  std::vector<std::uint8_t> kinds_;  // a search's matches: each row's kind; else empty
  int selectionMark_ = -1;
  wxDataViewItem pendingFocus_;  // the row the focus goes to when the user next uses the list
  std::string charset_;
  wxObjectDataPtr<ToolListModel> model_;
  wxDataViewColumn* kindColumn_ = nullptr;  // owned by the control while shown
  ListOperations operations_{*this};

  wxDECLARE_DYNAMIC_CLASS(ToolListView);
};

}  // namespace toolcatalog
