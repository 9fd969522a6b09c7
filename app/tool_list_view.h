// The window's tool list: a virtual report list drawn from rows kept beside it.
#pragma once

#include <wx/listctrl.h>
#include <wx/strconv.h>

#include <memory>
#include <string>

#include "row_store.h"
#include "tool_list.h"

namespace toolcatalog {

// Rows are held as page text (the locale's charset) and turned into wx text only when drawn, so
// listing a page of many thousands of links costs no more than storing them.
class ToolListView : public wxListCtrl {
 public:
  ToolListView();

  // The six list operations the browsing commands use, over this view.
  IToolList& Operations() { return operations_; }
  int SelectionMark() const { return selectionMark_; }

 protected:
  wxString OnGetItemText(long item, long column) const override;
  int OnGetItemImage(long item) const override;

 private:
  class Operations_ : public IToolList {
   public:
    explicit Operations_(ToolListView& view) : view_(view) {}
    void DeleteAllItems() override;
    int GetItemCount() const override { return static_cast<int>(view_.rows_.Size()); }
    int InsertItem(int index, std::string_view name) override;
    void SetItemAddress(int index, std::string_view address) override;
    int GetSelectionMark() const override { return view_.selectionMark_; }
    std::string GetItemAddress(int index) const override;
    void ReplaceRows(RowStore rows) override;

   private:
    ToolListView& view_;
  };

  void OnSelected(wxListEvent& event);

  RowStore rows_;
  int selectionMark_ = -1;
  std::unique_ptr<wxCSConv> charset_;
  Operations_ operations_{*this};

  wxDECLARE_DYNAMIC_CLASS(ToolListView);
};

}  // namespace toolcatalog
