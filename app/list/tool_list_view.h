// The window's tool list: the toolkit's owner-drawn report list, virtual, drawn from rows kept
// beside it, with an accessible table of its own for screen readers. Its parts: the view here
// (tool_list_view.cpp), its keys and clicks (list_keys.cpp), its selection (list_selection.h,
// view_selection.cpp) and the table (list_accessible.h).
#pragma once

#include <wx/imaglist.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/list/list_accessible.h"
#include "app/list/list_selection.h"
#include "app/list/type_ahead.h"
#include "catalog/row_store.h"
#include "catalog/tool_list.h"

namespace toolcatalog {

// Rows are held as page text (the locale's charset), verbatim, and drawn in their display form
// (DisplayText) only when seen, so any page, and any name, costs no more than storing it. Beside
// the row store, only a search's matches grow with the rows (a byte a row for its kind); the
// toolkit's list holds nothing a row and the accessible table a bounded cache of cells.
class ToolListView : public wxListCtrl {
 public:
  enum Column { kNameColumn, kAddressColumn, kKindColumn };

  ToolListView();
  ~ToolListView() override;

  // The columns and the list's own handlers, once the toolkit has made the control: name and
  // address, each with its title and width in pixels at 96 dpi.
  void SetUp(const wxString& nameTitle, int nameWidth, const wxString& addressTitle,
             int addressWidth);
  // The address column takes whatever width the list has left, and at least its own.
  void FillLastColumn();
  // Every row `pixels` high (or as high as the font needs, if more).
  void SetRowHeight(int pixels);

  // The list operations the browsing commands use, over this view.
  IToolList& Operations() { return operations_; }
  const RowStore& Rows() const { return rows_; }
  // The selection, its mark and where Shift ranges start: the one record of them.
  const ListSelection& Selection() const { return selection_; }
  int SelectionMark() const { return selection_.Mark(); }
  // The row's text as drawn, uncut when `whole` (for copying), UTF-8. Column 2 is the kind, while
  // the rows are a search's matches.
  std::string Shown(long row, int column, bool whole = false) const;
  // A column's title, "" for none.
  wxString ColumnTitle(int column) const;
  // Whether the rows are shown with their kinds (a third column).
  bool ShowsKinds() const { return !kinds_.empty(); }

  // Makes `row` the one selected row, the selection mark and the focused row, and shows it; Shift
  // ranges then start there, as after a click on it.
  void SelectOnly(long row);
  // Moves the keyboard focus to `row`, keeping the selection.
  void FocusOnly(long row);
  // The rows selected, in order.
  std::vector<long> SelectedRows() const { return selection_.Rows(); }
  bool IsRowSelected(long row) const { return selection_.IsSelected(row); }
  // The row the keyboard focus is on, -1 for none.
  long FocusedRow() const;
  // The first row in view, -1 for none.
  long TopRow() const;
  void ShowRow(long row);
  // Whether any of `row` is in view.
  bool IsRowVisible(long row) const;
  // Row `row`'s rectangle on the screen, of every column, or of one; empty when it is not in view.
  wxRect RowScreenRect(long row, int column = -1) const;
  // Scrolls so that `row` is the first row in view (as far as the list lets it).
  void ScrollToTop(long row);
  // The window the rows are drawn in, which has the keyboard focus when the list has: wx's
  // generic list draws them in a child window of its own, Windows' list in itself.
  wxWindow* RowsWindow() const;

  // The tooltip of the cell at `point` in the rows window (the focused row's name, for none): its
  // text shown, when it does not fit or is cut, and the cell's place; "" for no tooltip.
  std::string ToolTipAt(const wxPoint* point, wxRect& area) const;

  // Names the list for screen readers.
  void SetAccessibleName(const std::string& name);

  // While a page loads, screen readers are not told of the focused row as its rows arrive: a new
  // list is told once, when it is whole and the window's title names it. Holding again is a no-op.
  void HoldFocusNews() { focusNews_ = FocusNews::kHeld; }
  // Tells of the focused row if it moved or the rows changed since HoldFocusNews.
  void ReleaseFocusNews();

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
    int GetSelectionMark() const override { return view_.selection_.Mark(); }
    std::string GetItemAddress(int index) const override;
    void ReplaceRows(RowStore rows) override;
    ShownRows ExchangeRows(ShownRows next) override;
    void AppendRows(const RowStore& rows, int kind) override;
    void ShowKinds(std::vector<std::uint8_t> kinds) override;
    ListViewState ViewState() const override;
    void RestoreViewState(const ListViewState& state) override;

   private:
    ToolListView& view_;
  };

  // The list as a screen reader reads and drives it.
  class AccessibleView : public AccessibleRows {
   public:
    explicit AccessibleView(ToolListView& view) : view_(view) {}
    int RowCount() const override { return static_cast<int>(view_.rows_.Size()); }
    int ColumnCount() const override { return view_.GetColumnCount(); }
    std::string ColumnTitle(int column) const override;
    std::string CellText(int row, int column) const override { return view_.Shown(row, column); }
    bool IsRowSelected(int row) const override { return view_.selection_.IsSelected(row); }
    int SelectedRowCount() const override { return static_cast<int>(view_.selection_.Count()); }
    int SelectedRow(int nth) const override { return static_cast<int>(view_.selection_.Nth(nth)); }
    int FocusedRow() const override { return static_cast<int>(view_.FocusedRow()); }
    bool IsRowShown(int row) const override { return view_.IsRowVisible(row); }
    bool CellScreenRect(int row, int column, int& x, int& y, int& width,
                        int& height) const override;
    void SelectRow(int row, bool select) override;
    void SelectAllRows(bool select) override;
    void FocusRow(int row) override;
    void ActivateRow(int row) override;

   private:
    ToolListView& view_;
  };

  // The toolkit's own record of the rows' states, which the selection asks when it cannot tell.
  class ToolkitRows : public ListSelection::Toolkit {
   public:
    explicit ToolkitRows(const ToolListView& view) : view_(view) {}
    long RowCount() const override { return view_.GetItemCount(); }
    bool IsSelected(long row) const override {
      return view_.GetItemState(row, wxLIST_STATE_SELECTED) != 0;
    }
    long NextSelected(long row) const override {
      return view_.GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    }
    long SelectedCount() const override { return view_.GetSelectedItemCount(); }

   private:
    const ToolListView& view_;
  };

  // What differs between the toolkit's lists (list_platform_*.cpp): where the rows window sits in
  // the list, the tooltip of a cut cell, and the accessible table where the list has none.
  wxPoint RowsOrigin() const;
  // How far the rows are scrolled to the left, in pixels.
  int ScrolledAcross() const;
  void AttachPlatformParts();
  void DetachPlatformParts();

  void OnSize(wxSizeEvent& event);
  void OnRowsKeyDown(wxKeyEvent& event);
  void OnRowsCharHook(wxKeyEvent& event);
  void OnRowsChar(wxKeyEvent& event);
  void OnRowsMouse(wxMouseEvent& event);
  void OnRowsPaint(wxPaintEvent& event);
  void OnFocused(wxListEvent& event);
  void OnSelected(wxListEvent& event);
  void OnDeselected(wxListEvent& event);
  void RecordRowState(long row, bool selected);

  // Makes the rows from `low` to `high` the only ones selected, in the list and the record.
  void SetSelection(long low, long high);
  // Exactly the rows from `anchor` to `to` selected, and the focus on `to`.
  void SelectRange(long anchor, long to);
  void SelectAll();
  // Jumps to the next row whose name begins with the text typed.
  void JumpToTyped();
  void EndTypedText() { typeAhead_.End(); }
  // Every row anew (a new count), and the kinds column shown or not as the rows are.
  void ResetRows();
  void UpdateKindColumn();
  // The column under a point of the rows window, -1 for none.
  int ColumnAt(const wxPoint& point) const;
  wxWindow* HeaderWindow() const;
  // Screen readers hear of it once the toolkit is idle, once however many rows changed.
  void AnnounceSelection();
  void AnnounceRowsChanged();
  // Tells screen readers the focused row, unless news of it is held.
  void TellFocus();
  // A list with rows always has a focused row: the first, until the user or a restored place
  // moves it. It is not selected.
  void FocusFirstRowIfNone();

  RowStore rows_;
  std::vector<std::uint8_t> kinds_;  // a search's matches: each row's kind; else empty
  ToolkitRows toolkitRows_{*this};
  ListSelection selection_{toolkitRows_};
  bool changingSelection_ = false;  // while this view sets many rows' states itself
  std::vector<int> columnWidths_;   // as set up, for each column
  std::string charset_;
  std::unique_ptr<wxImageList> rowImages_;  // set as the list's, not given to it
  TypeAhead typeAhead_;
  std::unique_ptr<ListAccessible> accessible_;
  long announcedTop_ = -1;
  bool selectionAnnounced_ = true;
  bool rowsAnnounced_ = true;
  enum class FocusNews { kTold, kHeld, kDue } focusNews_ = FocusNews::kTold;
  ListOperations operations_{*this};
  AccessibleView accessibleView_{*this};

  wxDECLARE_DYNAMIC_CLASS(ToolListView);
};

}  // namespace toolcatalog
