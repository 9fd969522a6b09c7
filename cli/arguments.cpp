#include "arguments.h"

#include <curl/curl.h>
#include <getopt.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "ascii.h"
#include "catalog.h"
#include "numbers.h"
#include "site_choice.h"
#include "text_convert.h"

namespace toolcatalog {

namespace {

double ParseSeconds(const char* text) {
  double value = 0;
  // Beyond about 31 years the deadline would overflow the clock's count: no limit is that long.
  constexpr double kLongest = 1e9;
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
    // Without a scheme and host there is no site to complete the page's links with.
    if (command.action == Invocation::Action::kPage &&
        invocation.argument.find("://") == std::string::npos) {
      throw UsageError("page needs a whole address (http://host/page), got '" +
                       invocation.argument + "'");
    }
    return invocation;
  }
  throw UsageError("unknown command '" + std::string(operands[0]) + "'");
}

std::string RootOfAddress(const std::string& address) {
  std::string root;
  CURLU* url = curl_url();
  if (url == nullptr) return root;
  if (curl_url_set(url, CURLUPART_URL, address.c_str(), 0) == CURLUE_OK) {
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
  if (!kind.empty() && kind.size() <= 2 &&
      kind.find_first_not_of("0123456789") == std::string_view::npos) {
    const int index = std::atoi(std::string(kind).c_str());
    return index < kCategoryCount ? index : -1;
  }
  const std::string lower = AsciiLower(kind);
  for (const CategoryEntry& entry : kCategories) {
    std::string_view stem = entry.page;
    stem.remove_suffix(4);  // ".htm"
    if (lower == entry.page || lower == stem || kind == entry.label ||
        kind == ConvertUtf8(entry.label, charset)) {
      return entry.index;
    }
  }
  return -1;
}

}  // namespace toolcatalog
