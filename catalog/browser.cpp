#include "browser.h"

#include "display_text.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

constexpr std::string_view kProgramTitle = "工具目录";  // the desktop entry's name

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

void Browser::RequestList(int type) {
  const ListViewState left = context_.list.ViewState();
  toolcatalog::RequestList(type, context_);
  const bool isKind = type >= 0 && type < kCategoryCount;
  Add({KindAddress(type, context_.root), false, isKind ? type : -1, {}}, left);
}

RowAction Browser::ActivateRow() {
  const ListViewState left = context_.list.ViewState();
  const Activation done = toolcatalog::ActivateRow(context_);
  if (done.action == RowAction::kListPage) {
    // A tool's page keeps the kind it was reached from; the root page shows none.
    const int kind = KindOf(done.address, context_.root, Current() ? Current()->kind : -1);
    Add({done.address, true, kind, {}}, left);
  }
  return done.action;
}

bool Browser::Move(std::size_t to) {
  const ListViewState left = context_.list.ViewState();
  const ListPlace& place = places_[to];
  ListPage(place.address, place.detail ? kDetailMarkers : kCategoryMarkers, context_);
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

std::string Browser::Title() const {
  const ListPlace* place = Current();
  if (place == nullptr) return std::string(kProgramTitle);
  std::string what;
  if (!place->detail && place->kind >= 0) {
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
