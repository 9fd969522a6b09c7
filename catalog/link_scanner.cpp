#include "link_scanner.h"

#include <cstring>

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

// The first occurrence of `marker` in `text`, or npos. A page holds several tags per link
// ("<td>", "</tr>" ...) but one '=' in "<a href=\"": memchr for the anchor byte makes far fewer
// calls than memchr for '<', and each candidate is checked around it. Candidates come in
// increasing order, so the first full match is the first occurrence.
std::size_t Find(std::string_view text, const Marker& marker) {
  const std::string_view m = marker.text;
  const std::size_t n = m.size();
  if (n == 0) return 0;
  if (text.size() < n) return npos;
  const char* const data = text.data();
  const std::size_t k = marker.anchor;
  const char* q = data + k;
  const char* const last = data + text.size() - n + k;  // the last place the anchor can be
  while (q <= last) {
    q = static_cast<const char*>(std::memchr(q, m[k], static_cast<std::size_t>(last - q) + 1));
    if (q == nullptr) return npos;
    const char* const p = q - k;
    std::size_t i = 0;
    while (i < n && p[i] == m[i]) ++i;
    if (i == n) return static_cast<std::size_t>(p - data);
    ++q;
  }
  return npos;
}

}  // namespace

LinkScanner::Marker::Marker(std::string_view text) : text(text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (Commonness(text[i]) < Commonness(text[anchor])) anchor = i;
  }
}

LinkScanner::LinkScanner(const MarkerSet& markers, std::string_view root, IToolList& list)
    : table_(kTableAnchor),
      start_(markers.start),
      targetEnd_(markers.targetEnd),
      nameEnd_(markers.nameEnd),
      root_(root),
      list_(list),
      address_(root) {
  list_.DeleteAllItems();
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
    const std::size_t at = Find(carry_, marker);
    if (at != npos) return at;
  }
  if (!carry_.empty() && m > 1) {
    const std::size_t from = carry_.size() > m - 1 ? carry_.size() - (m - 1) : 0;
    join_.assign(carry_, from);
    join_.append(piece.substr(0, m - 1));
    const std::size_t at = Find(join_, marker);
    if (at != npos && from + at < carry_.size()) return from + at;
  }
  const std::size_t at = Find(piece, marker);
  return at == npos ? npos : carry_.size() + at;
}

void LinkScanner::Feed(std::string_view piece) {
  while (phase_ != Phase::kDone) {
    const Marker& marker = Sought();
    const std::size_t at = FindAcross(marker, piece);
    if (at != npos) {
      Found(at, piece);
      continue;
    }
    if (phase_ == Phase::kTarget || phase_ == Phase::kName) {
      carry_.append(piece);  // the text read so far, with no end marker in it
    } else {
      // Only the last bytes can begin the marker sought.
      const std::size_t keep = marker.text.size() > 0 ? marker.text.size() - 1 : 0;
      if (piece.size() >= keep) {
        carry_.assign(piece.substr(piece.size() - keep));
      } else {
        carry_.append(piece);
        if (carry_.size() > keep) carry_.erase(0, carry_.size() - keep);
      }
    }
    return;
  }
}

// The marker sought was found at `at` of carry_ + piece; piece moves past it.
void LinkScanner::Found(std::size_t at, std::string_view& piece) {
  const Marker& marker = Sought();
  const std::size_t carried = carry_.size();
  const std::size_t end = at + marker.text.size();  // in carry_ + piece
  if (phase_ == Phase::kTarget || phase_ == Phase::kName) {
    // The text before the marker is the target or the name.
    if (at > carried) carry_.append(piece.substr(0, at - carried));
    const std::string_view field = std::string_view(carry_).substr(0, at);
    if (phase_ == Phase::kTarget) {
      target_.assign(field);
    } else {
      Row(field);
    }
  }
  // A match may end inside carry_ (one that began a search); what follows it there comes first.
  std::string rest = end < carried ? carry_.substr(end) : std::string();
  piece.remove_prefix(end > carried ? end - carried : 0);
  if (carry_.capacity() > (std::size_t{1} << 20)) std::string().swap(carry_);  // a huge name
  switch (phase_) {
    case Phase::kTable:
    case Phase::kName:
      // The next link is sought from the marker just matched: the table tag, or the name's end.
      phase_ = Phase::kStart;
      carry_.assign(marker.text);
      carry_.append(rest);
      carryChecked_ = false;
      return;
    case Phase::kStart:
      phase_ = Phase::kTarget;
      break;
    case Phase::kTarget:
      phase_ = Phase::kName;
      break;
    case Phase::kDone:
      return;
  }
  carry_ = std::move(rest);
  carryChecked_ = carry_.empty();
}

void LinkScanner::Row(std::string_view name) {
  if (target_.find("http://") != std::string::npos) return;  // another site's link
  const int index = list_.GetItemCount();
  list_.InsertItem(index, name);
  address_.resize(root_.size());
  address_.append(target_);
  list_.SetItemAddress(index, address_);
}

void LinkScanner::Finish() {
  if (phase_ == Phase::kName) Row({});
  phase_ = Phase::kDone;
  carry_.clear();
}

void ScanLinks(std::string_view page, std::string_view startMarker,
               std::string_view targetEndMarker, std::string_view nameEndMarker,
               std::string_view root, IToolList& list) {
  LinkScanner scanner(MarkerSet{startMarker, targetEndMarker, nameEndMarker}, root, list);
  scanner.Feed(page);
  scanner.Finish();
}

}  // namespace toolcatalog
