#include "catalog/link_scanner.h"

#include <utility>

#include "base/vector_paths.h"

namespace toolcatalog {

namespace {

// How common a byte is in HTML; the scanner looks for a marker's least common byte first.
int Commonness(char c) {
  switch (c) {
    case '=':
      return 1;
    case '"':
      return 2;
    case '/':
      return 3;
    case '<':
    case '>':
      return 4;
    case ' ':
      return 6;
    default:
      return 5;
  }
}

using Marker = LinkScanner::Marker;
constexpr auto npos = std::string_view::npos;

// The first occurrence of `marker` in `text`, or npos.
std::size_t Find(std::string_view text, const Marker& marker) {
  return FindAnchored(text, marker.text, marker.anchor);
}

}  // namespace

namespace {

std::size_t AnchorOf(std::string_view text) {
  std::size_t anchor = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (Commonness(text[i]) < Commonness(text[anchor])) anchor = i;
  }
  return anchor;
}

}  // namespace

LinkScanner::Marker::Marker(std::string_view text)
    : text(text), anchor(AnchorOf(text)), cursor(text, anchor) {}

// Where, in the text of a marker just matched, the next search could already find `sought`: from
// the first place that holds it whole or begins it.
LinkScanner::Seed LinkScanner::SeedFor(std::string_view matched, std::string_view sought) {
  for (std::size_t i = 0; i < matched.size(); ++i) {
    const std::string_view tail = matched.substr(i);
    if (tail.starts_with(sought)) return {tail, true};
    if (sought.starts_with(tail)) return {tail, tail.find(sought) != npos};
  }
  return {{}, false};
}

LinkScanner::LinkScanner(const MarkerSet& markers, std::string_view root, IToolList& list)
    : table_(kTableAnchor),
      start_(markers.start),
      targetEnd_(markers.targetEnd),
      nameEnd_(markers.nameEnd),
      afterTable_(SeedFor(kTableAnchor, markers.start)),
      afterName_(SeedFor(markers.nameEnd, markers.start)),
      root_(root),
      list_(list),
      address_(root) {
  list_.DeleteAllItems();
  list_.SetRoot(root);
}

Marker& LinkScanner::Sought() {
  return const_cast<Marker&>(std::as_const(*this).Sought());
}

const Marker& LinkScanner::Sought() const {
  switch (phase_) {
    case Phase::kTable:
      return table_;
    case Phase::kStart:
      return start_;
    case Phase::kTarget:
      return targetEnd_;
    default:
      return nameEnd_;
  }
}

// The first occurrence of `marker` in carry_ followed by `piece`, as a position in that joined
// text, or npos. Only the bytes around the seam are joined.
std::size_t LinkScanner::FindAcross(const Marker& marker, std::string_view piece) {
  const std::size_t m = marker.text.size();
  if (!carryChecked_) {
    carryChecked_ = true;
    const std::size_t at = Find(carry_.View(), marker);
    if (at != npos) return at;
  }
  if (!carry_.Empty() && m > 1) {
    const std::size_t from = carry_.Size() > m - 1 ? carry_.Size() - (m - 1) : 0;
    join_.assign(carry_.View().substr(from));
    join_.append(piece.substr(0, m - 1));
    const std::size_t at = Find(join_, marker);
    if (at != npos && from + at < carry_.Size()) return from + at;
  }
  const std::size_t at = Find(piece, marker);
  return at == npos ? npos : carry_.Size() + at;
}

void LinkScanner::Feed(std::string_view piece) {
  // While something is carried over from the pieces before, the seam needs the careful way.
  while (phase_ != Phase::kDone && !(carry_.Empty() && carryChecked_)) {
    const Marker& marker = Sought();
    const std::size_t at = FindAcross(marker, piece);
    if (at == npos) {
      Keep(piece);
      return;
    }
    Found(at, piece);
  }
  // Then the rest of the piece by itself, as a whole page would be scanned: the markers just
  // matched, and the part of them where the next search starts, are in it. The cursors keep what
  // they found ahead only within this piece: the next may lie in the same memory.
  for (Marker* m : {&table_, &start_, &targetEnd_, &nameEnd_}) m->cursor.Forget();
  while (phase_ != Phase::kDone) {
    Marker& marker = Sought();
    const std::size_t at = marker.cursor.Find(piece);
    if (at == npos) {
      Keep(piece);
      return;
    }
    const std::size_t end = at + marker.text.size();
    switch (phase_) {
      case Phase::kTable:
        piece.remove_prefix(end - afterTable_.text.size());
        phase_ = Phase::kStart;
        break;
      case Phase::kStart:
        piece.remove_prefix(end);
        phase_ = Phase::kTarget;
        break;
      case Phase::kTarget:
        target_ = piece.substr(0, at);
        piece.remove_prefix(end);
        phase_ = Phase::kName;
        break;
      case Phase::kName:
        Row(piece.substr(0, at));
        piece.remove_prefix(end - afterName_.text.size());
        phase_ = Phase::kStart;
        break;
      case Phase::kDone:
        break;
    }
  }
}

// The piece ended before the marker sought: keep what the next piece needs.
void LinkScanner::Keep(std::string_view piece) {
  if (phase_ == Phase::kName && target_.data() != ownTarget_.data()) {
    ownTarget_.assign(target_);  // the piece the target lies in is gone after this
    target_ = ownTarget_;
  }
  carryChecked_ = true;
  if (phase_ == Phase::kTarget || phase_ == Phase::kName) {
    carry_.Append(piece);  // the text read so far, with no end marker in it
    return;
  }
  // Only the last bytes can begin the marker sought.
  const std::size_t size = Sought().text.size();
  const std::size_t keep = size > 0 ? size - 1 : 0;
  std::string tail(carry_.View());
  tail.append(piece.substr(piece.size() > keep ? piece.size() - keep : 0));
  carry_.Clear();
  carry_.Append(std::string_view(tail).substr(tail.size() > keep ? tail.size() - keep : 0));
}

// The marker sought was found at `at` of carry_ + piece; piece moves past it.
void LinkScanner::Found(std::size_t at, std::string_view& piece) {
  const Marker& marker = Sought();
  const std::size_t carried = carry_.Size();
  const std::size_t end = at + marker.text.size();  // in carry_ + piece
  // A match may end inside carry_ (one that began a search); what follows it there comes first.
  const std::string rest(end < carried ? carry_.View().substr(end) : std::string_view());
  if (phase_ == Phase::kTarget || phase_ == Phase::kName) {
    // The text before the marker is the target or the name; most lie whole in one piece.
    std::string_view field = piece.substr(0, at);
    if (carried > 0) {
      if (at > carried) carry_.Append(piece.substr(0, at - carried));
      field = carry_.View().substr(0, at);
    }
    if (phase_ == Phase::kTarget) {
      ownTarget_.assign(field);
      target_ = ownTarget_;
    } else if (carried > 0) {
      RowFromCarry(at);
    } else {
      Row(field);
    }
  }
  piece.remove_prefix(end > carried ? end - carried : 0);
  carry_.Clear();
  switch (phase_) {
    case Phase::kTable:
    case Phase::kName: {
      // The next link is sought from the marker just matched (the table tag, or the name's end):
      // of it, only the part where a start marker could begin is kept.
      const Seed& seed = phase_ == Phase::kTable ? afterTable_ : afterName_;
      phase_ = Phase::kStart;
      carry_.Append(seed.text);
      carry_.Append(rest);
      carryChecked_ = carry_.Empty() || (!seed.holdsMarker && rest.empty());
      return;
    }
    case Phase::kStart:
      phase_ = Phase::kTarget;
      break;
    case Phase::kTarget:
      phase_ = Phase::kName;
      break;
    case Phase::kDone:
      return;
  }
  carry_.Append(rest);
  carryChecked_ = carry_.Empty();
}

bool LinkScanner::OtherSite() const {
  return target_.find("http://") != std::string::npos;
}

void LinkScanner::Row(std::string_view name) {
  if (OtherSite()) return;
  const int index = list_.GetItemCount();
  list_.InsertItem(index, name);
  SetAddress(index);
}

// The name was read into carry_ across pieces, and may be megabytes long: the list can keep it
// where it lies instead of copying it.
void LinkScanner::RowFromCarry(std::size_t length) {
  if (OtherSite()) return;
  const int index = list_.GetItemCount();
  list_.InsertItemTaking(index, carry_, length);
  SetAddress(index);
}

void LinkScanner::SetAddress(int index) {
  address_.resize(root_.size());
  address_.append(target_);
  list_.SetItemAddress(index, address_);
}

void LinkScanner::Finish() {
  if (phase_ == Phase::kName) Row({});
  phase_ = Phase::kDone;
  carry_.Clear();
}

void ScanLinks(std::string_view page, std::string_view startMarker,
               std::string_view targetEndMarker, std::string_view nameEndMarker,
               std::string_view root, IToolList& list) {
  LinkScanner scanner(MarkerSet{startMarker, targetEndMarker, nameEndMarker}, root, list);
  scanner.Feed(page);
  scanner.Finish();
}

}  // namespace toolcatalog
