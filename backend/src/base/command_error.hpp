#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The structured error of the project and bundle commands: a kind with a
// stable snake_case code and a Chinese display text.
namespace kerno::base::command_error {

// What the front end receives: {"code": ..., "message": ...}.
struct CommandErrorDto {
  std::string code;
  std::string message;

  bool operator==(const CommandErrorDto&) const = default;
};

class CommandError {
 public:
  // The order is the index into the code table.
  enum class Kind : std::uint8_t {
    empty_project_name,
    project_not_found_by_id,
    project_not_found,
    target_file_exists,
    db_pool,
    db,
    io,
    write_file,
    write_lexicon_bundle,
    read_lexicon_bundle,
    bundle_no_exportable_audio,
    bundle_unsupported_kind,
    bundle_unsupported_version,
    bundle_invalid_audio_name,
    bundle_unsafe_audio_path,
    bundle_unsafe_zip_path,
    bundle_overlapping_entries,
    bundle_repeated_audio,
    bundle_uncompressed_too_large,
    bundle_too_many_segments,
    bundle_missing_entry,
    bundle_entry_too_large,
    bundle_read_entry,
    bundle_zip_entry,
    bundle_open,
    bundle_read,
    bundle_json_parse,
    bundle_create,
    bundle_serialize_manifest,
    bundle_serialize_project,
    bundle_finish,
    bundle_save,
    bundle_create_project_dir,
    bundle_write_audio,
    bundle_read_audio,
    export_project_bundle,
    import_project_bundle,
    export_text_file,
    delete_project,
    project_detail_load,
    export_lexicon_bundle,
    import_lexicon_bundle,
  };
  static constexpr std::size_t kKindCount = 42;

  // One factory per kind; the arguments fill the text's placeholders in order.
  // `err` is a lower layer's own wording (system, SQLite, pool, zip or JSON
  // error); `op` a short Chinese name of the operation; `msg` any message.
  static CommandError empty_project_name();
  static CommandError project_not_found_by_id(std::string_view project_id);
  static CommandError project_not_found();
  static CommandError target_file_exists();
  static CommandError db_pool(std::string_view err);
  static CommandError db(std::string_view err);
  static CommandError io(std::string_view op, std::string_view err);
  static CommandError write_file(std::string_view err);
  static CommandError write_lexicon_bundle(std::string_view err);
  static CommandError read_lexicon_bundle(std::string_view err);
  static CommandError bundle_no_exportable_audio();
  static CommandError bundle_unsupported_kind();
  static CommandError bundle_unsupported_version(std::uint32_t found, std::uint32_t supported);
  static CommandError bundle_invalid_audio_name();
  static CommandError bundle_unsafe_audio_path();
  static CommandError bundle_unsafe_zip_path();
  static CommandError bundle_overlapping_entries(std::string_view first, std::string_view second);
  static CommandError bundle_repeated_audio(std::string_view entry);
  static CommandError bundle_uncompressed_too_large(std::uint64_t limit_bytes);
  static CommandError bundle_too_many_segments(std::size_t limit);
  static CommandError bundle_missing_entry(std::string_view entry, std::string_view err);
  static CommandError bundle_entry_too_large(std::string_view entry, std::uint64_t limit_bytes);
  static CommandError bundle_read_entry(std::string_view entry, std::string_view err);
  static CommandError bundle_zip_entry(std::string_view err);
  static CommandError bundle_open(std::string_view err);
  static CommandError bundle_read(std::string_view err);
  static CommandError bundle_json_parse(std::string_view entry, std::string_view err);
  static CommandError bundle_create(std::string_view err);
  static CommandError bundle_serialize_manifest(std::string_view err);
  static CommandError bundle_serialize_project(std::string_view err);
  static CommandError bundle_finish(std::string_view err);
  static CommandError bundle_save(std::string_view err);
  static CommandError bundle_create_project_dir(std::string_view err);
  static CommandError bundle_write_audio(std::string_view err);
  static CommandError bundle_read_audio(std::string_view err);
  static CommandError export_project_bundle(std::string_view msg);
  static CommandError import_project_bundle(std::string_view msg);
  static CommandError export_text_file(std::string_view msg);
  static CommandError delete_project(std::string_view msg);
  static CommandError project_detail_load(std::string_view msg);
  static CommandError export_lexicon_bundle(std::string_view msg);
  static CommandError import_lexicon_bundle(std::string_view msg);

  Kind kind() const { return kind_; }
  // Placeholder values in text order.
  const std::vector<std::string>& args() const { return args_; }

  std::string_view code() const;
  // The display text: the kind's text with its placeholders filled.
  std::string message() const;
  CommandErrorDto to_dto() const;

 private:
  CommandError(Kind kind, std::vector<std::string> args);

  Kind kind_;
  std::vector<std::string> args_;
};

// Key order "code", "message" holds for both functions (plain nlohmann::json
// sorts keys, which gives the same order). The dispatcher should reject with
// to_json_value(), whose order is explicit.
void to_json(nlohmann::json& j, const CommandErrorDto& dto);
nlohmann::ordered_json to_json_value(const CommandErrorDto& dto);

}  // namespace kerno::base::command_error
