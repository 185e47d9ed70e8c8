// The test-only dialog answers of the headless modes: one answer for every dialog, or entries in
// order, lists, cancels, and a list that runs out or is rewritten between dialogs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/dialogs.hpp"
#include "support/test_support.hpp"

namespace dialogs = kerno::platform::dialogs;
using kerno::testing::TempDir;

namespace {

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// dialog reads it. Opening truncates, so a second call replaces the earlier answers.
void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

class TestDialogAnswers : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so a variable left set would carry this test's
  // answers into the next one.
  void TearDown() override { unsetenv("KERNO_TEST_DIALOG_ANSWERS"); }
  TempDir dir_;
};

TEST_F(TestDialogAnswers, WithoutTheVariableDialogsStayCancelled) {
  unsetenv("KERNO_TEST_DIALOG_ANSWERS");
  EXPECT_FALSE(dialogs::show_save({}).has_value());
  EXPECT_TRUE(dialogs::show_open({}).empty());
}

TEST_F(TestDialogAnswers, EachDialogTakesTheNextEntry) {
  const auto list = dir_.path() / "answers.json";
  // A string answers with one path, an array with several, and null stands for a cancelled dialog.
  write(list, R"(["/tmp/a.yaml", ["/tmp/b.json", "/tmp/c.json"], null, "/tmp/d.jsonl"])");
  setenv("KERNO_TEST_DIALOG_ANSWERS", list.c_str(), 1);

  EXPECT_EQ(dialogs::show_save({}), std::filesystem::path("/tmp/a.yaml"));
  EXPECT_EQ(dialogs::show_open({}), (std::vector<std::filesystem::path>{"/tmp/b.json", "/tmp/c.json"}));
  EXPECT_TRUE(dialogs::show_open({}).empty());
  EXPECT_EQ(dialogs::show_save({}), std::filesystem::path("/tmp/d.jsonl"));
  EXPECT_FALSE(dialogs::show_save({}).has_value());  // the list ran out

  // The position survives the rewrite: the five dialogs above, counting the one past the end, used
  // up indexes 0 to 4, so the sixth entry answers here.
  write(list, R"(["/x", "/x", "/x", "/x", "/x", "/tmp/later.json"])");
  EXPECT_EQ(dialogs::show_open({}), (std::vector<std::filesystem::path>{"/tmp/later.json"}));
}

TEST_F(TestDialogAnswers, AnObjectAnswersEveryDialogAlike) {
  const auto file = dir_.path() / "object.json";
  write(file, R"({"open": ["/tmp/in.zip"], "save": "/tmp/out.zip"})");
  setenv("KERNO_TEST_DIALOG_ANSWERS", file.c_str(), 1);
  // The second round shows that an object is not consumed as a list is.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(dialogs::show_save({}), std::filesystem::path("/tmp/out.zip"));
    EXPECT_EQ(dialogs::show_open({}), (std::vector<std::filesystem::path>{"/tmp/in.zip"}));
  }
  // A missing key means cancelled.
  write(file, "{}");
  EXPECT_FALSE(dialogs::show_save({}).has_value());
  EXPECT_TRUE(dialogs::show_open({}).empty());
}

}  // namespace
