#pragma once
// How "welcome_search_content" finds its hits: files are read newest-changed first until
// the limit is filled, either every segment of each file or, when the segment text index
// narrows the query, only the files holding the index's candidates and in them only the
// candidates. Every way gives the same hits in the same order; the hit records and the
// snippet are in `welcome_search_cmd`.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "storage/sqlite.hpp"
#include "storage/welcome_search_cmd.hpp"

namespace kerno::storage::content_search {

using Hits = std::vector<welcome_search_cmd::WelcomeContentSearchHit>;

struct Budget {
  // Segments of the newest files read before the trigrams of a one- or two-character query
  // are listed: a common short query fills the limit there, and listing its trigrams would
  // read their whole occurrence lists.
  std::size_t probe_segments = 2'000;
  // Index candidates listed before the newest files are read: a term with more is common
  // enough for them to hold the limit; when they do not, the rest of the candidates are
  // listed.
  std::size_t candidate_cap = 40'000;
  // A query of one or two characters followed by more distinct pairs of characters than
  // this is common enough for reading the files on.
  std::size_t short_query_terms = 2'000;
};

// The hits of `query` (trimmed, not empty), at most `wanted`, newest-changed file first,
// then by idx, then by file id.
std::expected<Hits, std::string> search(storage::Connection& conn, const std::string& query, std::size_t wanted,
                                        const Budget& budget = {});

}  // namespace kerno::storage::content_search
