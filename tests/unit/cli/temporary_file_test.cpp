// The unnamed temporary files a search keeps a kind's rows in until the kinds before it are
// written: what goes in comes back whole, in pieces of at most a megabyte, on every system.
#include <gtest/gtest.h>

#include <string>

#include "cli/row_writer.h"
#include "cli/search_output.h"

namespace toolcatalog {
namespace {

TEST(TemporaryFile, WhatIsWrittenComesBackWhole) {
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{3} << 20}) {
    std::string rows;
    for (std::size_t i = 0; rows.size() < size; ++i) rows += "row " + std::to_string(i) + "\n";
    rows.resize(size);
    TemporaryFile file;
    RowWriter writer(file.Descriptor(), "UTF-8");
    writer.WriteRaw(rows);
    writer.Finish();
    std::string back;
    std::size_t pieces = 0, largest = 0;
    file.ReadBack([&](std::string_view piece) {
      back.append(piece);
      ++pieces;
      largest = std::max(largest, piece.size());
    });
    EXPECT_EQ(back, rows) << size;
    EXPECT_LE(largest, std::size_t{1} << 20) << size;
    EXPECT_EQ(pieces, (size + (std::size_t{1} << 20) - 1) >> 20) << size;
    // Read again, it gives the same: the file's offset is not what ReadBack reads from.
    std::string again;
    file.ReadBack([&](std::string_view piece) { again.append(piece); });
    EXPECT_EQ(again.size(), rows.size()) << size;
  }
}

}  // namespace
}  // namespace toolcatalog
