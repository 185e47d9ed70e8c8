/*
 * Finds a name that no row of the files table holds. unique_file_name trims the wanted name and
 * asks the database through row_exists; only when the name is taken does split_file_stem_ext part
 * it, so that a counter can go between stem and extension. The answer holds for the moment of the
 * query, since nothing here reserves the name.
 */
#include "storage/file_name_unique.hpp"

#include <fmt/format.h>

#include "utils/text.hpp"

namespace kerno::storage::file_name_unique {

namespace {

bool is_valid_utf8(std::string_view s) { return utils::text::to_valid_utf8(s) == s; }

// The last path component the way the file system reads it: trailing "/" and "/."
// are not components of their own.
std::string_view last_component(std::string_view name) {
  for (;;) {
    if (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    else if (name.size() > 2 && name.ends_with("/.")) name.remove_suffix(2);
    else break;
  }
  auto slash = name.rfind('/');
  std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return last == "." || last == ".." || last == "/" ? std::string_view() : last;
}

}  // namespace

// Only the last dot counts: "a.tar.gz" gives "a.tar" and ".gz", and "a." gives "a" and ".". A
// leading dot starts no extension, so ".mp3" comes back whole with an empty second part.
std::pair<std::string, std::string> split_file_stem_ext(std::string_view name) {
  std::string_view file = last_component(name);
  auto dot = file.rfind('.');
  bool has_ext = !file.empty() && dot != std::string_view::npos && dot > 0;
  if (has_ext) {
    std::string_view stem = file.substr(0, dot);
    std::string_view ext = file.substr(dot + 1);
    if (is_valid_utf8(ext) && name.size() > ext.size() + 1 && !name.starts_with('.')) {
      std::string stem_text = is_valid_utf8(stem) ? std::string(stem) : std::string(name);
      return {stem_text, "." + std::string(ext)};
    }
  }
  return {std::string(name), std::string()};
}

std::expected<bool, std::string> row_exists(storage::Connection& conn, std::string_view sql,
                                            const std::vector<storage::Value>& params) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return std::unexpected(stmt.error().message);
  // SQLite numbers its parameters from 1, so params[0] goes to ?1.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (auto b = stmt->bind(static_cast<int>(i + 1), params[i]); !b) return std::unexpected(b.error().message);
  }
  auto row = stmt->step();
  if (!row) return std::unexpected(row.error().message);
  return *row;
}

std::expected<std::string, std::string> unique_file_name(storage::Connection& conn, std::string_view wanted,
                                                         std::optional<std::string_view> exclude_file_id) {
  std::string name = utils::text::trim(wanted);
  if (name.empty()) return std::unexpected(std::string(kEmptyName));
  auto taken = [&](const std::string& candidate) {
    if (exclude_file_id)
      return row_exists(conn, "SELECT 1 FROM files WHERE name = ?1 AND id != ?2",
                        {candidate, std::string(*exclude_file_id)});
    return row_exists(conn, "SELECT 1 FROM files WHERE name = ?1", {candidate});
  };
  auto first = taken(name);
  if (!first) return std::unexpected(first.error());
  if (!*first) return name;
  auto [stem, ext] = split_file_stem_ext(name);
  // The unnumbered name counts as the first, so a taken "talk.mp3" is tried as "talk (2).mp3",
  // then "talk (3).mp3". Each try is one query, and the upper bound ends the search with
  // kNoFreeName.
  for (int n = 2; n <= 9999; ++n) {
    std::string candidate = fmt::format("{} ({}){}", stem, n, ext);
    auto t = taken(candidate);
    if (!t) return std::unexpected(t.error());
    if (!*t) return candidate;
  }
  return std::unexpected(std::string(kNoFreeName));
}

}  // namespace kerno::storage::file_name_unique
