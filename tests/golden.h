// Golden transcripts: the expected output of a whole run, kept in
// tests/golden/. Run the tests with NODEHOST_UPDATE_GOLDEN=1 to write them
// anew from what the code prints now, then read the diff before committing.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/temp_dir.h"

namespace testing_support {

inline void expect_golden(const std::string& name, const std::string& actual) {
  const std::filesystem::path file = std::filesystem::path(GOLDEN_DIR) / name;
  if (std::getenv("NODEHOST_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(file, std::ios::binary) << actual;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << "no golden transcript " << file;
  EXPECT_EQ(actual, read_file(file)) << "differs from " << file;
}

}  // namespace testing_support
