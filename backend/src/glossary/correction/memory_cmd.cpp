/*
 * Carries out the correction memory commands: each opens a connection through with_conn, does its
 * work there with store, learn, hints or its own SQL, and hands back the result or an error text.
 * The save payload is the one input decoded from JSON here. A manual save uses the same upsert as
 * the learners, so it too counts a hit and may bring the right form into the glossary.
 */
#include "glossary/correction/memory_cmd.hpp"

#include <fmt/format.h>

#include <array>

#include "glossary/correction/hints.hpp"
#include "glossary/correction/learn.hpp"
#include "glossary/correction/store.hpp"
#include "storage/queries.hpp"
#include "utils/arg_decode.hpp"
#include "utils/json_wire_parse.hpp"
#include "utils/text.hpp"

namespace kerno::glossary::correction::memory_cmd {

namespace {

using utils::text::trim;
namespace learn = correction::learn;

// The order matters: it is the order of the array form, the first three are required, and
// from_json picks the values by index.
constexpr std::array<const char*, 5> kSaveFields = {"wrong", "right", "acceptedAsRule", "replaceWrong",
                                                    "replaceRight"};

// Runs `read` on one pooled connection.
template <class Read>
auto with_conn(const DbState& state, Read read) -> decltype(read(std::declval<storage::Connection&>())) {
  // The local `conn` holds the connection only until `read` returns, so the result must own its
  // data. `read` has to return a std::expected that can carry the text of a failed open.
  auto conn = storage::queries::open_db(state);
  if (!conn) return std::unexpected(conn.error());
  return read(**conn);
}

}  // namespace

std::expected<CorrectionMemorySavePayload, std::string> CorrectionMemorySavePayload::from_json(const Json& j) {
  // Both wire forms are reduced to pointers into `j`, in kSaveFields order. Null marks an absent
  // key, which the array form cannot have, since its length must be 5.
  std::array<const Json*, 5> field{};
  if (j.is_array()) {
    if (j.size() != field.size())
      return std::unexpected(
          fmt::format("invalid length {}, expected struct CorrectionMemorySavePayload with 5 elements", j.size()));
    for (std::size_t i = 0; i < field.size(); ++i) field[i] = &j[i];
  } else if (j.is_object()) {
    // Checked before the lookup, because find yields a single value per key and would not reveal
    // the repetition.
    if (auto repeated = utils::json_wire_parse::repeated_key(j))
      return std::unexpected(fmt::format("duplicate field `{}`", *repeated));
    for (std::size_t i = 0; i < field.size(); ++i)
      if (auto it = j.find(kSaveFields[i]); it != j.end()) field[i] = &*it;
  } else {
    return std::unexpected(utils::arg_decode::invalid_type(j, "struct CorrectionMemorySavePayload"));
  }
  // Missing fields are reported before wrong types, in field order: {"wrong": 1} fails with
  // "missing field `right`", not with a complaint about the number.
  for (std::size_t i = 0; i < 3; ++i)
    if (!field[i]) return std::unexpected(fmt::format("missing field `{}`", kSaveFields[i]));
  auto wrong = utils::arg_decode::decode_value<std::string>(*field[0]);
  if (!wrong) return std::unexpected(wrong.error());
  auto right = utils::arg_decode::decode_value<std::string>(*field[1]);
  if (!right) return std::unexpected(right.error());
  auto accepted = utils::arg_decode::decode_value<bool>(*field[2]);
  if (!accepted) return std::unexpected(accepted.error());
  CorrectionMemorySavePayload out{std::move(*wrong), std::move(*right), *accepted, std::nullopt, std::nullopt};
  // Absent optional fields keep their nullopt. The pairs tie each index in kSaveFields to its
  // member, so both have to change together.
  for (auto [index, target] : {std::pair{3, &out.replace_wrong}, std::pair{4, &out.replace_right}}) {
    if (!field[index]) continue;
    auto value = utils::arg_decode::decode_value<std::optional<std::string>>(*field[index]);
    if (!value) return std::unexpected(value.error());
    *target = std::move(*value);
  }
  return out;
}

std::expected<std::vector<CorrectionMemoryEntryRow>, std::string> correction_memory_list(const DbState& state) {
  return with_conn(state, store::list_correction_memory_entries);
}

std::expected<void, std::string> correction_memory_save(const DbState& state,
                                                        const CorrectionMemorySavePayload& payload) {
  // Checked before a connection is opened, so an invalid pair does not touch the database.
  const std::string wrong = trim(payload.wrong), right = trim(payload.right);
  if (wrong.empty() || right.empty() || wrong == right) return std::unexpected(std::string(kSaveInvalidPair));
  return with_conn(state, [&](storage::Connection& conn) -> std::expected<void, std::string> {
    // One time stamp serves both writes of the save.
    const std::int64_t now = storage::queries::now_ms();
    // A save is an edit only when both old forms are given and at least one differs from the new
    // pair. Replacing "ab" -> "ac" by "ab" -> "ad" deletes the old row; saving "ab" -> "ac" over
    // itself deletes nothing and adds a hit.
    const std::string old_wrong = trim(payload.replace_wrong.value_or(""));
    const std::string old_right = trim(payload.replace_right.value_or(""));
    // An edit: the old pair goes, without handing on its hits or acceptance.
    if (!old_wrong.empty() && !old_right.empty() && (old_wrong != wrong || old_right != right))
      (void)conn.execute("DELETE FROM correction_memory WHERE before_text = ?1 AND after_text = ?2", old_wrong,
                         old_right);
    // Counting comes before acceptance: a new pair saved as a rule ends with 1 hit. The other way
    // round, acceptance would create the row with 1 and the upsert would raise it to 2.
    if (auto r = learn::upsert_correction_memory(conn, wrong, right, now); !r) return r;
    // False does not withdraw an acceptance; the upsert leaves an existing flag as it is.
    if (payload.accepted_as_rule) return learn::accept_correction_rule(conn, wrong, right, now);
    return {};
  });
}

std::expected<void, std::string> correction_memory_delete(const DbState& state, const std::string& wrong,
                                                          const std::string& right) {
  const std::string w = trim(wrong), r = trim(right);
  if (w.empty() || r.empty()) return std::unexpected(std::string(kDeleteNoPair));
  return with_conn(state, [&](storage::Connection& conn) -> std::expected<void, std::string> {
    // Matches the trimmed forms exactly and needs both, so other corrections of the same wrong
    // form remain.
    auto deleted = conn.execute("DELETE FROM correction_memory WHERE before_text = ?1 AND after_text = ?2", w, r);
    if (!deleted) return std::unexpected(deleted.error().message);
    // Deleting no row is not a database error, so it gets a message of its own.
    if (*deleted == 0) return std::unexpected(std::string(kDeleteNotFound));
    return {};
  });
}

std::expected<void, std::string> correction_accept_rule(const DbState& state, const std::string& before_text,
                                                        const std::string& after_text) {
  // The forms go on untrimmed, because accept_correction_rule trims them and refuses an unusable
  // pair itself.
  return with_conn(state, [&](storage::Connection& conn) {
    return learn::accept_correction_rule(conn, before_text, after_text, storage::queries::now_ms());
  });
}

std::expected<std::vector<CorrectionRuleRow>, std::string> correction_stable_rules_list(const DbState& state) {
  return with_conn(state, store::list_stable_correction_rules);
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_learn_prompts(
    const DbState& state) {
  return with_conn(state, hints::list_glossary_learn_prompts);
}

std::expected<std::vector<GlossaryLearnPromptRow>, std::string> correction_glossary_mine_candidates(
    const DbState& state) {
  // Wider than the learn prompts: accepted pairs count here even with fewer hits than the
  // threshold.
  return with_conn(state, hints::list_glossary_mine_candidates);
}

}  // namespace kerno::glossary::correction::memory_cmd
