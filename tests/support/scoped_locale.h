// Switches the character type locale of the test process for as long as it lives.
#pragma once

#include <clocale>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <string>

namespace toolcatalog::testing {

// One of the locales the build makes (zh_CN.GBK, zh_HK.BIG5-HKSCS, zh_CN.UTF-8), or any the
// system has ("C", "C.UTF-8").
class ScopedLocale {
 public:
  explicit ScopedLocale(const std::string& name) : previous_(std::setlocale(LC_CTYPE, nullptr)) {
#ifdef TOOLCATALOG_TEST_LOCALES
    if (setenv("LOCPATH", TOOLCATALOG_TEST_LOCALES, 1) != 0) throw std::bad_alloc();
#endif
    if (std::setlocale(LC_CTYPE, name.c_str()) == nullptr) {
      throw std::runtime_error("the locale " + name + " is missing");
    }
  }
  ~ScopedLocale() {
    // The locale the process had, which it had, so it is there to go back to.
    static_cast<void>(std::setlocale(LC_CTYPE, previous_.c_str()));
  }
  ScopedLocale(const ScopedLocale&) = delete;
  ScopedLocale& operator=(const ScopedLocale&) = delete;

 private:
  std::string previous_;
};

}  // namespace toolcatalog::testing
