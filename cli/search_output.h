// How toolcatalog-cli writes what a search finds: kind by kind in kind order, whatever order the
// kinds' pages end in, and whatever ends the search.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.h"
#include "catalog/browsing.h"
#include "cli/row_writer.h"

namespace toolcatalog {

// Keeps the rows of each kind until the kinds before it have been written. A kind's rows wait in
// a buffer of about a megabyte and beyond it in a temporary file of their own, so memory does
// not grow with the kinds that finished early, however large their rows.
class SearchPrinter : public ISearchResults {
 public:
  // `complain` reports a failed kind (its error text) on standard error, and a kind whose page
  // may be in another encoding (EncodingWarning) after its rows; rows go to `out`.
  SearchPrinter(RowWriter& out, const std::string& charset,
                std::function<void(const std::string&)> complain);
  ~SearchPrinter() override;

  void Row(int kind, std::string_view name, std::string_view address) override;
  // Names are escaped in UTF-8 before they are converted, as a listing's are.
  bool TakesUtf8Names() const override { return true; }
  void Finished(int kind, const PageEncoding& encoding) override;
  void Failed(int kind, const CInternetException& error) override;

  // The search ended before every kind did: writes every kind that finished and reports every
  // failure, in kind order, skipping the kinds still running. Returns those, in kind order.
  std::vector<int> WriteWhatFinished();
  bool AnyFailed() const { return anyFailed_; }
  // What to do about the failures, when they say the catalogue is not running; else empty.
  const std::string& Advice() const { return advice_; }

 private:
  struct Kind;
  void WriteKind(std::size_t index);
  void WriteReady();

  RowWriter& out_;
  std::string charset_;
  std::function<void(const std::string&)> complain_;
  std::vector<std::unique_ptr<Kind>> kinds_;
  std::size_t next_ = 0;  // the first kind not yet written
  bool anyFailed_ = false;
  std::string advice_;
};

// The warning for a page read as UTF-8 that may be in another encoding, without the program's
// name: "warning: WHAT is ... ; it was read as UTF-8 ...". `what` names the page (the locale's
// charset); nothing of the page's own but the charset its header names, made printable already.
std::string EncodingWarning(const std::string& what, const PageEncoding& encoding);

// A file with no name, removed when closed: its bytes live on disk, not in the program.
class TemporaryFile {
 public:
  // In $TMPDIR, else /tmp. Throws std::runtime_error when none can be made.
  TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int Descriptor() const { return fd_.Get(); }
  // Hands all that was written to `sink`, a megabyte at a time.
  void ReadBack(const std::function<void(std::string_view)>& sink) const;

 private:
  UniqueFd fd_;
};

}  // namespace toolcatalog
