#pragma once
// The welcome page's library search: files by their name or their project's name and
// metadata, and segments by their text, both as literal substring matches.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/db_state.hpp"
#include "storage/sqlite.hpp"
#include "utils/json.hpp"

namespace kerno::storage::welcome_search_cmd {

inline constexpr std::uint32_t kDefaultFileHits = 30;
inline constexpr std::uint32_t kDefaultContentHits = 40;
inline constexpr std::size_t kSnippetContextChars = 24;

struct WelcomeFileSearchHit {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t updated_at_ms = 0;
  std::string matched_field;
};

struct WelcomeContentSearchHit {
  std::string project_id;
  std::string project_name;
  std::string file_id;
  std::string file_name;
  std::int64_t segment_idx = 0;
  double start_sec = 0;
  double end_sec = 0;
  std::string snippet;
  std::size_t char_start = 0;
  std::size_t char_end = 0;
};

void to_json(Json& j, const WelcomeFileSearchHit& v);
void to_json(Json& j, const WelcomeContentSearchHit& v);

// `expression` LIKE `parameter` with the backslash as escape, ASCII case ignored.
std::string like_condition(std::string_view expression, std::string_view parameter);

// "%…%" around the text with "\", "%" and "_" escaped by a backslash.
std::string like_pattern(std::string_view text);

struct Snippet {
  std::string text;
  std::size_t char_start = 0;
  std::size_t char_end = 0;
};

// Up to 24 characters on each side of the first case-insensitive occurrence of `query`,
// with "…" where the text was cut; the first 48 characters when none is found.
Snippet content_snippet(std::string_view text, std::string_view query);

// "welcome_search_files": 30 hits unless `limit` says otherwise, newest-changed first.
std::expected<std::vector<WelcomeFileSearchHit>, std::string> welcome_search_files(const DbState& state,
                                                                                   const std::string& query,
                                                                                   std::optional<std::uint32_t> limit);

// "welcome_search_content": one hit per matching segment, 40 unless `limit` says otherwise,
// found as `content_search` reads the library.
std::expected<std::vector<WelcomeContentSearchHit>, std::string> welcome_search_content(
    const DbState& state, const std::string& query, std::optional<std::uint32_t> limit);

}  // namespace kerno::storage::welcome_search_cmd
