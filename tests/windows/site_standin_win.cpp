// Stands in for toolcatalog-site.exe where the tests need a server that does not start: with
// TOOLCATALOG_STANDIN=silent it says nothing and waits until it is ended; with =fail it says why it
// cannot listen, as the server does, and ends with status 1.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main() {
  const char* mode = std::getenv("TOOLCATALOG_STANDIN");
  if (mode != nullptr && std::strcmp(mode, "fail") == 0) {
    std::fputs("toolcatalog-site: cannot listen on 127.0.0.1: the address is in use\n", stderr);
    return 1;
  }
  Sleep(INFINITE);
  return 0;
}
