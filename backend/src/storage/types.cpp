/*
 * Converts records to JSON and decodes segments from it. Writing is plain assignment key by key,
 * with nested lists going through the to_json of their elements. Reading is driven by a table that
 * ties each key to a typed reader: from_json rejects non-objects and repeated keys, decodes values
 * in the object's order, then looks for required keys that never came. The first problem found
 * ends the decoding, and no partly filled segment is returned.
 */
#include "storage/types.hpp"

#include <cmath>
#include <type_traits>

#include "utils/arg_decode.hpp"
#include "utils/json_wire_parse.hpp"

namespace kerno::storage::types {

namespace {

// JSON has no NaN or infinity, so those are written as null, just like a missing value. Plain
// doubles such as start_sec pass through here too.
Json number_or_null(std::optional<double> d) {
  if (!d || !std::isfinite(*d)) return nullptr;
  return *d;
}

// The choice is made at compile time from the member's type: idx, an int32, takes the integer
// decoder, and the other members take decode_value.
template <class M>
std::expected<M, std::string> decode_field(const Json& v) {
  if constexpr (std::is_same_v<M, std::int32_t>) return utils::arg_decode::decode_integer<std::int32_t>(v, "i32");
  else return utils::arg_decode::decode_value<M>(v);
}

// Each member pointer makes its own function, all with one signature, so the table can hold plain
// function pointers. The member is written only after a successful decode.
template <auto Member>
std::expected<void, std::string> read_member(SegmentDto& s, const Json& v) {
  using M = std::remove_cvref_t<decltype(s.*Member)>;
  auto decoded = decode_field<M>(v);
  if (!decoded) return std::unexpected(decoded.error());
  s.*Member = std::move(*decoded);
  return {};
}

struct SegmentField {
  const char* key;
  std::expected<void, std::string> (*read)(SegmentDto&, const Json&);
  // When false, an absent key leaves the member at its SegmentDto default, for example
  // "auto_transcribe" for text_stage.
  bool required;
};

// Declaration order: missing required fields are reported in this order.
constexpr SegmentField kSegmentFields[] = {
    {"uid", read_member<&SegmentDto::uid>, false},
    {"idx", read_member<&SegmentDto::idx>, true},
    {"start_sec", read_member<&SegmentDto::start_sec>, true},
    {"end_sec", read_member<&SegmentDto::end_sec>, true},
    {"text", read_member<&SegmentDto::text>, true},
    {"confidence", read_member<&SegmentDto::confidence>, false},
    {"low_confidence", read_member<&SegmentDto::low_confidence>, false},
    {"detail", read_member<&SegmentDto::detail>, false},
    {"kind", read_member<&SegmentDto::kind>, false},
    {"text_stage", read_member<&SegmentDto::text_stage>, false},
    {"finalize_via", read_member<&SegmentDto::finalize_via>, false},
    {"annotation", read_member<&SegmentDto::annotation>, false},
    {"frozen", read_member<&SegmentDto::frozen>, false},
};
constexpr std::size_t kSegmentFieldCount = std::size(kSegmentFields);

}  // namespace

std::string default_segment_text_stage() { return kDefaultTextStage; }

std::expected<SegmentDto, std::string> SegmentDto::from_json(const Json& j) {
  if (!j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, "struct SegmentDto"));
  // Checked before values are decoded, so a repeated key is reported even when a value is bad as
  // well.
  if (auto key = utils::json_wire_parse::repeated_key(j)) return std::unexpected("duplicate field `" + *key + "`");
  SegmentDto s;
  bool seen[kSegmentFieldCount] = {};
  for (auto it = j.begin(); it != j.end(); ++it) {
    // A key that matches no table entry runs through this loop without effect and is ignored.
    for (std::size_t i = 0; i < kSegmentFieldCount; ++i) {
      if (it.key() != kSegmentFields[i].key) continue;
      if (auto r = kSegmentFields[i].read(s, it.value()); !r) return std::unexpected(r.error());
      seen[i] = true;
      break;
    }
  }
  // With {"idx": 0, "text": "a"} only those two are marked as seen; table order then makes
  // start_sec, not end_sec, the field reported.
  for (std::size_t i = 0; i < kSegmentFieldCount; ++i) {
    if (kSegmentFields[i].required && !seen[i])
      return std::unexpected(std::string("missing field `") + kSegmentFields[i].key + "`");
  }
  return s;
}

// The target is replaced by an empty object first, so nothing it held before remains.
void to_json(Json& j, const ProjectSummary& v) {
  j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["file_count"] = v.file_count;
  j["updated_at_ms"] = v.updated_at_ms;
}

void to_json(Json& j, const FileSummary& v) {
  j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  j["file_type"] = v.file_type;
  j["updated_at_ms"] = v.updated_at_ms;
  j["duration_sec"] = number_or_null(v.duration_sec);
  j["segment_count"] = v.segment_count;
  j["draft_count"] = v.draft_count;
  j["first_proof_count"] = v.first_proof_count;
  j["finalized_count"] = v.finalized_count;
  j["import_source_size"] = or_null(v.import_source_size);
  j["media_missing"] = v.media_missing;
}

void to_json(Json& j, const ProjectDetail& v) {
  j = Json::object();
  j["id"] = v.id;
  j["name"] = v.name;
  // Each element is written by the FileSummary overload above.
  j["files"] = v.files;
  j["created_at_ms"] = v.created_at_ms;
  j["updated_at_ms"] = v.updated_at_ms;
  // These optional keys are left out when they have no value, while fields written through or_null
  // keep their key.
  put_if_present(j, "narrator", v.narrator);
  put_if_present(j, "recorded_at", v.recorded_at);
  put_if_present(j, "location", v.location);
  put_if_present(j, "subject", v.subject);
  put_if_present(j, "transcriber", v.transcriber);
}

// Writes the same thirteen keys that kSegmentFields reads. A member added here also needs a table
// entry, or from_json will ignore it.
void to_json(Json& j, const SegmentDto& v) {
  j = Json::object();
  j["uid"] = or_null(v.uid);
  j["idx"] = v.idx;
  j["start_sec"] = number_or_null(v.start_sec);
  j["end_sec"] = number_or_null(v.end_sec);
  j["text"] = v.text;
  j["confidence"] = number_or_null(v.confidence);
  j["low_confidence"] = v.low_confidence;
  j["detail"] = or_null(v.detail);
  j["kind"] = or_null(v.kind);
  j["text_stage"] = v.text_stage;
  put_if_present(j, "finalize_via", v.finalize_via);
  put_if_present(j, "annotation", v.annotation);
  j["frozen"] = v.frozen;
}

void to_json(Json& j, const FileDetail& v) {
  j = Json::object();
  j["id"] = v.id;
  j["project_id"] = v.project_id;
  j["name"] = v.name;
  j["file_type"] = v.file_type;
  j["audio_path"] = or_null(v.audio_path);
  j["duration_sec"] = number_or_null(v.duration_sec);
  j["segments"] = v.segments;
  j["created_at_ms"] = v.created_at_ms;
  j["updated_at_ms"] = v.updated_at_ms;
}

void to_json(Json& j, const EditLogEntryDto& v) {
  j = Json::object();
  j["id"] = v.id;
  j["project_id"] = v.project_id;
  j["at_ms"] = v.at_ms;
  j["kind"] = v.kind;
  j["detail"] = v.detail;
  j["has_snapshot"] = v.has_snapshot;
}

}  // namespace kerno::storage::types
