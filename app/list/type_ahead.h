// Type-ahead in the tool list: the text typed so far and when its last key came. Which row it
// jumps to is FindRowBeginningWith's (catalog/row_find.h), beside the find field's FindRow.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace toolcatalog {

class TypeAhead {
 public:
  using Clock = std::chrono::steady_clock;
  // Typed text lasts this long after the last key.
  static constexpr std::chrono::milliseconds kLasts{2000};

  // Whether text typed before `now` still counts.
  bool Lasts(Clock::time_point now) const { return !text_.empty() && now - typedAt_ < kLasts; }
  // A character (UTF-8) typed at `now`, added to the text unless it is a space with no text
  // (which toggles the focused row's selection instead): false then, and nothing changes.
  bool Add(std::string_view character, Clock::time_point now) {
    if (!Lasts(now)) text_.clear();
    if (text_.empty() && character == " ") return false;
    first_ = text_.empty();
    text_ += character;
    typedAt_ = now;
    return true;
  }
  // The text typed; whether its last character was the first (the search then starts after
  // the focused row, not at it).
  const std::string& Text() const { return text_; }
  bool JustBegun() const { return first_; }
  void End() { text_.clear(); }

 private:
  std::string text_;
  Clock::time_point typedAt_;
  bool first_ = false;
};

}  // namespace toolcatalog
