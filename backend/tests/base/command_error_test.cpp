/*
 * Checks that each kind of command error reports its code, its filled-in message and its place in
 * the kind order, and that the transfer object turns into the expected JSON. A table of errors,
 * each built through its factory function, sits beside literal codes and messages, and one loop
 * compares them. The position of a row is itself an expected value, so a kind that is added,
 * removed or moved needs the same change in the table. The second test follows one error through
 * to_dto and two ways of making JSON, which must give identical text.
 */
#include "base/command_error.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using kerno::base::command_error::CommandError;
using kerno::base::command_error::CommandErrorDto;

// One error with the strings it must report. They are written out literally and not taken from the
// class, so a changed wording shows up as a failure.
struct KindRow {
  CommandError error;
  std::string code;
  std::string message;
};

// Rows in kind order: the row index is the kind's index in the code table.
std::vector<KindRow> all_kinds() {
  using E = CommandError;
  // The largest value shows that the byte limit is printed unsigned and in full: it must read
  // 18446744073709551615, where a signed conversion would give -1.
  constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
  // Arguments are chosen so that a swap or a loss shows in the text. In
  // bundle_unsupported_version(3, 1) the first number is the package's version and the second the
  // supported one, and the overlapping entries have different names to fix their order. The braces
  // in "keeps {} as is" must survive, so argument text is never read as a format string.
  return {
      {E::empty_project_name(), "empty_project_name", "项目名称不能为空。"},
      {E::project_not_found_by_id("p-1"), "project_not_found_by_id", "项目不存在：p-1"},
      {E::project_not_found(), "project_not_found", "项目不存在或已被删除。"},
      {E::target_file_exists(), "target_file_exists", "目标文件已存在，请另选文件名或先删除该文件。"},
      {E::db_pool("timed out"), "db_pool", "数据库连接不可用: timed out"},
      {E::db("no such table"), "db", "数据库错误: no such table"},
      {E::io("读取", "No such file"), "io", "读取失败: No such file"},
      {E::write_file("disk full"), "write_file", "写入文件失败: disk full"},
      {E::write_lexicon_bundle("denied"), "write_lexicon_bundle", "写入词表包失败: denied"},
      {E::read_lexicon_bundle("denied"), "read_lexicon_bundle", "读取词表包失败: denied"},
      {E::bundle_no_exportable_audio(), "bundle_no_exportable_audio",
       "该文件没有可导出的音频，或文件不属于当前项目。"},
      {E::bundle_unsupported_kind(), "bundle_unsupported_kind",
       "无法导入：不是受支持的 Kerno 项目包。"},
      {E::bundle_unsupported_version(3, 1), "bundle_unsupported_version",
       "无法导入：项目包版本 3 与当前支持版本 1 不匹配。"},
      {E::bundle_invalid_audio_name(), "bundle_invalid_audio_name",
       "无法导入：项目包内音频文件名无效。"},
      {E::bundle_unsafe_audio_path(), "bundle_unsafe_audio_path",
       "无法导入：项目包内音频路径不安全。"},
      {E::bundle_unsafe_zip_path(), "bundle_unsafe_zip_path", "无法导入：项目包路径不安全。"},
      {E::bundle_overlapping_entries("audio/a0.wav", "audio/a1.wav"), "bundle_overlapping_entries",
       "无法导入：项目包内 audio/a0.wav 与 audio/a1.wav 的数据相互重叠。"},
      {E::bundle_repeated_audio("audio/a.wav"), "bundle_repeated_audio",
       "无法导入：项目包内同一音频被列出两次：audio/a.wav"},
      {E::bundle_uncompressed_too_large(kU64Max), "bundle_uncompressed_too_large",
       "无法导入：项目包解压体积过大（>18446744073709551615 字节）。"},
      {E::bundle_too_many_segments(200000), "bundle_too_many_segments",
       "无法导入：语段数量超过上限（>200000）。"},
      {E::bundle_missing_entry("manifest.json", "not found"), "bundle_missing_entry",
       "项目包缺少 manifest.json: not found"},
      {E::bundle_entry_too_large("project.json", 1024), "bundle_entry_too_large",
       "项目包文件 project.json 过大（>1024 字节）。"},
      {E::bundle_read_entry("a.wav", "I/O error"), "bundle_read_entry",
       "读取项目包文件失败 a.wav: I/O error"},
      {E::bundle_zip_entry("bad crc"), "bundle_zip_entry", "读取项目包条目失败: bad crc"},
      {E::bundle_open("denied"), "bundle_open", "打开项目包失败: denied"},
      {E::bundle_read("not a zip"), "bundle_read", "读取项目包失败: not a zip"},
      {E::bundle_json_parse("project.json", "EOF at 1:2"), "bundle_json_parse",
       "解析项目包文件失败 project.json: EOF at 1:2"},
      {E::bundle_create("denied"), "bundle_create", "创建项目包失败: denied"},
      {E::bundle_serialize_manifest("bad"), "bundle_serialize_manifest",
       "序列化 manifest 失败: bad"},
      {E::bundle_serialize_project("bad"), "bundle_serialize_project", "序列化项目数据失败: bad"},
      {E::bundle_finish("bad"), "bundle_finish", "完成项目包失败: bad"},
      {E::bundle_save("bad"), "bundle_save", "保存项目包失败: bad"},
      {E::bundle_create_project_dir("bad"), "bundle_create_project_dir", "创建项目目录失败: bad"},
      {E::bundle_write_audio("bad"), "bundle_write_audio", "写入项目音频失败: bad"},
      {E::bundle_read_audio("bad"), "bundle_read_audio", "读取项目音频失败: bad"},
      {E::export_project_bundle("m"), "export_project_bundle", "导出项目包失败: m"},
      {E::import_project_bundle("m"), "import_project_bundle", "导入项目包失败: m"},
      {E::export_text_file("keeps {} as is"), "export_text_file", "导出文本失败: keeps {} as is"},
      {E::delete_project("m"), "delete_project", "删除项目失败: m"},
      {E::project_detail_load("m"), "project_detail_load", "加载项目详情失败: m"},
      {E::export_lexicon_bundle("m"), "export_lexicon_bundle", "导出词表包失败: m"},
      {E::import_lexicon_bundle("m"), "import_lexicon_bundle", "导入词表包失败: m"},
  };
}

TEST(CommandError, EveryKindHasItsCodeIndexAndFilledText) {
  const auto rows = all_kinds();
  // Stops the test when a kind has no row or a row too many, since the index comparison below
  // would then report misleading mismatches.
  ASSERT_EQ(rows.size(), CommandError::kKindCount);
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const KindRow& row = rows[index];
    // Adds the code to each failure in this pass, as the row number alone says little.
    SCOPED_TRACE(row.code);
    EXPECT_EQ(static_cast<std::size_t>(row.error.kind()), index);
    EXPECT_EQ(row.error.code(), row.code);
    EXPECT_EQ(row.error.message(), row.message);
    // The extra parentheses are needed: the preprocessor would otherwise take the comma inside the
    // braces as a separator between macro arguments.
    EXPECT_EQ(row.error.to_dto(), (CommandErrorDto{row.code, row.message}));
  }
}

TEST(CommandError, DtoJsonHasCodeThenMessage) {
  const CommandErrorDto dto = CommandError::project_not_found_by_id("abc").to_dto();
  const std::string expected = R"({"code":"project_not_found_by_id","message":"项目不存在：abc"})";

  EXPECT_EQ(kerno::base::command_error::to_json_value(dto).dump(), expected);
  // The converting route must agree with to_json_value. nlohmann::json sorts object keys, and code
  // comes before message, so the expected order holds here too.
  EXPECT_EQ(nlohmann::json(dto).dump(), expected);
}

}  // namespace
