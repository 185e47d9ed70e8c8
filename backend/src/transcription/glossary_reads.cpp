/*
 * Narrows the glossary module's hot-word build to the string and its truncation flag. Both
 * functions go through run_view, which takes the build by value so that the string can be moved
 * out; a database error is passed on unchanged.
 */
#include "transcription/glossary_reads.hpp"

namespace kerno::transcription::glossary_reads {

namespace {

HotwordBuild run_view(glossary::hotwords::GlossaryHotwordsBuild build) {
  return HotwordBuild{std::move(build.hotwords), build.preview.truncated};
}

}  // namespace

HotwordBuild join_hotwords_under_cap(const std::vector<std::string>& tokens) {
  return run_view(glossary::hotwords::join_hotwords_under_cap(tokens));
}

std::expected<HotwordBuild, std::string> build_glossary_hotwords(storage::Connection& conn) {
  auto build = glossary::hotwords::build_glossary_hotwords(conn);
  if (!build) return std::unexpected(build.error());
  return run_view(std::move(*build));
}

}  // namespace kerno::transcription::glossary_reads
