/*
 * Turns a failed command into a stable code and a Chinese sentence for display. A factory stores
 * the kind and its values as strings; the sentence is put together on demand, from the table row
 * that the kind selects. The DTO then carries code and sentence into JSON through one of two
 * functions. Enum, table and factories have to agree: a row sits at its kind's index, and a
 * factory passes as many values as the row has placeholders, in the same order.
 */
#include "base/command_error.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

namespace kerno::base::command_error {
namespace {

// Both views point at string literals, so a row owns nothing and its contents last as long as the
// program.
struct KindText {
  std::string_view code;
  std::string_view text;  // "{}" marks a placeholder
};

// Indexed by CommandError::Kind.
constexpr std::array<KindText, CommandError::kKindCount> kKindTexts = {{
    {"empty_project_name", "项目名称不能为空。"},
    {"project_not_found_by_id", "项目不存在：{}"},
    {"project_not_found", "项目不存在或已被删除。"},
    {"target_file_exists", "目标文件已存在，请另选文件名或先删除该文件。"},
    {"db_pool", "数据库连接不可用: {}"},
    {"db", "数据库错误: {}"},
    {"io", "{}失败: {}"},
    {"write_file", "写入文件失败: {}"},
    {"write_lexicon_bundle", "写入词表包失败: {}"},
    {"read_lexicon_bundle", "读取词表包失败: {}"},
    {"bundle_no_exportable_audio", "该文件没有可导出的音频，或文件不属于当前项目。"},
    {"bundle_unsupported_kind", "无法导入：不是受支持的 Kerno 项目包。"},
    {"bundle_unsupported_version", "无法导入：项目包版本 {} 与当前支持版本 {} 不匹配。"},
    {"bundle_invalid_audio_name", "无法导入：项目包内音频文件名无效。"},
    {"bundle_unsafe_audio_path", "无法导入：项目包内音频路径不安全。"},
    {"bundle_unsafe_zip_path", "无法导入：项目包路径不安全。"},
    {"bundle_overlapping_entries", "无法导入：项目包内 {} 与 {} 的数据相互重叠。"},
    {"bundle_repeated_audio", "无法导入：项目包内同一音频被列出两次：{}"},
    {"bundle_uncompressed_too_large", "无法导入：项目包解压体积过大（>{} 字节）。"},
    {"bundle_too_many_segments", "无法导入：语段数量超过上限（>{}）。"},
    {"bundle_missing_entry", "项目包缺少 {}: {}"},
    {"bundle_entry_too_large", "项目包文件 {} 过大（>{} 字节）。"},
    {"bundle_read_entry", "读取项目包文件失败 {}: {}"},
    {"bundle_zip_entry", "读取项目包条目失败: {}"},
    {"bundle_open", "打开项目包失败: {}"},
    {"bundle_read", "读取项目包失败: {}"},
    {"bundle_json_parse", "解析项目包文件失败 {}: {}"},
    {"bundle_create", "创建项目包失败: {}"},
    {"bundle_serialize_manifest", "序列化 manifest 失败: {}"},
    {"bundle_serialize_project", "序列化项目数据失败: {}"},
    {"bundle_finish", "完成项目包失败: {}"},
    {"bundle_save", "保存项目包失败: {}"},
    {"bundle_create_project_dir", "创建项目目录失败: {}"},
    {"bundle_write_audio", "写入项目音频失败: {}"},
    {"bundle_read_audio", "读取项目音频失败: {}"},
    {"export_project_bundle", "导出项目包失败: {}"},
    {"import_project_bundle", "导入项目包失败: {}"},
    {"export_text_file", "导出文本失败: {}"},
    {"delete_project", "删除项目失败: {}"},
    {"project_detail_load", "加载项目详情失败: {}"},
    {"export_lexicon_bundle", "导出词表包失败: {}"},
    {"import_lexicon_bundle", "导入词表包失败: {}"},
}};

// Ties kKindCount, and with it the table size, to the last enumerator. A kind appended to the enum
// has to be named here instead, with the count raised and a row added at the end. The array
// accepts fewer rows than its size and leaves the rest with empty code and text, so row count and
// order are kept by hand.
static_assert(static_cast<std::size_t>(CommandError::Kind::import_lexicon_bundle) + 1 ==
              CommandError::kKindCount);

// The enumerator's number is used directly as the index, without a range check, so a kind must be
// one of the declared enumerators.
const KindText& kind_text(CommandError::Kind kind) {
  return kKindTexts[static_cast<std::size_t>(kind)];
}

// Converts the values to text in argument order, so 1024 becomes "1024". String views are copied,
// which lets the error outlive the caller's buffers.
template <typename... Values>
std::vector<std::string> placeholder_values(const Values&... values) {
  return {fmt::to_string(values)...};
}

}  // namespace

// Private and not explicit: the factories rely on that to build their result from a plain braced
// pair of kind and values.
CommandError::CommandError(Kind kind, std::vector<std::string> args)
    : kind_(kind), args_(std::move(args)) {}

// The empty braces give an empty value list, which fits a text without placeholders; message()
// then returns that text unchanged.
CommandError CommandError::empty_project_name() { return {Kind::empty_project_name, {}}; }
CommandError CommandError::project_not_found_by_id(std::string_view project_id) {
  return {Kind::project_not_found_by_id, placeholder_values(project_id)};
}
CommandError CommandError::project_not_found() { return {Kind::project_not_found, {}}; }
CommandError CommandError::target_file_exists() { return {Kind::target_file_exists, {}}; }
CommandError CommandError::db_pool(std::string_view err) {
  return {Kind::db_pool, placeholder_values(err)};
}
CommandError CommandError::db(std::string_view err) { return {Kind::db, placeholder_values(err)}; }
// The operation comes first because its placeholder opens the sentence: "读取" and "timeout" give
// "读取失败: timeout". Both parameters have the same type, so the compiler does not notice swapped
// arguments.
CommandError CommandError::io(std::string_view op, std::string_view err) {
  return {Kind::io, placeholder_values(op, err)};
}
CommandError CommandError::write_file(std::string_view err) {
  return {Kind::write_file, placeholder_values(err)};
}
CommandError CommandError::write_lexicon_bundle(std::string_view err) {
  return {Kind::write_lexicon_bundle, placeholder_values(err)};
}
CommandError CommandError::read_lexicon_bundle(std::string_view err) {
  return {Kind::read_lexicon_bundle, placeholder_values(err)};
}
CommandError CommandError::bundle_no_exportable_audio() {
  return {Kind::bundle_no_exportable_audio, {}};
}
CommandError CommandError::bundle_unsupported_kind() { return {Kind::bundle_unsupported_kind, {}}; }
// The bundle's own version goes first, then the supported one: found 3 and supported 2 read "项目包版本
// 3 与当前支持版本 2 不匹配".
CommandError CommandError::bundle_unsupported_version(std::uint32_t found, std::uint32_t supported) {
  return {Kind::bundle_unsupported_version, placeholder_values(found, supported)};
}
CommandError CommandError::bundle_invalid_audio_name() {
  return {Kind::bundle_invalid_audio_name, {}};
}
CommandError CommandError::bundle_unsafe_audio_path() { return {Kind::bundle_unsafe_audio_path, {}}; }
CommandError CommandError::bundle_unsafe_zip_path() { return {Kind::bundle_unsafe_zip_path, {}}; }
CommandError CommandError::bundle_overlapping_entries(std::string_view first, std::string_view second) {
  return {Kind::bundle_overlapping_entries, placeholder_values(first, second)};
}
CommandError CommandError::bundle_repeated_audio(std::string_view entry) {
  return {Kind::bundle_repeated_audio, placeholder_values(entry)};
}
// Takes the limit, not the size that was met, since the text prints the number after a ">" sign.
CommandError CommandError::bundle_uncompressed_too_large(std::uint64_t limit_bytes) {
  return {Kind::bundle_uncompressed_too_large, placeholder_values(limit_bytes)};
}
CommandError CommandError::bundle_too_many_segments(std::size_t limit) {
  return {Kind::bundle_too_many_segments, placeholder_values(limit)};
}
CommandError CommandError::bundle_missing_entry(std::string_view entry, std::string_view err) {
  return {Kind::bundle_missing_entry, placeholder_values(entry, err)};
}
CommandError CommandError::bundle_entry_too_large(std::string_view entry,
                                                  std::uint64_t limit_bytes) {
  return {Kind::bundle_entry_too_large, placeholder_values(entry, limit_bytes)};
}
CommandError CommandError::bundle_read_entry(std::string_view entry, std::string_view err) {
  return {Kind::bundle_read_entry, placeholder_values(entry, err)};
}
CommandError CommandError::bundle_zip_entry(std::string_view err) {
  return {Kind::bundle_zip_entry, placeholder_values(err)};
}
CommandError CommandError::bundle_open(std::string_view err) {
  return {Kind::bundle_open, placeholder_values(err)};
}
CommandError CommandError::bundle_read(std::string_view err) {
  return {Kind::bundle_read, placeholder_values(err)};
}
// The entry name precedes the parser's wording, as in the other texts that name an entry and a
// cause.
CommandError CommandError::bundle_json_parse(std::string_view entry, std::string_view err) {
  return {Kind::bundle_json_parse, placeholder_values(entry, err)};
}
CommandError CommandError::bundle_create(std::string_view err) {
  return {Kind::bundle_create, placeholder_values(err)};
}
CommandError CommandError::bundle_serialize_manifest(std::string_view err) {
  return {Kind::bundle_serialize_manifest, placeholder_values(err)};
}
CommandError CommandError::bundle_serialize_project(std::string_view err) {
  return {Kind::bundle_serialize_project, placeholder_values(err)};
}
CommandError CommandError::bundle_finish(std::string_view err) {
  return {Kind::bundle_finish, placeholder_values(err)};
}
CommandError CommandError::bundle_save(std::string_view err) {
  return {Kind::bundle_save, placeholder_values(err)};
}
CommandError CommandError::bundle_create_project_dir(std::string_view err) {
  return {Kind::bundle_create_project_dir, placeholder_values(err)};
}
CommandError CommandError::bundle_write_audio(std::string_view err) {
  return {Kind::bundle_write_audio, placeholder_values(err)};
}
CommandError CommandError::bundle_read_audio(std::string_view err) {
  return {Kind::bundle_read_audio, placeholder_values(err)};
}
CommandError CommandError::export_project_bundle(std::string_view msg) {
  return {Kind::export_project_bundle, placeholder_values(msg)};
}
CommandError CommandError::import_project_bundle(std::string_view msg) {
  return {Kind::import_project_bundle, placeholder_values(msg)};
}
CommandError CommandError::export_text_file(std::string_view msg) {
  return {Kind::export_text_file, placeholder_values(msg)};
}
CommandError CommandError::delete_project(std::string_view msg) {
  return {Kind::delete_project, placeholder_values(msg)};
}
CommandError CommandError::project_detail_load(std::string_view msg) {
  return {Kind::project_detail_load, placeholder_values(msg)};
}
CommandError CommandError::export_lexicon_bundle(std::string_view msg) {
  return {Kind::export_lexicon_bundle, placeholder_values(msg)};
}
CommandError CommandError::import_lexicon_bundle(std::string_view msg) {
  return {Kind::import_lexicon_bundle, placeholder_values(msg)};
}

// The view refers to the constant table, not to this object, so it stays valid after the error is
// destroyed.
std::string_view CommandError::code() const { return kind_text(kind_).code; }

// Copies the text piece by piece and puts the next stored value at each "{}". Values are appended
// to the output and not searched again, so a "{}" inside an error message is shown as it is. A
// placeholder without a value becomes empty, and surplus values are ignored.
std::string CommandError::message() const {
  constexpr std::string_view kPlaceholder = "{}";
  const std::string_view text = kind_text(kind_).text;
  std::string out;
  std::size_t next_arg = 0;
  std::size_t pos = 0;
  // For "{}失败: {}" in UTF-8 the holes are at bytes 0 and 10. The first pass appends an empty
  // prefix and value one, the second appends "失败: " and value two, and pos ends at 12, the text's
  // length.
  for (std::size_t hole; (hole = text.find(kPlaceholder, pos)) != std::string_view::npos;
       pos = hole + kPlaceholder.size()) {
    out.append(text.substr(pos, hole - pos));
    if (next_arg < args_.size()) out.append(args_[next_arg++]);
  }
  // Adds what follows the last hole, or the whole text if there was none. pos is at most the
  // text's length, for which substr returns an empty view instead of throwing.
  out.append(text.substr(pos));
  return out;
}

// Copies the code into a string of its own, so the DTO depends on neither this error nor the
// table.
CommandErrorDto CommandError::to_dto() const { return {std::string(code()), message()}; }

// nlohmann::json finds this overload by argument-dependent lookup when a DTO is converted, so it
// has to stay in the DTO's namespace.
void to_json(nlohmann::json& j, const CommandErrorDto& dto) {
  j = nlohmann::json{{"code", dto.code}, {"message", dto.message}};
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
nlohmann::ordered_json to_json_value(const CommandErrorDto& dto) {
  nlohmann::ordered_json j;
  j["code"] = dto.code;
  j["message"] = dto.message;
  return j;
}

}  // namespace kerno::base::command_error
