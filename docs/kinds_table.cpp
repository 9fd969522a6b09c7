// kinds_table: prints the kinds of tool, one a line: index, a tab, label, a tab, page. The manual
// page of toolcatalog-cli and its bash completion are filled from it at build time.
#include <cstdio>

#include "catalog/catalog.h"

int main() {
  for (const toolcatalog::CategoryEntry& kind : toolcatalog::kCategories) {
    std::printf("%d\t%.*s\t%.*s\n", kind.index, static_cast<int>(kind.label.size()),
                kind.label.data(), static_cast<int>(kind.page.size()), kind.page.data());
  }
  return std::ferror(stdout) ? 1 : 0;
}
