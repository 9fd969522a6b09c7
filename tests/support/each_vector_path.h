// Runs a test's body once on each vector path the processor has, so that every path meets the
// same expectations; and places a text flush against an unreadable page, so that a path reading
// one byte past the text's end (or before its start) stops the test at once.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/vector_paths.h"

namespace toolcatalog::testing {

template <typename Body>
void ForEachVectorPath(Body body) {
  struct Restore {
    VectorPath path = CurrentVectorPath();
    ~Restore() { SetVectorPath(path); }
  } restore;
  for (const VectorPath path : SupportedVectorPaths()) {
    ASSERT_TRUE(SetVectorPath(path));
    SCOPED_TRACE(std::string("vector path ") + VectorPathName(path));
    body();
  }
}

// One readable page between two that cannot be read at all: a text copied to the readable page's
// end (or start) has nothing readable past it (or before it).
class FencedPage {
 public:
  // The three pages are the system's own (fenced_page_posix.cpp, fenced_page_win.cpp).
  FencedPage();
  ~FencedPage();
  FencedPage(const FencedPage&) = delete;
  FencedPage& operator=(const FencedPage&) = delete;

  // `text` ending where the readable page ends.
  std::string_view AtEnd(std::string_view text) { return Place(page_ - text.size(), text); }
  // `text` beginning where the readable page begins.
  std::string_view AtStart(std::string_view text) { return Place(0, text); }

 private:
  std::string_view Place(std::size_t at, std::string_view text) {
    if (text.size() > page_) throw std::length_error("a text longer than a page");
    char* readable = base_ + page_;
    std::memset(readable, 0, page_);
    if (!text.empty()) std::memcpy(readable + at, text.data(), text.size());
    return {readable + at, text.size()};
  }

  std::size_t page_;
  char* base_ = nullptr;
};

}  // namespace toolcatalog::testing
