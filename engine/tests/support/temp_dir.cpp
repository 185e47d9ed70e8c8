/*
 * Creates a uniquely named folder with mkdtemp and deletes it on destruction, where a failed
 * removal is ignored.
 */
#include "temp_dir.hpp"

#include <stdlib.h>

namespace kerno::engine::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  auto pattern = (fs::temp_directory_path() / "kerno-engine-test-XXXXXX").string();
  path_ = ::mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace kerno::engine::testing
