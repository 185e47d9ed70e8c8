// Files a user picks for an import (a quality report, a lexicon bundle) are read within a cap,
// and links and special files are refused before anything is read: through the real
// dispatcher (`kerno --invoke`), whose peak memory GNU time measures.
#include <unistd.h>

#include <cstdio>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace {

namespace fs = std::filesystem;
using kerno::Json;
using kerno::testing::TempDir;

// What a refused read may cost the command's process, whatever the file holds.
constexpr long kPeakBoundKib = 200 * 1024;

TEST(PickedFiles, ImportsReadWithinACapAndRefuseLinksAndSpecialFiles) {
  TempDir home;
  const fs::path huge = home.path() / "huge.json";
  {
    // Sparse: 600 MiB of zeros that take no disk.
    std::FILE* f = std::fopen(huge.c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 600ll << 20), 0);
    std::fclose(f);
  }
  const fs::path small = home.path() / "small.json";
  kerno::testing::write_file(small, "{}");
  const fs::path link_to_zero = home.path() / "zero.json";
  fs::create_symlink("/dev/zero", link_to_zero);
  const fs::path link_to_small = home.path() / "link.json";
  fs::create_symlink(small, link_to_small);

  struct Command {
    const char* name;
    const char* prefix;
    std::uint64_t cap;
  };
  const Command commands[] = {{"lexicon_bundle_import_preview", "读取词表包失败: ", 32ull << 20},
                              {"quality_import_report_file", "读取评测报告失败: ", 16ull << 20}};
  struct Case {
    const char* name;
    fs::path picked;
    std::string reason;  // empty: the size refusal
  };
  const Case cases[] = {
      {"a file past the cap", huge, ""},
      {"a link to an endless device", link_to_zero, "拒绝读取：路径为符号链接"},
      {"a link to a small file", link_to_small, "拒绝读取：路径为符号链接"},
      {"an endless device", "/dev/zero", "拒绝读取：不是普通文件"},
  };
  const fs::path answers = home.path() / "answers.json";
  for (const auto& command : commands) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command.name) + ": " + c.name);
      kerno::testing::write_file(answers, Json{{"open", {c.picked.string()}}}.dump());
      auto r = kerno::testing::invoke_measured(home.path(), command.name, "{}", {{"KERNO_TEST_DIALOG_ANSWERS", answers.string()}});
      EXPECT_NE(r.exit_code, 0);
      const std::string reason = c.reason.empty() ? "文件超过大小上限（" + std::to_string(command.cap) + " 字节）" : c.reason;
      const Json answer = Json::parse(r.out, nullptr, false);
      const std::string text = answer.is_string() ? answer.get<std::string>() : answer.value("message", r.out);
      EXPECT_EQ(text, command.prefix + reason) << r.err.substr(0, 300);
      EXPECT_LT(r.peak_resident_kib, kPeakBoundKib);
    }
  }
}

}  // namespace
