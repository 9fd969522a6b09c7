// The main of the test programs without a window: libcurl is set up first, as in the programs.
#include <gtest/gtest.h>

#include "fetch/page_fetcher.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const toolcatalog::CurlProcess curl;
  return RUN_ALL_TESTS();
}
