// "export_text_file": the front end's text written byte for byte to a new file the user picks.
#include <gtest/gtest.h>

#include "exchange/export_harness.hpp"
#include "utils/whole_file.hpp"

namespace kerno::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // A directory iterator yields entries in no fixed order, so the names are sorted before tests
  // compare them with a list.
  std::ranges::sort(names);
  return names;
}

TEST(ExportTextFile, WritesTheTextAsReceived) {
  ExportHarness h;
  const Json args = {{"defaultFilename", "稿.srt"}, {"content", "1\r\n00:00:01,000 --> 00:00:02,000\r\n你好\r\n"}};
  // No answer has been set yet, so the dialog counts as cancelled: the command resolves with null
  // and creates nothing.
  auto cancelled = h.call("export_text_file", args);
  EXPECT_TRUE(cancelled.resolved);
  EXPECT_EQ(cancelled.value, Json(nullptr));
  EXPECT_TRUE(names_in(h.dir()).empty());
  ASSERT_EQ(h.asked().size(), 1u);
  EXPECT_EQ(h.asked()[0].default_name, "稿.srt");
  EXPECT_FALSE(h.asked()[0].title);
  EXPECT_TRUE(h.asked()[0].filters.empty());

  const fs::path target = h.dir() / "稿.srt";
  h.answer_with(target);
  auto written = h.call("export_text_file", args);
  ASSERT_TRUE(written.resolved) << written.value;
  EXPECT_EQ(written.value, target.string());
  // The content has CRLF line ends, so any newline translation on the way to the file would show
  // here.
  EXPECT_EQ(utils::whole_file::read_file(target), args["content"].get<std::string>());

  const fs::path empty = h.dir() / "empty.txt";
  h.answer_with(empty);
  // Empty text is still a valid export and has to create a file of zero bytes.
  ASSERT_TRUE(h.call("export_text_file", {{"defaultFilename", "e"}, {"content", ""}}).resolved);
  EXPECT_EQ(fs::file_size(empty), 0u);
  // The listing holds just the two chosen files, so no temporary file may stay beside them.
  EXPECT_EQ(names_in(h.dir()), (std::vector<std::string>{"empty.txt", "稿.srt"}));
}

TEST(ExportTextFile, RefusesWhatExistsAndReportsWriteFailures) {
  ExportHarness h;
  const fs::path file = h.dir() / "old.txt";
  ASSERT_TRUE(utils::whole_file::replace_file(file, "keep"));
  fs::create_directory(h.dir() / "folder");
  // The link's target does not exist, so a plain fs::exists on the link, which follows it, would
  // report false. The refusal has to look at the link itself.
  fs::create_symlink(h.dir() / "nowhere.txt", h.dir() / "dangling.txt");
  const Json exists = {{"code", "target_file_exists"}, {"message", "目标文件已存在，请另选文件名或先删除该文件。"}};
  for (const char* name : {"old.txt", "folder", "dangling.txt"}) {
    SCOPED_TRACE(name);
    h.answer_with(h.dir() / name);
    auto refused = h.call("export_text_file", {{"defaultFilename", "x"}, {"content", "new"}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.value, exists);
  }
  EXPECT_EQ(utils::whole_file::read_file(file), "keep");
  // Had the write followed the dangling link, its target would exist now.
  EXPECT_FALSE(fs::exists(h.dir() / "nowhere.txt"));

  // The parent folder is absent, so this gets past the check for an existing target and fails in
  // the write. The export does not create the folder, as the listing below confirms.
  h.answer_with(h.dir() / "missing" / "a.txt");
  auto failed = h.call("export_text_file", {{"defaultFilename", "x"}, {"content", "new"}});
  EXPECT_FALSE(failed.resolved);
  EXPECT_EQ(failed.value, Json({{"code", "write_file"}, {"message", "写入文件失败: No such file or directory"}}));
  EXPECT_EQ(names_in(h.dir()), (std::vector<std::string>{"dangling.txt", "folder", "old.txt"}));

  auto bad = h.call("export_text_file", {{"defaultFilename", "x"}, {"content", 3}});
  EXPECT_FALSE(bad.resolved);
  // Three refusals and one failed write asked for a path, which makes four. The call with a number
  // as content was rejected before its dialog opened.
  EXPECT_EQ(h.asked().size(), 4u);
}

}  // namespace
}  // namespace kerno::testing
