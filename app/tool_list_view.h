// The window's tool list: a virtual report list drawn from rows kept beside it.
#pragma once

#include <wx/listctrl.h>

#include <cstdint>
#include <string>
#include <vector>

#include "row_store.h"
#include "tool_list.h"

namespace toolcatalog {

// Rows are held as page text (the locale's charset), verbatim, and drawn in their display form
// (DisplayText) only when seen, so any page, and any name, costs no more than storing it.
class ToolListView : public wxListCtrl {
 public:
  ToolListView();

  // The list operations the browsing commands use, over this view.
  IToolList& Operations() { return operations_; }
  const RowStore& Rows() const { return rows_; }
  int SelectionMark() const { return selectionMark_; }
  // The row's text as drawn, uncut when `whole` (for copying), UTF-8.
  std::string Shown(long item, int column, bool whole = false) const;
  // Makes `item` the one selected row, the selection mark and the focused row, and shows it.
  void SelectOnly(long item);
  // The rows selected, in order.
  std::vector<long> SelectedRows() const;
  // The row the keyboard focus is on, -1 for none.
  long FocusedRow() const { return GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED); }

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;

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

  void OnSelected(wxListEvent& event);
  // The rows are no search's matches any more: the kind column goes.
  void EndKinds();

  RowStore rows_;
  std::vector<std::uint8_t> kinds_;  // while the rows are a search's matches: each row's kind
  int selectionMark_ = -1;
  std::string charset_;
  ListOperations operations_{*this};

  wxDECLARE_DYNAMIC_CLASS(ToolListView);
};

}  // namespace toolcatalog
