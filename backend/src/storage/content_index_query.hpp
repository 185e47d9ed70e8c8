#pragma once
// How the content search narrows its candidates through the segment text index: the
// index query whose matches include every segment a literal, ASCII-case-blind substring
// search would find, and a bounded count of those matches.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "storage/sqlite.hpp"

namespace kerno::storage::content_index_query {

struct CandidatePlan {
  enum class Kind {
    Scan,     // the index cannot narrow this query: read the texts
    None,     // no stored text can contain the query
    Match,    // the candidates are the index's matches of `match`
  };
  Kind kind = Kind::Scan;
  std::string match;
};

// Queries of three characters or more become one phrase; queries of one or two characters
// become the trigrams that begin with them, when there are at most `max_terms`. Text that
// is not valid UTF-8 and short queries holding a cased letter outside ASCII are left to
// the scan.
std::expected<CandidatePlan, std::string> plan_candidates(storage::Connection& conn, std::string_view query,
                                                          std::size_t max_terms);

}  // namespace kerno::storage::content_index_query
