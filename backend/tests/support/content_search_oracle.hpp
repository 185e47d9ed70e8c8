#pragma once
// The content search's hits worked out the slow, plain way, for the tests to hold the real
// search against: every file newest-changed first (equal change times in id order, their hits
// by idx), each file's matching segments by idx.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "storage/content_search.hpp"
#include "storage/sqlite.hpp"

namespace kerno::testing {

// The hits of `query` by reading every segment.
std::expected<storage::content_search::Hits, std::string> search_by_scan(storage::Connection& conn,
                                                                         const std::string& query, std::size_t wanted);

// The same, read only among the segments an index query (`match`) names.
std::expected<storage::content_search::Hits, std::string> search_in_candidates(storage::Connection& conn,
                                                                               const std::string& query,
                                                                               const std::string& match,
                                                                               std::size_t wanted);

}  // namespace kerno::testing
