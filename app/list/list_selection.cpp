// The tool list's selection record, which every reader asks.
#include "app/list/list_selection.h"

#include <cstddef>
#include <limits>

namespace toolcatalog {

// A row outside the list is unselected whichever source would answer. The record answers when it
// has a range, the toolkit otherwise.
bool ListSelection::IsSelected(long row) const {
  if (row < 0 || row >= toolkit_.RowCount()) return false;
  return rows_ ? rows_->Holds(row) : toolkit_.IsSelected(row);
}

long ListSelection::Count() const {
  if (!rows_) return toolkit_.SelectedCount();
  long count = rows_->high >= rows_->low ? rows_->high - rows_->low + 1 : 0;
  // A flipped row inside the range is a hole, one outside an extra: range 2 to 5 with 3 and 9
  // flipped counts 4 - 1 + 1 = 4.
  for (const long row : rows_->flipped) count += row >= rows_->low && row <= rows_->high ? -1 : 1;
  return count;
}

long ListSelection::Nth(long nth) const {
  if (nth < 0) return -1;
  // With nothing flipped the answer is arithmetic. Otherwise the rows are listed in full first.
  if (rows_ && rows_->flipped.empty())
    return rows_->low + nth <= rows_->high ? rows_->low + nth : -1;
  if (rows_) {
    const std::vector<long> rows = Rows();
    return static_cast<std::size_t>(nth) < rows.size() ? rows[static_cast<std::size_t>(nth)] : -1;
  }
  long row = -1;
  for (long i = 0; i <= nth; ++i) {
    row = toolkit_.NextSelected(row);
    if (row < 0) return -1;
  }
  return row;
}

std::vector<long> ListSelection::Rows() const {
  std::vector<long> rows;
  if (!rows_) {
    for (long row = -1; (row = toolkit_.NextSelected(row)) != -1;) rows.push_back(row);
    return rows;
  }
  const Range& range = *rows_;
  auto flipped = range.flipped.begin();
  // Adds the flipped rows before a given row. The set is sorted and one iterator walks it
  // throughout, so the result stays in row order.
  auto outside = [&](long before) {
    for (; flipped != range.flipped.end() && *flipped < before; ++flipped) rows.push_back(*flipped);
  };
  outside(range.low);
  for (long row = range.low; row <= range.high; ++row) {
    if (flipped != range.flipped.end() && *flipped == row) {
      ++flipped;
    } else {
      rows.push_back(row);
    }
  }
  outside(std::numeric_limits<long>::max());
  return rows;
}

void ListSelection::SetRange(long low, long high) {
  rows_ = Range{low, high, {}};
}

void ListSelection::RowChanged(long row, bool selected) {
  if (!rows_) return;
  if (row < 0 || row >= toolkit_.RowCount()) {
    // A row the list doesn't have means the record no longer matches it, so the toolkit is asked
    // from here on.
    rows_.reset();
  } else if (rows_->Holds(row) != selected) {
    // Flipping twice restores the range's own state, so the set holds only rows that differ.
    if (!rows_->flipped.erase(row)) rows_->flipped.insert(row);
  }
}

void ListSelection::NewRows() {
  // An empty range, not none: it is known that nothing is selected, so the toolkit isn't asked.
  rows_ = Range{};
  anchor_ = -1;
  toldFocus_ = -1;
}

}  // namespace toolcatalog
