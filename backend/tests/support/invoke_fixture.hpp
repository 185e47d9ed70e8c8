#pragma once
// A fresh data root driven through `kerno --invoke CMD JSON`, one process per command.
#include <filesystem>
#include <string>

#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace kerno::testing {

class InvokeHome {
 public:
  // `env` is added to every command's environment (see `invoke`).
  explicit InvokeHome(Env env = {});

  TempDir home;     // XDG_DATA_HOME
  TempDir sources;  // files a test imports from
  const std::filesystem::path root;
  Env env;

  std::filesystem::path db() const { return root / "kerno.sqlite3"; }

  // Answers the file dialogs of the commands that follow with `answers` (the JSON that
  // KERNO_TEST_DIALOG_ANSWERS names, see platform/dialogs.cpp).
  void answer_dialogs(const Json& answers);

  ProcessResult call(const std::string& command, const Json& args) const;
  // `call` with the command's peak resident size measured (see `invoke_measured`).
  ProcessResult call_measured(const std::string& command, const Json& args) const;
  // The parsed answer of a command that must succeed (null when it failed).
  Json ok(const std::string& command, const Json& args) const;
  // The answer, as printed, of a command that must be refused.
  std::string refused(const std::string& command, const Json& args) const;
  // The message of a command that must be refused with a plain text.
  std::string refusal_text(const std::string& command, const Json& args) const;
  // The first column of the first row of `sql` on the database.
  std::string one(const std::string& sql) const;
  std::string log() const;
};

}  // namespace kerno::testing
