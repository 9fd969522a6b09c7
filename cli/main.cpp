// toolcatalog-cli: lists a kind's tools, or the links of one page, as tab-separated lines.
#include <array>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "browsing.h"
#include "catalog.h"
#include "page_fetcher.h"
#include "text_convert.h"

namespace {

using namespace toolcatalog;

constexpr const char kUsage[] =
    "usage: toolcatalog-cli [--root URL] list KIND | [--root URL] page ADDRESS | --help | "
    "--version";

constexpr const char kHelp[] =
    "\n\n"
    "  list KIND      list the tools of one kind: an index 0-15, a page name with or\n"
    "                 without \".htm\" (packers), or a label (加密工具)\n"
    "  page ADDRESS   fetch ADDRESS and list the links of that page\n"
    "  --root URL     the catalogue site, of the form http://host/ (default " SITE_ROOT_URL
    ")\n"
    "\n"
    "Each row is printed as name, a tab, address; backslash, tab, CR and LF are written as\n"
    "\\\\, \\t, \\r and \\n. Exit status: 0 rows listed, 1 fetch failed, 2 usage error.\n";

// Writes each row as soon as the scanner completes it, so a big page is never held twice.
class RowWriter : public IToolList {
 public:
  void DeleteAllItems() override { count_ = 0; }
  int GetItemCount() const override { return count_; }
  int InsertItem(int, std::string_view name) override {
    FinishPending();
    pendingName_.assign(name);
    pending_ = true;
    return count_++;
  }
  void SetItemAddress(int index, std::string_view address) override {
    if (!pending_ || index != count_ - 1) return;
    pending_ = false;
    Write(pendingName_, address);
  }
  int GetSelectionMark() const override { return -1; }
  std::string GetItemAddress(int) const override { return {}; }
  bool TakesRowsWhileArriving() const override { return true; }

  // Writes what is left; false when standard output failed.
  bool Finish() {
    FinishPending();
    Flush();
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
  }

 private:
  void FinishPending() {
    if (!pending_) return;
    pending_ = false;
    Write(pendingName_, {});
  }
  void Flush() {
    if (!out_.empty()) std::fwrite(out_.data(), 1, out_.size(), stdout);
    out_.clear();
  }
  // The letter written after a backslash for each byte that needs one, else 0.
  static constexpr std::array<char, 256> kEscapes = [] {
    std::array<char, 256> table{};
    table['\\'] = '\\';
    table['\t'] = 't';
    table['\r'] = 'r';
    table['\n'] = 'n';
    return table;
  }();

  // Whether any of the 8 bytes in `word` is a backslash or below 0x0E (which covers tab, CR
  // and LF); false alarms are fine, the caller looks at each byte then.
  static bool MayNeedEscape(std::uint64_t word) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    const std::uint64_t low = (word - kOnes * 0x0E) & ~word & kHigh;
    const std::uint64_t backslash = word ^ (kOnes * '\\');
    return (low | ((backslash - kOnes) & ~backslash & kHigh)) != 0;
  }

  void Escape(std::string_view field) {
    std::size_t start = 0;
    std::size_t i = 0;
    for (std::uint64_t word; i + 8 <= field.size(); i += 8) {
      std::memcpy(&word, field.data() + i, 8);
      if (MayNeedEscape(word)) break;
    }
    for (; i < field.size(); ++i) {
      const char letter = kEscapes[static_cast<unsigned char>(field[i])];
      if (letter == 0) continue;
      out_.append(field.data() + start, i - start);
      out_.push_back('\\');
      out_.push_back(letter);
      start = i + 1;
    }
    out_.append(field.data() + start, field.size() - start);
  }
  void Write(std::string_view name, std::string_view address) {
    Escape(name);
    out_.push_back('\t');
    Escape(address);
    out_.push_back('\n');
    if (out_.size() >= (1u << 20)) Flush();
  }

  std::string out_;
  std::string pendingName_;
  bool pending_ = false;
  int count_ = 0;
};

// Nothing is opened from the command line; listing is all it does.
class NoOpener : public IAddressOpener {
 public:
  void Open(const std::string&) override {}
};

int UsageError(const std::string& why) {
  std::fprintf(stderr, "toolcatalog-cli: %s\n%s\n", why.c_str(), kUsage);
  return 2;
}

bool IsSiteRoot(std::string_view root) {
  constexpr std::string_view kScheme = "http://";
  if (!root.starts_with(kScheme) || !root.ends_with('/')) return false;
  const std::string_view host = root.substr(kScheme.size(), root.size() - kScheme.size() - 1);
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::strchr(".-_:", c) != nullptr;
    if (!ok) return false;
  }
  return true;
}

// KIND as an index, a page name (with or without ".htm") or a label; -1 when it names no kind.
int ParseKind(std::string_view kind) {
  if (!kind.empty() && kind.size() <= 2 &&
      kind.find_first_not_of("0123456789") == std::string_view::npos) {
    const int index = std::stoi(std::string(kind));
    return index < kCategoryCount ? index : -1;
  }
  const std::string charset = LocaleCharset();
  for (const CategoryEntry& entry : kCategories) {
    std::string_view stem = entry.page;
    stem.remove_suffix(4);
    if (kind == entry.page || kind == stem || kind == entry.label ||
        kind == ConvertUtf8(entry.label, charset)) {
      return entry.index;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::vector<std::string_view> args(argv + 1, argv + argc);
  std::string root = SITE_ROOT_URL;

  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("%s%s", kUsage, kHelp);
    return 0;
  }
  if (args.size() == 1 && args[0] == "--version") {
    std::printf("toolcatalog-cli %s\n", TOOLCATALOG_VERSION);
    return 0;
  }
  if (!args.empty() && args[0] == "--root") {
    if (args.size() < 2) return UsageError("--root needs an address");
    if (!IsSiteRoot(args[1])) {
      return UsageError("--root must be of the form http://host/, got \"" + std::string(args[1]) +
                        "\"");
    }
    root = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return UsageError("missing command");
  if (args[0] != "list" && args[0] != "page") {
    return UsageError("unknown command \"" + std::string(args[0]) + "\"");
  }
  if (args.size() != 2) return UsageError(std::string(args[0]) + " needs exactly one argument");

  RowWriter rows;
  NoOpener opener;
  try {
    if (args[0] == "list") {
      const int kind = ParseKind(args[1]);
      if (kind < 0) return UsageError("unknown kind \"" + std::string(args[1]) + "\"");
      RequestList(kind, BrowsingContext{root, g_pageFetcher, rows, opener});
    } else {
      ListPage(std::string(args[1]), kDetailMarkers,
               BrowsingContext{root, g_pageFetcher, rows, opener});
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "toolcatalog-cli: %s\n", e.what());
    return 1;
  }
  if (!rows.Finish()) {
    std::fprintf(stderr, "toolcatalog-cli: cannot write the rows: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
