// The dispatcher's routing, argument decoding and bridge texts.
#include <gtest/gtest.h>

#include <future>
#include <optional>

#include "base/command_error.hpp"
#include "bridge/dispatcher.hpp"

namespace kerno::bridge {
namespace {

// State shared by the commands that take `State<Counter>`. The plain int is changed without a
// lock, so the tests that count with it rely on Sync commands running one after another.
struct Counter {
  int value = 0;
};

// An argument type with its own decoder. The text `from_json` returns becomes the tail of the
// bridge message: `{"req":[]}` ends in "invalid type: sequence, expected struct Sample".
struct Sample {
  std::string name;
  static std::expected<Sample, std::string> from_json(const Json& j) {
    if (!j.is_object()) return std::unexpected(utils::arg_decode::invalid_type(j, "struct Sample"));
    // Just this key is looked up, so other keys in the object are ignored. An absent key and a key
    // with the wrong type get different texts.
    auto it = j.find("name");
    if (it == j.end()) return std::unexpected(std::string("missing field `name`"));
    if (!it->is_string()) return std::unexpected(utils::arg_decode::invalid_type(*it, "a string"));
    return Sample{it->get<std::string>()};
  }
};

// One small command for each argument shape or kind of answer under test. The descriptors after a
// handler stand in the order of its parameters, and the key in each descriptor is the one that
// error texts quote, so renaming a key changes the expected texts below.
std::vector<CommandRow> test_rows() {
  using enum Mode;
  using enum base::access::AppSet;
  // Handlers return plain values, optionals or `std::expected`. An unexpected value becomes a
  // rejection, and an empty `expected<void>` resolves with null, as the `rename_file` case shows.
  return {
      make_command("echo_text", Sync, Project, [](const std::string& s) { return s; }, Arg<std::string>{"text"}),
      make_command("load_file", Sync, Project, [](const std::string& id) { return id; }, Arg<std::string>{"fileId"}),
      make_command("glossary_list", Sync, Project,
                   [](const std::optional<std::string>& search) { return search ? Json(*search) : Json(nullptr); },
                   Arg<std::optional<std::string>>{"search"}),
      make_command("glossary_delete", Sync, Project, [](std::int64_t id) { return id; }, Arg<std::int64_t>{"id"}),
      make_command("take_limit", Sync, Project, [](std::optional<std::uint32_t> l) { return l.value_or(7); },
                   Arg<std::optional<std::uint32_t>>{"limit"}),
      make_command("take_port", Sync, Project, [](std::uint16_t p) { return p; }, Arg<std::uint16_t>{"port"}),
      make_command("take_ids", Sync, Project, [](const std::vector<std::int64_t>& ids) { return ids.size(); },
                   Arg<std::vector<std::int64_t>>{"ids"}),
      make_command("take_record", Sync, Project, [](const Sample& s) { return s.name; }, Arg<Sample>{"req"}),
      make_command("two_args", Sync, Project, [](const std::string& a, bool b) { return a + (b ? "!" : "?"); },
                   Arg<std::string>{"first"}, Arg<bool>{"second"}),
      make_command("bump", Sync, Project,
                   [](Counter& c) {
                     ++c.value;
                     return c.value;
                   },
                   State<Counter>{}),
      make_command("cancel_thing", Sync, Project, [](Counter&) { return true; }, State<Counter>{"cancelState"}),
      make_command("rename_file", Sync, Project, [](const std::string&) -> std::expected<void, std::string> { return {}; },
                   Arg<std::string>{"fileId"}),
      make_command("fail_text", Sync, Project,
                   []() -> std::expected<int, std::string> { return std::unexpected(std::string("文件不存在。")); }),
      make_command("fail_object", Sync, Project,
                   []() -> std::expected<int, base::command_error::CommandError> {
                     // This error reaches the caller as an object with `code` and `message`,
                     // whereas `fail_text` rejects with a bare string.
                     return std::unexpected(base::command_error::CommandError::empty_project_name());
                   }),
      make_command("stream_to", Async, Project,
                   [](const Channel& ch) {
                     ch.send(Json{{"n", 1}});
                     ch.send(Json{{"n", 2}});
                     return true;
                   },
                   Arg<Channel>{"onEvent"}),
      make_command("slow_async", Async, Project, [](const std::string& s) { return s; }, Arg<std::string>{"text"}),
      make_command("open_path", Sync, Project, [](const std::string& p) { return p.size(); }, PathArg<std::string>{"srcPath"}),
      make_command("maybe_path", Sync, Project, [](const std::optional<std::string>& p) { return p.has_value(); },
                   PathArg<std::optional<std::string>>{"path"}),
  };
}

// How one call ended: `resolved` tells which callback ran, and `value` holds the result or the
// rejection.
struct Outcome {
  bool resolved;
  Json value;
};

// Each test gets a new fixture object, hence its own app and dispatcher; state managed in one test
// is absent in the next.
class DispatcherTest : public ::testing::Test {
 protected:
  base::AppHandle app{base::AppConfig{.worker_threads = 2, .blocking_threads = 2}};
  // Declared after `app`, because it is built from it and members are initialised in declaration
  // order; destruction runs the other way, so the dispatcher goes first.
  Dispatcher dispatcher{app, test_rows()};

  // Runs one command and blocks until it is answered, which lets Sync and Async commands be
  // checked alike. `std::nullopt` for `args` stands for a bytes payload, not for an empty object.
  Outcome call(const std::string& cmd, std::optional<Json> args) {
    std::promise<Outcome> p;
    auto f = p.get_future();
    auto responder = std::make_shared<Responder>([&p](const Json& v) { p.set_value({true, v}); },
                                                 [&p](const Json& v) { p.set_value({false, v}); });
    // An unknown name has to end in a rejection here. Plain `dispatch` would return false and
    // leave the responder unanswered, and `f.get()` would then wait forever.
    dispatcher.dispatch_or_reject(Invocation{.command = cmd, .args = std::move(args), .responder = responder});
    return f.get();
  }
};

// One row of the table below; `expected` is compared with the result or with the rejection,
// depending on `resolved`.
struct Case {
  const char* cmd;
  const char* args;  // JSON text; nullptr = bytes payload
  bool resolved;
  Json expected;
};

TEST_F(DispatcherTest, AnswersWithValuesAndBridgeTexts) {
  app.manage(std::make_shared<Counter>());
  // Names must match exactly: with a trailing space, "echo_text " is not found, and its text shows
  // two spaces. Integers are checked against the parameter's width, so 70000 fails for a u16,
  // whose largest value is 65535. An absent optional gives the handler no value, so `take_limit`
  // answers its default of 7, and `open_path` answers 10, the length of "/tmp/a.txt".
  const Case cases[] = {
      {"echo_text", R"({"text":"hi","extra":1})", true, "hi"},
      {"Echo_text", "{}", false, "Command Echo_text not found"},
      {"echo_text ", "{}", false, "Command echo_text  not found"},
      {"load_file", "{}", false,
       "invalid args `fileId` for command `load_file`: command load_file missing required key fileId"},
      {"load_file", R"({"fileId":null})", false,
       "invalid args `fileId` for command `load_file`: invalid type: null, expected a string"},
      {"load_file", nullptr, false,
       "invalid args `fileId` for command `load_file`: command load_file expected a value for key fileId but the "
       "IPC call used a bytes payload"},
      {"glossary_list", "{}", true, nullptr},
      {"glossary_list", R"({"search":null})", true, nullptr},
      {"glossary_list", R"({"search":"abc"})", true, "abc"},
      {"glossary_delete", R"({"id":"5"})", false,
       "invalid args `id` for command `glossary_delete`: invalid type: string \"5\", expected i64"},
      {"glossary_delete", R"({"id":1.5})", false,
       "invalid args `id` for command `glossary_delete`: invalid type: floating point `1.5`, expected i64"},
      {"glossary_delete", R"({"id":-3})", true, -3},
      {"take_limit", "{}", true, 7},
      {"take_limit", R"({"limit":-1})", false,
       "invalid args `limit` for command `take_limit`: invalid value: integer `-1`, expected u32"},
      {"take_port", R"({"port":70000})", false,
       "invalid args `port` for command `take_port`: invalid value: integer `70000`, expected u16"},
      {"take_ids", R"({"ids":[1,2,3]})", true, 3},
      {"take_ids", R"({"ids":{}})", false,
       "invalid args `ids` for command `take_ids`: invalid type: map, expected a sequence"},
      {"take_ids", R"({"ids":[1,true]})", false,
       "invalid args `ids` for command `take_ids`: invalid type: boolean `true`, expected i64"},
      {"take_record", R"({"req":{"name":"n"}})", true, "n"},
      {"take_record", R"({"req":[]})", false,
       "invalid args `req` for command `take_record`: invalid type: sequence, expected struct Sample"},
      // The first failing parameter ends the call.
      {"two_args", R"({"second":1})", false,
       "invalid args `first` for command `two_args`: command two_args missing required key first"},
      {"two_args", R"({"first":"a","second":1})", false,
       "invalid args `second` for command `two_args`: invalid type: integer `1`, expected a boolean"},
      {"two_args", R"({"first":"a","second":true})", true, "a!"},
      {"rename_file", R"({"fileId":"x"})", true, nullptr},
      {"fail_text", "{}", false, "文件不存在。"},
      // A NUL byte would cut the path short for the system but not for names and parsers.
      {"open_path", R"({"srcPath":"/tmp/a.txt"})", true, 10},
      {"open_path", R"({"srcPath":"/tmp/a.txt\u0000.srt"})", false, "路径中含有空字符（NUL），无法使用（参数 srcPath）。"},
      {"open_path", R"({"srcPath":1})", false,
       "invalid args `srcPath` for command `open_path`: invalid type: integer `1`, expected a string"},
      {"maybe_path", R"({"path":null})", true, false},
      {"maybe_path", R"({"path":"/media/x"})", true, true},
      {"maybe_path", R"({"path":"\u0000"})", false, "路径中含有空字符（NUL），无法使用（参数 path）。"},
      {"fail_object", "{}", false, Json::parse(R"({"code":"empty_project_name","message":"项目名称不能为空。"})")},
      {"slow_async", "{}", false,
       "invalid args `text` for command `slow_async`: command slow_async missing required key text"},
      {"slow_async", R"({"text":"later"})", true, "later"},
  };
  for (const auto& c : cases) {
    // All cases share the same checks, so a failure has to name its command and arguments to be
    // traced to a row.
    SCOPED_TRACE(std::string(c.cmd) + " " + (c.args ? c.args : "<bytes>"));
    std::optional<Json> args;
    // Left empty for a null `args`. `load_file` shows the difference: "{}" reports a missing key,
    // no JSON at all reports a bytes payload.
    if (c.args) args = Json::parse(c.args);
    Outcome o = call(c.cmd, args);
    EXPECT_EQ(o.resolved, c.resolved);
    EXPECT_EQ(o.value, c.expected);
    // Applies to `fail_object` alone, the one case that expects an object: `code` must be written
    // before `message`.
    if (c.expected.is_object()) EXPECT_EQ(o.value.dump(), c.expected.dump());  // key order too
  }
}

// Nothing is managed here, so both commands are rejected. `State<Counter>{}` is reported under the
// default key `state`, while `cancel_thing` names its own key, `cancelState`.
TEST_F(DispatcherTest, MissingStateUsesItsKeyInTheText) {
  Outcome o = call("bump", Json::object());
  EXPECT_FALSE(o.resolved);
  EXPECT_EQ(o.value, "state not managed for field `state` on command `bump`. You must call `.manage()` before "
                     "using this command");
  o = call("cancel_thing", Json::object());
  EXPECT_EQ(o.value, "state not managed for field `cancelState` on command `cancel_thing`. You must call "
                     "`.manage()` before using this command");
}

TEST_F(DispatcherTest, StateIsSharedAcrossCallsAndFirstRegistrationWins) {
  auto first = std::make_shared<Counter>();
  app.manage(first);
  // Starts at 100 so that a replaced registration would show: the first bump would then answer 101
  // instead of 1.
  app.manage(std::make_shared<Counter>(Counter{100}));
  EXPECT_EQ(call("bump", Json::object()).value, 1);
  EXPECT_EQ(call("bump", Json::object()).value, 2);
  // Read through the test's own pointer, which proves that the handler changed this very object
  // and not a copy.
  EXPECT_EQ(first->value, 2);
}

// `dispatch` returns false for an unknown name and does not touch the responder, so the answer is
// left to its caller.
TEST_F(DispatcherTest, ReportsWhetherANameExists) {
  auto responder = std::make_shared<Responder>([](const Json&) {}, [](const Json&) {});
  EXPECT_FALSE(dispatcher.dispatch(Invocation{.command = "nope", .responder = responder}));
  EXPECT_FALSE(responder->answered());
}

// Queues 50 bumps without waiting in between. The app has several threads, so commands that
// overlapped or overtook one another could give call `i` a number other than `i + 1`.
TEST_F(DispatcherTest, SyncCommandsRunInArrivalOrder) {
  app.manage(std::make_shared<Counter>());
  std::vector<std::future<Outcome>> futures;
  std::vector<std::shared_ptr<std::promise<Outcome>>> promises;
  for (int i = 0; i < 50; ++i) {
    auto p = std::make_shared<std::promise<Outcome>>();
    futures.push_back(p->get_future());
    promises.push_back(p);
    // The callbacks hold the promise by shared pointer, because the loop moves on before the
    // command has answered.
    auto responder = std::make_shared<Responder>([p](const Json& v) { p->set_value({true, v}); },
                                                 [p](const Json& v) { p->set_value({false, v}); });
    dispatcher.dispatch(Invocation{.command = "bump", .responder = responder});
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(futures[i].get().value, i + 1);
}

TEST_F(DispatcherTest, ChannelMessagesReachTheCallersChannelInOrder) {
  std::vector<std::pair<std::uint64_t, Json>> sent;
  // The sink writes to the local `sent` by reference, so no message may be sent after the test
  // body ends.
  app.set_event_sink(base::EventSink{.emit = {}, .send_channel = [&](std::uint64_t id, const Json& m) {
                                      sent.emplace_back(id, m);
                                    }});
  // An object with `__channel__` is decoded into a channel, and its number, 7, comes back as the
  // id of each message. `sent` is read right after the answer, so both messages must reach the
  // sink before the command resolves.
  EXPECT_TRUE(call("stream_to", Json::parse(R"({"onEvent":{"__channel__":7}})")).resolved);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (std::pair<std::uint64_t, Json>{7, Json{{"n", 1}}}));
  EXPECT_EQ(sent[1].second, (Json{{"n", 2}}));
  // A plain string is no channel, so decoding fails and the call is rejected with the usual
  // argument text.
  Outcome bad = call("stream_to", Json::parse(R"({"onEvent":"x"})"));
  EXPECT_EQ(bad.value, "invalid args `onEvent` for command `stream_to`: invalid type: string \"x\", expected a channel");
}

// The first answer wins: after `resolve(1)`, the later reject and resolve are dropped without
// reaching a callback, which leaves the counts at 1 and 0.
TEST(ResponderTest, AnswersOnce) {
  int resolves = 0, rejects = 0;
  Responder r([&](const Json&) { ++resolves; }, [&](const Json&) { ++rejects; });
  r.resolve(1);
  r.reject("x");
  r.resolve(2);
  EXPECT_EQ(resolves, 1);
  EXPECT_EQ(rejects, 0);
}

}  // namespace
}  // namespace kerno::bridge
