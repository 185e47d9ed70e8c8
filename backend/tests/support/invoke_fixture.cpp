/*
 * Runs single kerno commands against one temporary data home and checks their exit codes: 0 for
 * ok, 1 for the two refusal readers. These checks are non-fatal, so a test goes on after a
 * mismatch with whatever the method returns. State passes between commands only through the data
 * home and env.
 */
#include "support/invoke_fixture.hpp"

#include <gtest/gtest.h>

#include "support/db_fixture.hpp"

namespace kerno::testing {

// root is computed from home, which works because home is declared, and so built, before it.
InvokeHome::InvokeHome(Env env) : root(data_root_for(home.path())), env(std::move(env)) {}

void InvokeHome::answer_dialogs(const Json& answers) {
  const std::filesystem::path file = home.path() / "answers.json";
  write_file(file, answers.dump());
  // The variable stays in env, so later commands get these answers too until another call
  // overwrites the file.
  env["KERNO_TEST_DIALOG_ANSWERS"] = file.string();
}

ProcessResult InvokeHome::call_measured(const std::string& command, const Json& args) const {
  return invoke_measured(home.path(), command, args.dump(), env);
}

ProcessResult InvokeHome::call(const std::string& command, const Json& args) const {
  return invoke(home.path(), command, args.dump(), env);
}

Json InvokeHome::ok(const std::string& command, const Json& args) const {
  auto r = call(command, args);
  EXPECT_EQ(r.exit_code, 0) << command << " " << r.out << r.err;
  return r.exit_code == 0 ? Json::parse(r.out) : Json();
}

std::string InvokeHome::refused(const std::string& command, const Json& args) const {
  auto r = call(command, args);
  EXPECT_EQ(r.exit_code, 1) << command << " " << r.out << r.err;
  // Drops one trailing newline: "null\n" becomes "null".
  return r.out.ends_with('\n') ? r.out.substr(0, r.out.size() - 1) : r.out;
}

std::string InvokeHome::refusal_text(const std::string& command, const Json& args) const {
  auto r = call(command, args);
  EXPECT_EQ(r.exit_code, 1) << command << " " << r.out << r.err;
  if (r.exit_code == 0) return {};
  Json answer = Json::parse(r.out);
  // A JSON string loses its quotes and escapes; an answer of another kind is returned as JSON
  // text.
  return answer.is_string() ? answer.get<std::string>() : answer.dump();
}

std::string InvokeHome::one(const std::string& sql) const { return query_text(db(), sql); }

std::string InvokeHome::log() const { return read_file(root / "logs" / "desktop.log"); }

}  // namespace kerno::testing
