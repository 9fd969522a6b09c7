// Runs a test's body once on each vector path the processor has, so that every path meets the
// same expectations.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "vector_paths.h"

namespace toolcatalog::testing {

template <typename Body>
void ForEachVectorPath(Body body) {
  struct Restore {
    VectorPath path = CurrentVectorPath();
    ~Restore() { SetVectorPath(path); }
  } restore;
  for (const VectorPath path : SupportedVectorPaths()) {
    ASSERT_TRUE(SetVectorPath(path));
    SCOPED_TRACE(std::string("vector path ") + VectorPathName(path));
    body();
  }
}

}  // namespace toolcatalog::testing
