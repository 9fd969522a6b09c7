// What toolcatalog-cli is asked to do, read from its command line the GNU way.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace toolcatalog {

// A command line that cannot be followed; what() says why, for a person.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Invocation {
  enum class Action { kHelp, kVersion, kKinds, kList, kPage, kSearch };
  Action action = Action::kHelp;
  std::string argument;     // KIND, ADDRESS or TEXT
  std::string root;         // given with --root (checked); empty when not
  double maxTime = 0;       // seconds for the whole command; 0 for no bound
  std::string maxTimeText;  // as given, for the message when it runs out
};

// Options may come before or after the command, as --opt VALUE or --opt=VALUE; "--" ends them.
// -h/--help and -V/--version win over the rest. Throws UsageError.
Invocation ParseArguments(int argc, char** argv);

// The site root of an address: its scheme, host and port followed by "/", read as a fetch of the
// address reads it (WireAddress); empty when the address has none.
std::string RootOfAddress(const std::string& address);

// KIND as an index 0-15, a page name with or without ".htm" (in any case), or a label (UTF-8 or
// `charset`); -1 when it names no kind.
int ParseKind(std::string_view kind, const std::string& charset);

// The usage error for a KIND that names no kind (in `charset`), with the kind it most likely
// meant when one is close: "did you mean 'packers'?".
std::string UnknownKindMessage(std::string_view kind, const std::string& charset);

}  // namespace toolcatalog
