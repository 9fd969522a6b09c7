#include "cli/arguments.h"

#include <curl/curl.h>
#include <getopt.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/ascii.h"
#include "base/numbers.h"
#include "base/text_convert.h"
#include "catalog/catalog.h"
#include "catalog/root_choice.h"
#include "fetch/fetch_types.h"

namespace toolcatalog {

namespace {

// The characters of UTF-8 text, for comparing names character by character; empty for text that
// is not UTF-8.
std::u32string CodePoints(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80         ? 1
                       : byte >> 5 == 0x6  ? 2
                       : byte >> 4 == 0xE  ? 3
                       : byte >> 3 == 0x1E ? 4
                                           : 0;
    if (length == 0 || i + static_cast<std::size_t>(length) > text.size()) return {};
    char32_t point = length == 1 ? byte : byte & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      if ((next & 0xC0) != 0x80) return {};
      point = (point << 6) | (next & 0x3F);
    }
    out += point;
    i += static_cast<std::size_t>(length);
  }
  return out;
}

// How many characters must be inserted, removed, changed or swapped with their neighbour to make
// one text the other (the optimal string alignment distance).
std::size_t EditDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// The candidate closest to `given` (UTF-8), when one is close enough to be what was meant: at
// most a third of its characters off (one for a short name), or `given` the start of it. Empty
// for none, and when two are equally close.
std::string Closest(std::string_view given, const std::vector<std::string>& candidates) {
  const std::u32string typed = CodePoints(given);
  if (typed.empty()) return {};
  std::string best;
  std::size_t bestDistance = 0;
  bool tie = false;
  for (const std::string& candidate : candidates) {
    const std::u32string name = CodePoints(candidate);
    std::size_t distance = EditDistance(typed, name);
    if (name.size() > typed.size() && name.starts_with(typed)) distance = 1;
    if (distance > std::max<std::size_t>(1, name.size() / 3)) continue;
    if (best.empty() || distance < bestDistance) {
      best = candidate;
      bestDistance = distance;
      tie = false;
    } else if (distance == bestDistance && candidate != best) {
      tie = true;
    }
  }
  return tie ? std::string() : best;
}

double ParseSeconds(const char* text) {
  double value = 0;
  // Beyond about 31 years the deadline would overflow the clock's count: no limit is that long.
  constexpr double kLongest = 1e9;
  // A NaN compares false with both bounds, so it takes isfinite to refuse one.
  if (!ParseNumber(text, value) || !std::isfinite(value) || value <= 0 || value > kLongest) {
    throw UsageError(
        std::string("--max-time needs a number of seconds above 0, at most 1000000000, got '") +
        text + "'");
  }
  return value;
}

}  // namespace

Invocation ParseArguments(int argc, char** argv) {
  enum { kRoot = 256, kMaxTime };
  static const option kOptions[] = {
      {"root", required_argument, nullptr, kRoot},
      {"max-time", required_argument, nullptr, kMaxTime},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  Invocation invocation;
  bool help = false, version = false;
  // getopt_long keeps its place in globals: 0 starts it afresh, permuting as GNU programs do.
  optind = 0;
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, ":hV", kOptions, nullptr)) != -1;) {
    const std::string given = argv[optind - 1] != nullptr ? argv[optind - 1] : "";
    switch (option) {
      case 'h':
        help = true;
        break;
      case 'V':
        version = true;
        break;
      case kRoot:
        invocation.root = WithFinalSlash(optarg);
        if (!IsSiteRoot(invocation.root)) throw UsageError(BadRootMessage("--root", optarg));
        break;
      case kMaxTime:
        invocation.maxTime = ParseSeconds(optarg);
        invocation.maxTimeText = optarg;
        break;
      case ':':
        throw UsageError("option '" + given + "' needs a value");
      default:
        // getopt_long leaves a long option in argv, and a short option's letter in optopt; that
        // letter is also what it leaves for a long option given a value it does not take.
        if (given.starts_with("--")) {
          const std::string name = given.substr(0, given.find('='));
          if (name != given && (name == "--help" || name == "--version")) {
            throw UsageError("option '" + name + "' takes no value");
          }
          throw UsageError("unknown option '" + given + "'");
        }
        throw UsageError("unknown option '" + std::string("-") + static_cast<char>(optopt) + "'");
    }
  }
  if (help || version) {
    invocation.action = help ? Invocation::Action::kHelp : Invocation::Action::kVersion;
    return invocation;
  }
  const std::vector<std::string_view> operands(argv + optind, argv + argc);
  if (operands.empty()) throw UsageError("missing command");
  struct Command {
    std::string_view name;
    Invocation::Action action;
    bool takesArgument;
  };
  static constexpr Command kCommands[] = {
      {"kinds", Invocation::Action::kKinds, false},
      {"list", Invocation::Action::kList, true},
      {"page", Invocation::Action::kPage, true},
      {"search", Invocation::Action::kSearch, true},
  };
  for (const Command& command : kCommands) {
    if (operands[0] != command.name) continue;
    const std::size_t wanted = command.takesArgument ? 2 : 1;
    if (operands.size() < wanted) {
      throw UsageError(std::string(command.name) + " needs an argument");
    }
    if (operands.size() > wanted) {
      throw UsageError("too many arguments for " + std::string(command.name));
    }
    invocation.action = command.action;
    if (command.takesArgument) invocation.argument = operands[1];
    // A page's address may carry a user name and password: no message shows them.
    if (command.action == Invocation::Action::kPage) RememberCredentialsOf(invocation.argument);
    // Without a scheme and host there is no site to complete the page's links with.
    if (command.action == Invocation::Action::kPage &&
        invocation.argument.find("://") == std::string::npos) {
      throw UsageError("page needs a whole address (http://host/page), got '" +
                       invocation.argument + "'");
    }
    return invocation;
  }
  std::vector<std::string> names;
  for (const Command& command : kCommands) names.emplace_back(command.name);
  const std::string meant = Closest(AsciiLower(operands[0]), names);
  throw UsageError("unknown command '" + std::string(operands[0]) + "'" +
                   (meant.empty() ? "" : " (did you mean '" + meant + "'?)"));
}

std::string RootOfAddress(const std::string& address) {
  std::string root;
  CURLU* url = curl_url();
  if (url == nullptr) return root;
  // Read as the fetch reads it: a blank, a tab or a line break in the address is sent
  // percent-encoded, so the page it fetches has this root.
  const std::string wire = WireAddress(address, LocaleCharset());
  if (curl_url_set(url, CURLUPART_URL, wire.c_str(), 0) == CURLUE_OK) {
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    if (curl_url_get(url, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
      root = std::string(scheme) + "://" + host;
      if (curl_url_get(url, CURLUPART_PORT, &port, 0) == CURLUE_OK) root += std::string(":") + port;
      root += "/";
    }
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
  }
  curl_url_cleanup(url);
  return root;
}

int ParseKind(std::string_view kind, const std::string& charset) {
  // Two digits at most, so atoi cannot overflow. A number past the last kind gives -1 at once and
  // is not tried as a name.
  if (!kind.empty() && kind.size() <= 2 &&
      kind.find_first_not_of("0123456789") == std::string_view::npos) {
    const int index = std::atoi(std::string(kind).c_str());
    return index < kCategoryCount ? index : -1;
  }
  const std::string lower = AsciiLower(kind);
  for (const CategoryEntry& entry : kCategories) {
    std::string_view stem = entry.page;
    // Each page name in the table must end in a four-character suffix: "packers.htm" leaves
    // "packers". Only the typed text is lowered, so the table's names must be in lower case to
    // match.
    stem.remove_suffix(4);  // ".htm"
    if (lower == entry.page || lower == stem || kind == entry.label ||
        kind == ConvertUtf8(entry.label, charset)) {
      return entry.index;
    }
  }
  return -1;
}

std::string UnknownKindMessage(std::string_view kind, const std::string& charset) {
  std::vector<std::string> names;
  for (const CategoryEntry& entry : kCategories) {
    names.emplace_back(entry.page.substr(0, entry.page.size() - 4));  // without ".htm"
    names.emplace_back(entry.label);
  }
  // Typed in the locale's charset: compared as UTF-8, and a label suggested as typed.
  const std::string typed = IsUtf8Charset(charset) ? AsciiLower(kind) : std::string();
  const std::string meant = Closest(typed, names);
  return "unknown kind '" + std::string(kind) + "' (" +
         (meant.empty() ? "" : "did you mean '" + ConvertUtf8(meant, charset) + "'? ") +
         "toolcatalog-cli kinds lists them)";
}

}  // namespace toolcatalog
