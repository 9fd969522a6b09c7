/*
 * Builds catalogue pages as strings, the same for the same arguments, and can write one to disk.
 * WriteSite takes its content from GeneratePage; GenerateDensestPage works alone, without padding.
 */
#include "tests/support/generated_page.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string_view>

namespace toolcatalog::testing {

std::string GeneratePage(std::size_t bytes, std::size_t links) {
  std::string page =
      "<html><head><meta charset=\"utf-8\"><title>加密工具</title></head><body>\n"
      "<p><a href=\"index.htm\">首页</a></p>\n<table>\n";
  page.reserve(bytes + 4096);
  const std::size_t perLink = links ? bytes / links : bytes;
  char row[256];
  for (std::size_t i = 0; i < links; ++i) {
    // Rows 49, 99 and so on, so 100 links include two absolute ones.
    const bool absolute = i % 50 == 49;
    const int n = std::snprintf(row, sizeof row,
                                "<tr><td><a href=\"%stools/tool-%07zu.htm\">工具 Tool %07zu</a>"
                                "</td><td>",
                                absolute ? "http://mirror.example.org/" : "", i, i);
    page.append(row, static_cast<std::size_t>(n));
    // Description text pads each row to its share of the page, as real tables have.
    static const std::string kFiller =
        "演示条目 a demo entry with some words of description, version notes and sizes; ";
    // The 11 bytes are the row's closing tags and newline, appended last.
    std::size_t used = static_cast<std::size_t>(n) + 11;
    while (used + kFiller.size() <= perLink) {
      page += kFiller;
      used += kFiller.size();
    }
    // A row already over its share gets no dots; the test keeps the unsigned subtraction from
    // wrapping.
    page.append(perLink > used ? perLink - used : 0, '.');
    page += "</td></tr>\n";
  }
  page += "</table>\n</body></html>\n";
  return page;
}

// With 40 bytes, the 7-byte table tag and two 16-byte links make 39.
std::string GenerateDensestPage(std::size_t bytes) {
  static constexpr std::string_view kTable = "<table>";
  static constexpr std::string_view kLink = "<a href=\"\">x</a>";
  std::string page(kTable);
  page.reserve(bytes);
  while (page.size() + kLink.size() <= bytes) page.append(kLink);
  return page;
}

std::filesystem::path WriteSite(const std::string& name, std::size_t bytes, std::size_t links) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("toolcatalog_bench_" + std::to_string(getpid()) + "_" + name);
  std::filesystem::create_directories(dir);
  // The temporary stream closes with this statement, so the file is complete before the folder is
  // returned.
  std::ofstream(dir / name, std::ios::binary) << GeneratePage(bytes, links);
  return dir;
}

}  // namespace toolcatalog::testing
