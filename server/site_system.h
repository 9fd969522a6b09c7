// The files and clocks of the site, in each system's own calls (site_system_posix.cpp,
// site_system_win.cpp).
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace toolcatalog {

// The whole file, or std::runtime_error naming it: a file the server cannot read must not be
// served as an empty one.
std::string ReadWholeFile(const std::filesystem::path& path);

// The file's modification time, whole seconds; std::runtime_error naming it when it has none.
std::time_t ModifiedTime(const std::filesystem::path& path);

// Nothing when `dir` is a folder; std::runtime_error saying why not otherwise.
void CheckFolder(const std::filesystem::path& dir);

// The time of a broken-down UTC time (fields out of range are carried, as timegm does).
std::time_t UtcTime(std::tm& broken);

// The broken-down UTC time of `time`.
std::tm UtcFields(std::time_t time);

// "cannot read PATH: REASON", thrown.
[[noreturn]] void CannotRead(const std::filesystem::path& path, int error);

}  // namespace toolcatalog
