/*
 * Looks up a category's page name by position in the table.
 */
#include "catalog/catalog.h"

namespace toolcatalog {

void PageForCategory(std::uint32_t index, std::string& page) {
  if (index >= kCategories.size()) return;
  page.assign(kCategories[index].page);
}

}  // namespace toolcatalog
