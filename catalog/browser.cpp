#include "browser.h"

#include <algorithm>
#include <array>

#include "display_text.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

constexpr std::string_view kProgramTitle = "工具目录";  // the desktop entry's name

// Keeps what a search finds kind by kind, since up to four kinds' rows arrive interleaved and the
// list shows them in kind order.
class SearchCollector : public ISearchResults {
 public:
  void Row(int kind, std::string_view name, std::string_view address) override {
    MemoryToolList& found = found_.at(static_cast<std::size_t>(kind));
    found.SetItemAddress(found.InsertItem(-1, name), address);
  }
  void Finished(int kind, const PageEncoding& encoding) override {
    if (encoding.doubt != EncodingDoubt::kNone) misread_.push_back({kind, encoding});
  }
  void Failed(int kind, const CInternetException& error) override {
    found_.at(static_cast<std::size_t>(kind)).DeleteAllItems();  // not the kind's list
    failed_.push_back({kind, error});
  }

  // The failed kinds, in kind order.
  std::vector<FailedKind> TakeFailures() {
    std::sort(failed_.begin(), failed_.end(),
              [](const FailedKind& a, const FailedKind& b) { return a.kind < b.kind; });
    return std::move(failed_);
  }
  // The kinds whose pages may be in another encoding, in kind order.
  std::vector<MisreadPage> TakeMisread() {
    std::sort(misread_.begin(), misread_.end(),
              [](const MisreadPage& a, const MisreadPage& b) { return a.kind < b.kind; });
    return std::move(misread_);
  }
  // Every row found, in kind order, into `rows`; each row's kind into `kinds`. A kind's rows are
  // let go as soon as they are copied.
  void TakeRows(MemoryToolList& rows, std::vector<std::uint8_t>& kinds) {
    for (std::size_t k = 0; k < found_.size(); ++k) {
      const RowStore found = found_[k].TakeRows();
      for (std::size_t i = 0; i < found.Size(); ++i) {
        rows.SetItemAddress(rows.InsertItem(-1, found.Name(i)), found.Address(i));
      }
      kinds.insert(kinds.end(), found.Size(), static_cast<std::uint8_t>(k));
    }
  }

 private:
  std::array<MemoryToolList, kCategoryCount> found_;
  std::vector<FailedKind> failed_;
  std::vector<MisreadPage> misread_;
};

}  // namespace

const ListPlace* Browser::Current() const {
  return places_.empty() ? nullptr : &places_[current_];
}

int Browser::KindOf(const std::string& address, const std::string& root, int otherwise) {
  if (!address.starts_with(root)) return otherwise;
  const std::string_view page = std::string_view(address).substr(root.size());
  if (page.empty() || page == "index.htm") return -1;
  for (const CategoryEntry& entry : kCategories) {
    if (page == entry.page) return entry.index;
  }
  return otherwise;
}

void Browser::Add(ListPlace place, const ListViewState& left) {
  if (!places_.empty()) {
    places_[current_].view = left;
    places_.resize(current_ + 1);  // what was forward of the current list is dropped
  }
  places_.push_back(std::move(place));
  current_ = places_.size() - 1;
}

void Browser::EndSearch(const PageEncoding& encoding) {
  kinds_.clear();
  failed_.clear();
  misread_.clear();
  if (encoding.doubt != EncodingDoubt::kNone) misread_.push_back({-1, encoding});
}

void Browser::RequestList(int type) {
  const ListViewState left = context_.list.ViewState();
  EndSearch(toolcatalog::RequestList(type, context_));
  const bool isKind = type >= 0 && type < kCategoryCount;
  Add({KindAddress(type, context_.root), false, isKind ? type : -1, {}, {}}, left);
}

RowAction Browser::ActivateRow() {
  const ListViewState left = context_.list.ViewState();
  // A tool's page keeps the kind it was reached from: the list's, or in a search the row's.
  int from = Current() ? Current()->kind : -1;
  const int mark = context_.list.GetSelectionMark();
  if (mark >= 0 && static_cast<std::size_t>(mark) < kinds_.size()) from = kinds_[mark];
  const Activation done = toolcatalog::ActivateRow(context_);
  if (done.action == RowAction::kListPage) {
    EndSearch(done.encoding);
    // The root page shows no kind.
    const int kind = KindOf(done.address, context_.root, from);
    Add({done.address, true, kind, {}, {}}, left);
  }
  return done.action;
}

void Browser::ListSearch(const std::string& text) {
  SearchCollector collector;
  SearchCatalogue(text, context_, collector, SearchCompares::kShownText);
  std::vector<FailedKind> failed = collector.TakeFailures();
  if (failed.size() == kCategoryCount) throw SearchFailed(std::move(failed));
  MemoryToolList rows;
  std::vector<std::uint8_t> kinds;
  collector.TakeRows(rows, kinds);
  context_.list.ReplaceRows(rows.TakeRows());
  context_.list.ShowKinds(kinds);
  kinds_ = std::move(kinds);
  failed_ = std::move(failed);
  misread_ = collector.TakeMisread();
}

void Browser::Search(const std::string& text) {
  if (text.empty()) return;
  const ListViewState left = context_.list.ViewState();
  ListSearch(text);
  Add({{}, false, -1, text, {}}, left);
}

bool Browser::Move(std::size_t to) {
  const ListViewState left = context_.list.ViewState();
  const ListPlace& place = places_[to];
  if (!place.search.empty()) {
    ListSearch(place.search);
  } else {
    EndSearch(ListPage(place.address, place.detail ? kDetailMarkers : kCategoryMarkers, context_));
  }
  places_[current_].view = left;
  current_ = to;
  context_.list.RestoreViewState(place.view);
  return true;
}

bool Browser::Back() {
  return CanGoBack() && Move(current_ - 1);
}

bool Browser::Forward() {
  return CanGoForward() && Move(current_ + 1);
}

bool Browser::Reload() {
  return !places_.empty() && Move(current_);
}

std::string Browser::Title() const {
  const ListPlace* place = Current();
  if (place == nullptr) return std::string(kProgramTitle);
  std::string what;
  if (!place->search.empty()) {
    what = "搜索“" +
           DisplayText(place->search, LocaleCharset(), DisplayColumn::kAddress, {40, 4096}) + "”";
  } else if (!place->detail && place->kind >= 0) {
    what = std::string(kCategories[place->kind].label);
  } else {
    // The page's file name: the last step of its path, without a query; the site's host and
    // port for its root page.
    std::string_view path = place->address;
    path = path.substr(0, path.find_first_of("?#"));
    const std::size_t scheme = path.find("://");
    if (scheme != std::string_view::npos) path.remove_prefix(scheme + 3);
    const std::size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty()) name = path.substr(0, path.find('/'));
    what = DisplayText(name, LocaleCharset(), DisplayColumn::kAddress);
  }
  return TitleOf(what, context_.list.GetItemCount());
}

std::string Browser::TitleOf(std::string_view what, int rows) {
  return std::string(kProgramTitle) + " — " + std::string(what) + " (" + std::to_string(rows) + ")";
}

}  // namespace toolcatalog
