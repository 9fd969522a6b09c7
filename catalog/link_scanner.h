// The link scanner for a page that arrives in pieces.
#pragma once

#include <string>
#include <string_view>

#include "base/text_buffer.h"
#include "base/vector_paths.h"
#include "catalog/catalog.h"

namespace toolcatalog {

// Finds the links of a page fed to it in pieces, as ScanLinks does for a whole text, and writes
// each row as soon as its link is complete. It keeps only what an unfinished link needs: the
// target and name read so far, or the few bytes that may begin the next marker. Any split of a
// page gives the same rows as the whole text.
class LinkScanner {
 public:
  // Clears `list`; rows then go into it in page order.
  LinkScanner(const MarkerSet& markers, std::string_view root, IToolList& list);

  void Feed(std::string_view piece);
  // The page has ended: a link whose name never ended is listed with an empty name.
  void Finish();

  // A marker and the position of its least common byte, which the search looks for first; and
  // where the search within the piece being scanned has got to.
  struct Marker {
    explicit Marker(std::string_view text);
    std::string_view text;
    std::size_t anchor = 0;
    NeedleCursor cursor;
  };

 private:
  enum class Phase { kTable, kStart, kTarget, kName, kDone };
  // The part of a matched marker the next search starts on, and whether it holds the marker
  // sought whole.
  struct Seed {
    std::string_view text;
    bool holdsMarker = false;
  };
  static Seed SeedFor(std::string_view matched, std::string_view sought);

  const Marker& Sought() const;
  Marker& Sought();
  std::size_t FindAcross(const Marker& marker, std::string_view piece);
  void Found(std::size_t at, std::string_view& piece);
  void Keep(std::string_view piece);
  bool OtherSite() const;  // the link being read points to another site
  void Row(std::string_view name);
  void RowFromCarry(std::size_t length);
  void SetAddress(int index);

  Marker table_, start_, targetEnd_, nameEnd_;
  Seed afterTable_, afterName_;
  std::string_view root_;
  IToolList& list_;
  Phase phase_ = Phase::kTable;
  // While a marker is sought: the last bytes that may still begin it (or the marker just
  // matched, where the next search starts on it). While a target or name is read: all of it.
  TextBuffer carry_;
  bool carryChecked_ = true;  // carry_ holds no whole match of the marker sought
  std::string_view target_;   // in the piece being scanned, or in ownTarget_
  std::string ownTarget_;
  std::string address_;
  std::string join_;
};

}  // namespace toolcatalog
