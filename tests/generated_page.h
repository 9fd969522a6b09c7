// Big catalogue pages for the benchmarks and tests, built the way the site writes its tables.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace toolcatalog::testing {

// A category page of about `bytes` bytes in UTF-8 whose table holds `links` tool links (some of
// them absolute, which the scanner skips), spread evenly.
std::string GeneratePage(std::size_t bytes, std::size_t links);

// Writes GeneratePage(bytes, links) as `name` into a fresh folder and returns the folder.
std::filesystem::path WriteSite(const std::string& name, std::size_t bytes, std::size_t links);

}  // namespace toolcatalog::testing
