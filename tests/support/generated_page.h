// Big catalogue pages for the benchmarks and tests, built the way the site writes its tables.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace toolcatalog::testing {

// A category page of about `bytes` bytes in UTF-8 whose table holds `links` tool links (some of
// them absolute, which the scanner skips), spread evenly.
std::string GeneratePage(std::size_t bytes, std::size_t links);

// The page with the most rows a size allows: a table of `<a href="">x</a>`, one row every 16
// bytes (about 4.2 million in 64 MiB), each an empty target and a one-byte name.
std::string GenerateDensestPage(std::size_t bytes);

// Writes GeneratePage(bytes, links) as `name` into a fresh folder and returns the folder.
std::filesystem::path WriteSite(const std::string& name, std::size_t bytes, std::size_t links);

}  // namespace toolcatalog::testing
