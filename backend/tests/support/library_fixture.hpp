#pragma once
// A data root with projects, files, segments and media made directly in storage.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/db_fixture.hpp"
#include "support/test_support.hpp"
#include "support/wav_fixture.hpp"
#include "utils/uuid.hpp"

namespace kerno::testing {

class Library : public DbFixture {
 public:
  std::string project(const std::string& name, std::int64_t updated_at_ms = 1) {
    std::string id = utils::uuid::new_v4();
    add_project(id, name, updated_at_ms);
    return id;
  }

  // A file; with `ext` it also gets a one-second medium at projects/<project>/<file>.<ext>.
  std::string file(const std::string& project_id, const std::string& name, const std::optional<std::string>& ext = {},
                   const std::string& type = "paired") {
    std::string id = utils::uuid::new_v4();
    std::optional<std::string> stored;
    if (ext) {
      stored = "projects/" + project_id + "/" + id + "." + *ext;
      write_silent_wav(root() / *stored);
    }
    add_file(id, project_id, name, ext ? type : "text", stored);
    return id;
  }

  // Segments idx 0.. with times i..i+1 and the given texts.
  void segments(const std::string& file_id, const std::vector<std::string>& texts) {
    for (std::size_t i = 0; i < texts.size(); ++i)
      sql("INSERT INTO segments (file_id, uid, idx, start_sec, end_sec, text) VALUES (?1, ?2, ?3, ?4, ?5, ?6)", file_id,
          utils::uuid::new_v4(), static_cast<std::int64_t>(i), double(i), double(i + 1), texts[i]);
  }

  std::string one(const std::string& query) { return query_text(state().db_path, query); }
  std::string audio_path(const std::string& file_id) {
    return one("SELECT audio_path FROM files WHERE id = '" + file_id + "'");
  }
  std::filesystem::path project_dir(const std::string& project_id) { return root() / "projects" / project_id; }
};

}  // namespace kerno::testing
