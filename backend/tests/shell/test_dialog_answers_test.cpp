// The test-only dialog answers of the served window: entries in order, lists, cancels, and a
// list that runs out or is rewritten between dialogs.
#include "serve/test_dialog_answers.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/dialogs.hpp"
#include "support/test_support.hpp"

namespace dialogs = kerno::platform::dialogs;
using kerno::testing::TempDir;

namespace {

void write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

class TestDialogAnswers : public ::testing::Test {
 protected:
  // The variable and the dialog provider both outlive a test, so each is cleared here; otherwise a
  // later test would still get answers from this one's list.
  void TearDown() override {
    unsetenv("KERNO_TEST_DIALOG_ANSWERS");
    dialogs::set_provider({});
  }
  TempDir dir_;
};

TEST_F(TestDialogAnswers, WithoutTheVariableDialogsStayCancelled) {
  unsetenv("KERNO_TEST_DIALOG_ANSWERS");
  dialogs::set_provider({});
  kerno::serve::test_dialog_answers::install_from_env();
  EXPECT_FALSE(dialogs::show_save({}).has_value());
  EXPECT_TRUE(dialogs::show_open({}).empty());
}

TEST_F(TestDialogAnswers, EachDialogTakesTheNextEntry) {
  // The entries are read by both kinds of dialog from one shared sequence. A plain string answers
  // a save or an open dialog, an array gives an open dialog several paths, and null cancels.
  const auto list = dir_.path() / "answers.json";
  write(list, R"(["/tmp/a.yaml", ["/tmp/b.json", "/tmp/c.json"], null, "/tmp/d.jsonl"])");
  setenv("KERNO_TEST_DIALOG_ANSWERS", list.c_str(), 1);
  kerno::serve::test_dialog_answers::install_from_env();

  EXPECT_EQ(dialogs::show_save({}), std::filesystem::path("/tmp/a.yaml"));
  EXPECT_EQ(dialogs::show_open({}), (std::vector<std::filesystem::path>{"/tmp/b.json", "/tmp/c.json"}));
  EXPECT_TRUE(dialogs::show_open({}).empty());
  EXPECT_EQ(dialogs::show_save({}), std::filesystem::path("/tmp/d.jsonl"));
  EXPECT_FALSE(dialogs::show_save({}).has_value());  // the list ran out

  // The file is read again for each dialog while the position carries on. Five dialogs have run,
  // the one past the end included, so the next takes index 5: the five "/x" entries are passed
  // over and "/tmp/later.json" answers.
  write(list, R"(["/x", "/x", "/x", "/x", "/x", "/tmp/later.json"])");
  EXPECT_EQ(dialogs::show_open({}), (std::vector<std::filesystem::path>{"/tmp/later.json"}));
}

}  // namespace
