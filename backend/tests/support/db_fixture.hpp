#pragma once
// A database under a temporary data root, opened the way start-up opens it.
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "storage/db_state.hpp"
#include "storage/pool.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

class DbFixture {
 public:
  DbFixture();

  const DbState& state() const { return state_; }
  const std::filesystem::path& root() const { return state_.app_data_root; }
  storage::PooledConnection conn();

  // Runs one statement; throws with SQLite's message on failure.
  template <class... A>
  void sql(std::string_view statement, const A&... args) {
    auto c = conn();
    auto r = c->execute(statement, args...);
    if (!r) throw std::runtime_error(r.error().message + " in: " + std::string(statement));
  }

  void add_project(const std::string& id, const std::string& name, std::int64_t updated_at_ms = 1);
  void add_file(const std::string& id, const std::string& project_id, const std::string& name,
                const std::string& file_type, const std::optional<std::string>& audio_path,
                std::int64_t created_at_ms = 1);

 private:
  TempDir dir_;
  DbState state_;
};

// Runs `sql` on a plain connection to `db_path`; throws on failure.
void exec_on(const std::filesystem::path& db_path, std::string_view sql);

// The first column of the first row of `sql`, as text ("" for none or NULL).
std::string query_text(const std::filesystem::path& db_path, std::string_view sql);

}  // namespace kerno::testing
