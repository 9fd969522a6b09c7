// How the window words a failed fetch.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "catalog/browser.h"
#include "fetch/fetch_types.h"

namespace toolcatalog {

// The error box's text, UTF-8: a short Chinese sentence on what failed, the address that failed
// (the last after redirects) as the list would draw it, and the technical reason in brackets on
// a line of its own.
std::string ErrorBoxText(const CInternetException& error, const std::string& charset);

// The technical reason of a failure as the box shows it, in brackets after the Chinese sentence.
std::string TechnicalDetail(const CInternetException& error);

// The error box of a search whose every kind failed, UTF-8: that it found nothing because of it,
// then each kind of failure once, with the kinds it struck.
std::string SearchFailedText(const std::vector<FailedKind>& failed, const std::string& charset);

// The status line's words for a list (not a search) entered that has no rows.
inline const char* EmptyListNote() {
  return "这个列表是空的：页面上没有找到工具的链接";
}

// Up to this many kinds a search left out are told in full, each as its error box would.
inline constexpr std::size_t kFailuresInFull = 3;

// The tooltip of a search's note on the kinds it left out, UTF-8: each kind's label and error box
// text while there are few, else one sentence a kind of failure with the labels of its kinds, so
// sixteen failures still fit a small screen.
std::string SearchFailureText(const std::vector<FailedKind>& failed, const std::string& charset);

}  // namespace toolcatalog
