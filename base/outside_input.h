// Input that comes from outside the program and is not a page: files the user points it at, the
// standard descriptors it is started with, and addresses that may hold a user name and password.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace toolcatalog {

// A file that cannot be read as a small settings or certificate file; what() names the file and
// says why (not there, not a regular file, larger than the bound, an error of the system).
class FileError : public std::runtime_error {
 public:
  FileError(const std::string& message, bool missing)
      : std::runtime_error(message), missing_(missing) {}
  // The file is not there (nor a folder on its way).
  bool Missing() const { return missing_; }

 private:
  bool missing_;
};

// The bytes of the regular file at `path`, at most `limit` of them. The file is opened without
// blocking (a FIFO or a device never holds the program) and must be a regular file; one longer
// than `limit` is refused without reading past the bound. `what` names the file in messages
// ("the settings file").
std::string ReadBoundedFile(const std::string& path, std::size_t limit, std::string_view what);

// Makes sure descriptors 0, 1 and 2 are open, opening /dev/null on each that is closed, so no
// file or socket opened later takes one of their numbers. Returns a bit (1 << fd) for each that
// was closed.
unsigned OpenStandardDescriptors();

// `text` with the password of every address in it written as "***" ("http://user:***@host/"),
// and a user part without a password as "***" too: an address's user part is a credential as
// often as a name. Found in every form libcurl takes: with a scheme or without ("user:pw@host"),
// and, for the addresses the program was given (see RememberCredentialsOf) and the proxy
// variables, whatever bytes the password holds (a blank, '#', '/', a quote). Everything else is
// kept as it is.
std::string WithoutCredentials(std::string_view text);

// Makes WithoutCredentials mask the user part of `address` (a root, a page's address, given from
// outside) wherever it appears, for the rest of the process.
void RememberCredentialsOf(std::string_view address);

// A message made safe for a terminal: C0 controls and DEL as \xHH, and in UTF-8 (`utf8`) the C1
// controls U+0080-U+009F as \u00HH; everything else, backslashes and characters beyond ASCII
// included, is kept. Text that is already escaped is therefore not escaped a second time.
std::string TerminalText(std::string_view text, bool utf8 = true);

}  // namespace toolcatalog
