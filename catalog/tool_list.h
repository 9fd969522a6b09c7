// The tool list as the browsing logic sees it: rows of name and address behind IToolList, six
// operations every list has (the list control's own) and the rest with defaults built on them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text_buffer.h"
#include "catalog/row_store.h"

namespace toolcatalog {

// Where the user was in a list: the row selected (-1 for none) and the first row in view.
struct ListViewState {
  int selected = -1;
  int top = 0;
  bool operator==(const ListViewState&) const = default;
};

// What a list shows: its rows, each row's kind while they are a search's matches, and where the
// user was in them.
struct ShownRows {
  RowStore rows;
  std::vector<std::uint8_t> kinds;
  ListViewState view;
};

// The only ways the scanner and the commands touch a list of tool rows.
class IToolList {
 public:
  virtual ~IToolList() = default;

  virtual void DeleteAllItems() = 0;
  virtual int GetItemCount() const = 0;
  // Inserts a row whose column 0 is `name`; an index past the end appends. Returns the row index.
  virtual int InsertItem(int index, std::string_view name) = 0;
  // Inserts a row whose name is the first `length` bytes of `text`, and empties `text`. A list
  // that keeps a RowStore keeps a long name in text's own memory rather than a copy; this default
  // copies it.
  virtual int InsertItemTaking(int index, TextBuffer& text, std::size_t length);
  // Sets column 1 (the address) of row `index`; an index out of range is ignored.
  virtual void SetItemAddress(int index, std::string_view address) = 0;
  // The text most addresses set from now on begin with (the scanner tells its root when a page
  // starts). A list that keeps a RowStore keeps it once and each row only the rest; addresses and
  // everything read back are the same either way.
  virtual void SetRoot(std::string_view root) { (void)root; }
  // The row most recently selected, -1 when there is none.
  virtual int GetSelectionMark() const = 0;
  // Column 1 of row `index`, empty for an index out of range (so for -1 too).
  virtual std::string GetItemAddress(int index) const = 0;

  // Whether a page's rows may go straight in while it arrives. A list on screen says no: a page
  // that fails half-way must leave the rows it had, so its rows are collected aside and replace
  // the list once the page is complete.
  virtual bool TakesRowsWhileArriving() const { return false; }
  // Whether, in a locale whose charset is not UTF-8, the list takes a page's rows as the page's
  // UTF-8 text and converts each itself; otherwise they come in the locale's charset, with
  // addresses as ListedAddress keeps them.
  virtual bool TakesUtf8Rows() const { return false; }
  // Replaces every row with `rows` and clears the selection mark. This default goes through the
  // operations above; a list that keeps a RowStore itself takes it over whole.
  virtual void ReplaceRows(RowStore rows);

  // Shows `next` in place of what the list showed, and gives that back: ExchangeRows with what it
  // gave brings the old rows back as they were (their kinds, the selection mark, the first row in
  // view). A load's rows replace the list's at their first batch so, and a load that then fails
  // brings the old ones back. This default keeps no rows to give back; a list on screen does.
  virtual ShownRows ExchangeRows(ShownRows next);
  // Appends `rows` after the last row, of kind `kind` (0..15, a search's matches) or of none
  // (-1), while a page arrives: the selection and the focused row stay where they are.
  virtual void AppendRows(const RowStore& rows, int kind = -1);

  // Marks the rows now listed as a search's matches: row i is of kind kinds[i] (0..15), which a
  // list on screen shows in a third column. Any later change of the rows (DeleteAllItems,
  // ReplaceRows) ends that; an empty vector ends it at once.
  virtual void ShowKinds(std::vector<std::uint8_t> kinds) { (void)kinds; }

  // Where the user is in the list, and going back there (the history of lists does).
  virtual ListViewState ViewState() const { return {GetSelectionMark(), 0}; }
  virtual void RestoreViewState(const ListViewState& state) { (void)state; }
};

struct ToolRow {
  std::string name;
  std::string address;
  bool operator==(const ToolRow&) const = default;
};

// A plain list in memory, for the command line, tests and benchmarks.
class MemoryToolList : public IToolList {
 public:
  void DeleteAllItems() override;
  int GetItemCount() const override { return static_cast<int>(rows_.Size()); }
  int InsertItem(int index, std::string_view name) override;
  int InsertItemTaking(int index, TextBuffer& text, std::size_t length) override;
  void SetItemAddress(int index, std::string_view address) override;
  void SetRoot(std::string_view root) override { rows_.SetRoot(root); }
  int GetSelectionMark() const override { return selectionMark_; }
  std::string GetItemAddress(int index) const override;
  void ReplaceRows(RowStore rows) override;
  ListViewState ViewState() const override { return {selectionMark_, top_}; }
  void RestoreViewState(const ListViewState& state) override;
  void ShowKinds(std::vector<std::uint8_t> kinds) override { kinds_ = std::move(kinds); }
  ShownRows ExchangeRows(ShownRows next) override;
  void AppendRows(const RowStore& rows, int kind = -1) override;

  // The kind of each row while the rows are a search's matches; empty otherwise.
  const std::vector<std::uint8_t>& Kinds() const { return kinds_; }
  // Marks `index` as the most recently selected row (what a click does in a window).
  void SetSelectionMark(int index) { selectionMark_ = index; }
  // A copy of every row, in order.
  std::vector<ToolRow> Rows() const;
  const RowStore& Store() const { return rows_; }
  // Gives up the rows, complete, with no room kept for more; the list is left empty.
  RowStore TakeRows();

 private:
  RowStore rows_;
  std::vector<std::uint8_t> kinds_;
  int selectionMark_ = -1;
  int top_ = 0;
};

}  // namespace toolcatalog
