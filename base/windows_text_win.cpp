/*
 * Converts text between the ANSI code page and UTF-16, asking Windows first for the length and
 * then to fill a string of that size, and puts system error numbers into words.
 */
#include "base/windows/windows_text.h"

#include <windows.h>

namespace toolcatalog {

std::wstring WideFromAnsi(const std::string& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  // The explicit size, unlike -1, keeps a terminating null out of the count.
  const int length =
      MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
  if (length <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text.data(), size, wide.data(), length) !=
      length) {
    return {};
  }
  return wide;
}

std::string AnsiFromWide(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  BOOL lacking = FALSE;
  const int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, nullptr,
                                         0, nullptr, &lacking);
  // A character the code page lacks does not fail the call: Windows substitutes a default and sets
  // `lacking`, so the length alone proves nothing.
  if (length <= 0 || lacking) return {};
  std::string bytes(static_cast<std::size_t>(length), '\0');
  if (WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), size, bytes.data(), length,
                          nullptr, &lacking) != length ||
      lacking) {
    return {};
  }
  return bytes;
}

std::string SystemErrorText(unsigned long error) {
  char* text = nullptr;
  const DWORD flags =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD length = 0;
  for (const WORD language :
       {MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)}) {
    // Windows allocates the buffer and stores its address in `text`, hence the cast; LocalFree
    // releases it once copied.
    length =
        FormatMessageA(flags, nullptr, error, language, reinterpret_cast<char*>(&text), 0, nullptr);
    if (length > 0) break;
  }
  if (length == 0) return "error " + std::to_string(error);
  std::string message(text, length);
  LocalFree(text);
  // "Access is denied.\r\n" loses its \n, \r and full stop in turn, leaving "Access is denied".
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message;
}

}  // namespace toolcatalog
