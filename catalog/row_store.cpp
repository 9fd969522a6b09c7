#include "catalog/row_store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace toolcatalog {

namespace {
// Blocks double as they grow: from a megabyte up they are remapped, not copied, and pages never
// written cost nothing; ShrinkToFit gives back the rest once a list is complete.
constexpr std::size_t kFirstTextBytes = std::size_t{16} << 10;
// From this length a name read into a TextBuffer is kept in that buffer's own pages.
constexpr std::size_t kTakenBytes = std::size_t{1} << 20;
// Offsets and lengths are 32 bits, so a list holds less than 4 GiB of text, checked on every
// insert: a fetched page is at most 256 MiB, but a search keeps the rows of sixteen pages in one
// list.
constexpr std::size_t kMaxText = std::numeric_limits<std::uint32_t>::max();

std::size_t Grown(std::size_t have, std::size_t need, std::size_t first) {
  return std::max({first, 2 * have, need});
}

bool Inside(std::string_view text, const GrowingBlock& block) {
  const std::less<const char*> before;
  return !text.empty() && block.Data() != nullptr && !before(text.data(), block.Data()) &&
         before(text.data(), block.Data() + block.Bytes());
}
}  // namespace

RowStore::RowStore(RowStore&& other) noexcept
    : records_(std::move(other.records_)),
      size_(std::exchange(other.size_, 0)),
      text_(std::move(other.text_)),
      textSize_(std::exchange(other.textSize_, 0)),
      taken_(std::move(other.taken_)),
      root_(std::exchange(other.root_, std::string())) {}

RowStore& RowStore::operator=(RowStore&& other) noexcept {
  if (this != &other) {
    records_ = std::move(other.records_);
    size_ = std::exchange(other.size_, 0);
    text_ = std::move(other.text_);
    textSize_ = std::exchange(other.textSize_, 0);
    taken_ = std::move(other.taken_);
    root_ = std::exchange(other.root_, std::string());
  }
  return *this;
}

void RowStore::Clear() {
  records_.Release();
  size_ = 0;
  text_.Release();
  textSize_ = 0;
  taken_ = std::vector<GrowingBlock>();
}

void RowStore::SetRoot(std::string_view root) {
  if (root == root_) return;
  // Rows kept against the old root are kept whole from now on, so no address changes.
  std::string whole;
  for (std::size_t i = 0; i < size_; ++i) {
    if ((Records()[i].rest & kWhole) != 0) continue;
    whole.assign(root_);
    whole.append(Parts(i).rest);
    Keep(i, whole, true);
  }
  root_.assign(root);
}

const char* RowStore::TextOf(const Record& record) const {
  if ((record.rest & kTaken) != 0) return taken_[record.at].Data();
  return text_.Data() + record.at;
}

std::string_view RowStore::Name(std::size_t index) const {
  const Record& record = Records()[index];
  return {TextOf(record), record.nameBytes};
}

RowStore::AddressParts RowStore::Parts(std::size_t index) const {
  const Record& record = Records()[index];
  const std::string_view rest(TextOf(record) + record.nameBytes, record.rest & kLength);
  if ((record.rest & kWhole) != 0) return {{}, rest};
  return {root_, rest};
}

std::string RowStore::Address(std::size_t index) const {
  const AddressParts parts = Parts(index);
  std::string address;
  address.reserve(parts.root.size() + parts.rest.size());
  address.append(parts.root);
  address.append(parts.rest);
  return address;
}

std::string_view RowStore::Address(std::size_t index, std::string& scratch) const {
  const AddressParts parts = Parts(index);
  if (parts.root.empty()) return parts.rest;
  scratch.assign(parts.root);
  scratch.append(parts.rest);
  return scratch;
}

void RowStore::MakeRoom() {
  const std::size_t need = (size_ + 1) * sizeof(Record);
  if (need > records_.Bytes()) {
    records_.Grow(Grown(records_.Bytes(), need, 64 * sizeof(Record)));
  }
}

void RowStore::ReserveText(std::size_t end) {
  if (end > kMaxText) throw std::length_error("a list holds at most 4 GiB of text");
  if (end > text_.Bytes()) text_.Grow(Grown(text_.Bytes(), end, kFirstTextBytes));
}

std::size_t RowStore::Place(std::size_t index, Record record) {
  Record* const records = Records();
  std::memmove(records + index + 1, records + index, (size_ - index) * sizeof(Record));
  records[index] = record;
  ++size_;
  return index;
}

std::size_t RowStore::Insert(std::size_t index, std::string_view name) {
  // A name read from this store moves when the text grows.
  std::string own;
  if (Inside(name, text_)) name = own.assign(name);
  if (index > size_) index = size_;
  MakeRoom();
  if (name.size() > kMaxText) throw std::length_error("a list holds at most 4 GiB of text");
  ReserveText(textSize_ + name.size());
  if (!name.empty()) std::memcpy(text_.Data() + textSize_, name.data(), name.size());
  const Record record{static_cast<std::uint32_t>(textSize_),
                      static_cast<std::uint32_t>(name.size()), kWhole};
  textSize_ += name.size();
  return Place(index, record);
}

std::size_t RowStore::InsertTaking(std::size_t index, TextBuffer& text, std::size_t length) {
  length = std::min(length, text.Size());
  // A short text is copied like any other name: its block would be mostly empty.
  if (length < kTakenBytes) {
    const std::size_t at = Insert(index, text.View().substr(0, length));
    text.Clear();
    return at;
  }
  if (length > kMaxText) throw std::length_error("a name of 4 GiB or more");
  if (index > size_) index = size_;
  MakeRoom();
  taken_.reserve(taken_.size() + 1);
  taken_.push_back(text.TakeBlock());
  return Place(index, {static_cast<std::uint32_t>(taken_.size() - 1),
                       static_cast<std::uint32_t>(length), kWhole | kTaken});
}

void RowStore::SetAddress(std::size_t index, std::string_view address) {
  std::string own;
  if (Inside(address, text_) ||
      std::any_of(taken_.begin(), taken_.end(),
                  [&](const GrowingBlock& block) { return Inside(address, block); })) {
    address = own.assign(address);
  }
  const bool whole = root_.empty() || !address.starts_with(root_);
  Keep(index, whole ? address : address.substr(root_.size()), whole);
}

// Puts `rest` right after row `index`'s name. The scanner sets each row's address just after
// inserting it, so the name is still the last text and the rest simply follows; otherwise the
// name is copied to the end first.
void RowStore::Keep(std::size_t index, std::string_view rest, bool whole) {
  if (rest.size() > kLength) throw std::length_error("an address of a gigabyte or more");
  Record record = Records()[index];
  const std::uint32_t flags = (whole ? kWhole : 0) | (record.rest & kTaken);
  if ((record.rest & kTaken) != 0) {
    GrowingBlock& block = taken_[record.at];
    if (record.nameBytes + rest.size() > block.Bytes()) block.Grow(record.nameBytes + rest.size());
    if (!rest.empty()) std::memcpy(block.Data() + record.nameBytes, rest.data(), rest.size());
  } else {
    const std::size_t nameEnd = std::size_t{record.at} + record.nameBytes;
    if (nameEnd + (record.rest & kLength) == textSize_) {
      ReserveText(nameEnd + rest.size());
      textSize_ = nameEnd;
    } else {
      ReserveText(textSize_ + record.nameBytes + rest.size());
      char* const text = text_.Data();
      if (record.nameBytes > 0) std::memcpy(text + textSize_, text + record.at, record.nameBytes);
      record.at = static_cast<std::uint32_t>(textSize_);
      textSize_ += record.nameBytes;
    }
    if (!rest.empty()) std::memcpy(text_.Data() + textSize_, rest.data(), rest.size());
    textSize_ += rest.size();
  }
  record.rest = flags | static_cast<std::uint32_t>(rest.size());
  Records()[index] = record;
}

void RowStore::Append(const RowStore& rows) {
  if (&rows == this) throw std::invalid_argument("a store appended to itself");
  if (rows.size_ == 0) return;
  const bool sameRoot = rows.root_ == root_;
  if (!sameRoot || !rows.taken_.empty()) {
    // Rare (a root changed between batches, or names of a megabyte): row by row.
    std::string scratch;
    for (std::size_t i = 0; i < rows.size_; ++i) {
      const std::size_t at = Insert(size_, rows.Name(i));
      SetAddress(at, rows.Address(i, scratch));
    }
    return;
  }
  const std::size_t rowsNeed = (size_ + rows.size_) * sizeof(Record);
  if (rowsNeed > records_.Bytes()) {
    records_.Grow(Grown(records_.Bytes(), rowsNeed, 64 * sizeof(Record)));
  }
  const std::size_t base = textSize_;
  ReserveText(base + rows.textSize_);
  if (rows.textSize_ > 0) std::memcpy(text_.Data() + base, rows.text_.Data(), rows.textSize_);
  textSize_ += rows.textSize_;
  // No record of `rows` is taken, so each `at` is an offset into its text, now `base` further on.
  Record* const to = Records() + size_;
  const Record* const from = rows.Records();
  const auto shift = static_cast<std::uint32_t>(base);
  for (std::size_t i = 0; i < rows.size_; ++i) {
    to[i] = Record{from[i].at + shift, from[i].nameBytes, from[i].rest};
  }
  size_ += rows.size_;
}

void RowStore::ShrinkToFit() {
  if (size_ == 0) {
    Clear();
    return;
  }
  records_.Grow(size_ * sizeof(Record));
  if (textSize_ == 0) {
    text_.Release();
  } else {
    text_.Grow(textSize_);
  }
  for (std::size_t i = 0; i < size_; ++i) {
    const Record& record = Records()[i];
    if ((record.rest & kTaken) != 0) {
      taken_[record.at].Grow(std::size_t{record.nameBytes} + (record.rest & kLength));
    }
  }
}

std::size_t RowStore::HeldBytes() const {
  std::size_t bytes = records_.Bytes() + text_.Bytes() + root_.size();
  for (const GrowingBlock& block : taken_) bytes += block.Bytes();
  return bytes;
}

}  // namespace toolcatalog
