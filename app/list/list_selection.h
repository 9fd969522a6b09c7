// The tool list's selection, kept in one place: which rows are selected, the selection mark,
// where Shift ranges start, and the focused row as screen readers were last told of it. The view
// keeps it as the user and the toolkit change the selection; the view itself, copying, the row
// menu and the accessible table all read it here.
#pragma once

#include <optional>
#include <set>
#include <vector>

namespace toolcatalog {

class ListSelection {
 public:
  // What the toolkit's list says of its rows' states, asked only while this record cannot tell.
  class Toolkit {
   public:
    virtual ~Toolkit() = default;
    virtual long RowCount() const = 0;
    virtual bool IsSelected(long row) const = 0;
    // The first selected row after `row` (-1: from the start), -1 for none.
    virtual long NextSelected(long row) const = 0;
    virtual long SelectedCount() const = 0;
  };

  explicit ListSelection(const Toolkit& toolkit) : toolkit_(toolkit) {}

  // ---- What is selected. ----
  bool IsSelected(long row) const;
  long Count() const;
  // The `nth` selected row in row order, -1 when there are not that many.
  long Nth(long nth) const;
  // The rows selected, in order.
  std::vector<long> Rows() const;

  // Exactly the rows from `low` to `high` (none when `high` < `low`).
  void SetRange(long low, long high);
  // One row's state, as the toolkit told of it.
  void RowChanged(long row, bool selected);
  // The toolkit changed the selection without telling row by row: it is asked until SetRange.
  void Forget() { rows_.reset(); }

  // ---- The selection mark: the row most recently selected, -1 for none. ----
  int Mark() const { return mark_; }
  void SetMark(long row) { mark_ = static_cast<int>(row); }

  // ---- Where Shift ranges start: the row last clicked or moved to without Shift, -1 for none.
  long Anchor() const { return anchor_; }
  void SetAnchor(long row) { anchor_ = row; }

  // ---- The focused row as screen readers were last told of it, -1 for none. ----
  long ToldFocus() const { return toldFocus_; }
  void SetToldFocus(long row) { toldFocus_ = row; }

  // Rows listed anew: none selected, no anchor, no focus told. The mark is the caller's.
  void NewRows();

 private:
  // A range of rows, with the rows whose state differs from it. The toolkit's list looks through
  // every row whose state differs from most rows' for each row it is asked about, which for a
  // range in the middle of a long list is slow enough to take seconds over the whole selection;
  // this answers at once.
  struct Range {
    long low = 0;
    long high = -1;
    std::set<long> flipped;
    bool Holds(long row) const { return (row >= low && row <= high) != flipped.contains(row); }
  };

  const Toolkit& toolkit_;
  std::optional<Range> rows_{Range{}};  // none while only the toolkit knows
  int mark_ = -1;
  long anchor_ = -1;
  long toldFocus_ = -1;
};

}  // namespace toolcatalog
