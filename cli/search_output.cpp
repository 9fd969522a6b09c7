/*
 * Turns results that arrive interleaved into output in kind order. Row gathers a kind's rows in a
 * RowWriter over a temporary file; Finished and Failed record how the kind ended and call
 * WriteReady, which moves the shared cursor next_ over the ended kinds and has WriteKind copy each
 * to out_ or complain. WriteWhatFinished serves a search cut short and leaves next_ past the end.
 */
#include "cli/search_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "base/text_convert.h"
#include "catalog/catalog.h"
#include "catalog/own_server.h"

namespace toolcatalog {

struct SearchPrinter::Kind {
  enum class State { kRunning, kFinished, kFailed, kWritten };
  State state = State::kRunning;
  // Made at the kind's first row: most kinds of most searches find nothing.
  std::unique_ptr<TemporaryFile> file;
  // Writes to the file's descriptor without owning it, so it is declared after the file and
  // destroyed before it.
  std::unique_ptr<RowWriter> rows;
  std::string error;
  PageEncoding encoding;  // once finished
};

SearchPrinter::SearchPrinter(RowWriter& out, const std::string& charset,
                             std::function<void(const std::string&)> complain)
    : out_(out), charset_(charset), complain_(std::move(complain)) {
  for (int k = 0; k < kCategoryCount; ++k) kinds_.push_back(std::make_unique<Kind>());
}

// Defaulted here, where Kind is complete: the header only declares it, and unique_ptr cannot
// delete an incomplete type.
SearchPrinter::~SearchPrinter() = default;

// An index outside the kinds, negative ones included, makes at() throw std::out_of_range.
void SearchPrinter::Row(int index, std::string_view name, std::string_view address) {
  Kind& kind = *kinds_.at(static_cast<std::size_t>(index));
  if (!kind.rows) {
    kind.file = std::make_unique<TemporaryFile>();
    kind.rows = std::make_unique<RowWriter>(kind.file->Descriptor(), charset_);
    kind.rows->SetPrefix(ConvertUtf8(kCategories[index].label, charset_));
  }
  kind.rows->WriteRow(name, address, true);
}

void SearchPrinter::Finished(int index, const PageEncoding& encoding) {
  Kind& kind = *kinds_.at(static_cast<std::size_t>(index));
  kind.state = Kind::State::kFinished;
  // Stored before WriteReady, which may write this kind at once and reads its doubt.
  kind.encoding = encoding;
  WriteReady();
}

void SearchPrinter::Failed(int index, const CInternetException& error) {
  Kind& kind = *kinds_.at(static_cast<std::size_t>(index));
  kind.state = Kind::State::kFailed;
  kind.error = error.what();
  // Rows told before the failure are not the kind's list.
  kind.rows.reset();
  kind.file.reset();
  anyFailed_ = true;
  // The first failure that yields any advice sets it; later ones leave it alone.
  if (advice_.empty()) advice_ = NoServerAdvice(error);
  WriteReady();
}

void SearchPrinter::WriteKind(std::size_t index) {
  Kind& kind = *kinds_[index];
  if (kind.state == Kind::State::kFailed) {
    out_.Flush();  // the rows before it come first
    complain_(kind.error);
  } else {
    if (kind.rows) {
      // Moves the rows still buffered into the file; without it ReadBack would miss the last of
      // them.
      kind.rows->Finish();
      // Raw, because the kind's own writer has already escaped the fields and added the label.
      kind.file->ReadBack([this](std::string_view piece) { out_.WriteRaw(piece); });
      kind.rows.reset();
      kind.file.reset();
    }
    if (kind.encoding.doubt != EncodingDoubt::kNone) {
      out_.Flush();  // after the kind's rows
      const CategoryEntry& entry = kCategories[index];
      complain_(EncodingWarning("the page of kind " + std::to_string(entry.index) + " " +
                                    ConvertUtf8(entry.label, charset_) + " (" +
                                    std::string(entry.page) + ")",
                                kind.encoding));
    }
  }
  kind.state = Kind::State::kWritten;
}

// Stops at the first kind still running. With 0 and 2 ended and 1 running, it writes 0 and leaves
// next_ at 1; when 1 ends, it writes 1 and 2.
void SearchPrinter::WriteReady() {
  for (; next_ < kinds_.size() && kinds_[next_]->state != Kind::State::kRunning; ++next_) {
    WriteKind(next_);
  }
  out_.Flush();
}

std::vector<int> SearchPrinter::WriteWhatFinished() {
  std::vector<int> unfinished;
  for (std::size_t k = next_; k < kinds_.size(); ++k) {
    Kind& kind = *kinds_[k];
    if (kind.state == Kind::State::kRunning) {
      unfinished.push_back(static_cast<int>(k));
      kind.rows.reset();
      kind.file.reset();
    } else if (kind.state != Kind::State::kWritten) {
      WriteKind(k);
    }
  }
  // Nothing is left to write after this: a second call returns an empty list.
  next_ = kinds_.size();
  out_.Flush();
  return unfinished;
}

std::string EncodingWarning(const std::string& what, const PageEncoding& encoding) {
  std::string why;
  switch (encoding.doubt) {
    case EncodingDoubt::kNone:
      return {};
    case EncodingDoubt::kDeclared:
      why = " is declared as " + encoding.charset + " by its Content-Type, not UTF-8";
      break;
    case EncodingDoubt::kByteOrderMark:
      why = " begins with a " + encoding.charset + " byte-order mark, not UTF-8";
      break;
    case EncodingDoubt::kMostlyInvalid:
      why = " is mostly not UTF-8 (" + std::to_string(encoding.invalid) +
            " invalid sequences against " + std::to_string(encoding.characters) +
            " characters beyond ASCII)";
      break;
  }
  return "warning: " + what + why + "; it was read as UTF-8, each invalid sequence as U+FFFD";
}

}  // namespace toolcatalog
