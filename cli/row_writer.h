// How toolcatalog-cli writes rows: one a line, fields escaped, in the locale's charset.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/text_convert.h"
#include "catalog/tool_list.h"

namespace toolcatalog {

// Standard output could not be written (a full disk, a closed pipe).
class WriteError : public std::runtime_error {
 public:
  explicit WriteError(int error);
  int Error() const { return error_; }

 private:
  int error_;
};

// Escapes one field for a line of output, character by character in `charset` (the locale's):
// backslash, tab, CR and LF become \\ \t \r \n; every other C0 control and DEL becomes \xHH; C1
// controls (U+0080-U+009F) become \u00HH; a byte that is no character there becomes \xHH. A
// byte of a character is never escaped on its own, so a GBK or BIG5 character whose second byte
// is 0x5C stays whole.
class FieldEscaper {
 public:
  // A `message` (an error for a person, whose parts are escaped already where they came from
  // outside) keeps its backslashes as they are, so nothing in it is escaped twice.
  explicit FieldEscaper(const std::string& charset, bool message = false);
  void Append(std::string_view field, std::string& out) const;
  // Escapes a first part of the field, about `limit` bytes long (never empty) and ending between
  // two characters, as Append would escape it in the whole field; returns its length in bytes. A
  // field of any length is written this way a piece at a time.
  std::size_t AppendSome(std::string_view field, std::string& out, std::size_t limit) const;
  // Whether the charset is UTF-8.
  bool Utf8() const { return utf8_; }

 private:
  void AppendUtf8(std::string_view field, std::string& out) const;
  std::size_t AppendMultibyte(std::string_view field, std::string& out, std::size_t limit) const;
  bool utf8_;
  bool message_;
};

// Writes rows to a file descriptor as the scanner completes them: fields joined by tabs, one row
// a line. An address is written as a request line carries it: the page's bytes, with every byte
// beyond ASCII, control and blank percent-encoded. Output is buffered and goes out at Flush() and
// whenever a megabyte has gathered.
class RowWriter : public IToolList {
 public:
  RowWriter(int fd, const std::string& charset);

  // A first column before each row's name (search writes the kind's label there); empty for none.
  void SetPrefix(std::string_view prefix) { prefix_.assign(prefix); }
  // Writes one row at once: its name the locale's text, or the page's UTF-8 (`utf8Name`); its
  // address the locale's text.
  void WriteRow(std::string_view name, std::string_view address, bool utf8Name = false);
  // Writes `text` as it is (a help text, the list of kinds).
  void WriteRaw(std::string_view text);
  // Sends what has gathered; throws WriteError when it cannot.
  void Flush();
  // Writes a row still waiting for its address, and sends everything.
  void Finish();

  // A row is written as it is told: the name when it is inserted, the address when it is set. A
  // field of any length goes out a megabyte at a time.
  void DeleteAllItems() override { count_ = 0; }
  int GetItemCount() const override { return count_; }
  int InsertItem(int index, std::string_view name) override;
  void SetItemAddress(int index, std::string_view address) override;
  // Most addresses begin with the root: it is escaped once, not in every row.
  void SetRoot(std::string_view root) override;
  int GetSelectionMark() const override { return -1; }
  std::string GetItemAddress(int) const override { return {}; }
  bool TakesRowsWhileArriving() const override { return true; }
  // A page's rows come as its UTF-8 text where the locale's charset is another: names are escaped
  // in UTF-8 (so a C1 control, which GBK cannot hold, is still written \u00HH) and then converted,
  // and addresses are written from the page's bytes.
  bool TakesUtf8Rows() const override { return !utf8Locale_; }

 private:
  int fd_;
  std::string charset_;
  bool utf8Locale_;
  FieldEscaper escaper_;
  FieldEscaper utf8Escaper_;
  bool utf8Row_ = false;                   // the row being written came from a page, as UTF-8
  bool utf8Name_ = false;                  // its name is UTF-8
  std::optional<Utf8Converter> toLocale_;  // for those rows, where the locale is not UTF-8
  std::string prefix_;
  void BeginRow(std::string_view name);
  void EndRow(std::string_view address);
  void WriteField(std::string_view field);
  void WriteUtf8Field(std::string_view field);
  void WriteAddress(std::string_view address);

  std::string root_, escapedRoot_;
  std::string valid_;    // a UTF-8 field with what is not UTF-8 replaced
  std::string escaped_;  // that field escaped, before it is converted
  Utf8Converter toUtf8_{"UTF-8"};
  std::string out_;
  bool pending_ = false;  // a row's name is written, its address not yet
  int count_ = 0;
};

}  // namespace toolcatalog
