#pragma once
// One command row: name, mode, parameter descriptors, failure form and the handler.
// `make_command` turns a plain handler and its descriptors into a row whose `run`
// decodes the arguments in declared order and converts the handler's result; a row whose
// handler reaches the local engine says so with `ReachesEngine{}` after its permission set.
#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/access.hpp"
#include "base/command_error.hpp"
#include "base/handle.hpp"
#include "utils/arg_decode.hpp"
#include "utils/json.hpp"

namespace kerno::bridge {

enum class Mode { Sync, Async };
enum class FailureForm { None, Text, Object };

// Answers the caller exactly once.
class Responder {
 public:
  Responder(std::function<void(const Json&)> on_resolve, std::function<void(const Json&)> on_reject)
      : on_resolve_(std::move(on_resolve)), on_reject_(std::move(on_reject)) {}
  void resolve(const Json& value) {
    if (!answered_.exchange(true)) on_resolve_(value);
  }
  void reject(const Json& value) {
    if (!answered_.exchange(true)) on_reject_(value);
  }
  bool answered() const { return answered_.load(); }

 private:
  std::function<void(const Json&)> on_resolve_;
  std::function<void(const Json&)> on_reject_;
  std::atomic<bool> answered_{false};
};

struct Invocation {
  std::string command;
  // The argument object; none when the call carried a raw bytes payload.
  std::optional<Json> args = Json::object();
  std::string window = "main";
  std::shared_ptr<Responder> responder;
};

// Parameter descriptors.
template <class T>
struct Arg {
  const char* key;
};
// A file-system path argument (a string or an optional one). A NUL byte is refused: the
// system would read the path only up to it while names and parsers see the whole text.
template <class T>
struct PathArg {
  const char* key;
};
template <class S>
struct State {
  const char* key = "state";
};
struct App {};

// A per-call event channel the caller created; passed as {"__channel__": id}.
struct Channel {
  std::uint64_t id = 0;
  base::AppHandle* app = nullptr;
  void send(const Json& message) const {
    if (app) app->send_channel(id, message);
  }
};

struct ParamInfo {
  enum class Kind { Keyed, State, App } kind;
  std::string key;
  // The type the handler receives; two keyed parameters of one type could trade keys unseen.
  std::type_index type = typeid(void);
};

// Resolves with the value, or rejects with the rejection value.
using Answer = std::expected<Json, Json>;

struct CommandRow {
  std::string name;
  Mode mode;
  base::access::AppSet permission_set;  // the permission set that grants the command
  // Its handler starts the local engine or talks to it (directly or through what it calls).
  // `kerno --invoke` starts or adopts the engine at set-up only for such a command.
  bool reaches_engine = false;
  FailureForm failure;
  std::vector<ParamInfo> params;
  std::function<Answer(base::AppHandle&, const Invocation&)> run;
};

// ---- bridge texts ----
std::string missing_key_text(std::string_view command, std::string_view key);
std::string bytes_payload_text(std::string_view command, std::string_view key);
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);
std::string state_not_managed_text(std::string_view key, std::string_view command);
// The refusal of a path argument that holds a NUL byte.
std::string nul_in_path_text(std::string_view key);

namespace detail {

template <class D>
struct descriptor;

template <class T>
struct descriptor<Arg<T>> {
  using stored = T;
  static ParamInfo info(const Arg<T>& d) { return {ParamInfo::Kind::Keyed, d.key, typeid(T)}; }
  static std::expected<stored, Json> decode(base::AppHandle&, const Invocation& inv, const Arg<T>& d) {
    const std::string& cmd = inv.command;
    if (!inv.args) return std::unexpected(Json(invalid_args_text(d.key, cmd, bytes_payload_text(cmd, d.key))));
    const Json& args = *inv.args;
    const Json* value = nullptr;
    if (args.is_object()) {
      auto it = args.find(d.key);
      if (it != args.end()) value = &*it;
    }
    if (!value) {
      if constexpr (utils::arg_decode::is_optional<T>::value) return T{};
      return std::unexpected(Json(invalid_args_text(d.key, cmd, missing_key_text(cmd, d.key))));
    }
    auto decoded = utils::arg_decode::decode_value<T>(*value);
    if (!decoded) return std::unexpected(Json(invalid_args_text(d.key, cmd, decoded.error())));
    return std::move(*decoded);
  }
  static T&& unwrap(stored& s) { return std::move(s); }
};

inline bool holds_nul(const std::string& s) { return s.find('\0') != std::string::npos; }
inline bool holds_nul(const std::optional<std::string>& s) { return s && holds_nul(*s); }

template <class T>
struct descriptor<PathArg<T>> {
  using stored = T;
  static ParamInfo info(const PathArg<T>& d) { return {ParamInfo::Kind::Keyed, d.key, typeid(T)}; }
  static std::expected<stored, Json> decode(base::AppHandle& app, const Invocation& inv, const PathArg<T>& d) {
    auto value = descriptor<Arg<T>>::decode(app, inv, Arg<T>{d.key});
    if (value && holds_nul(*value)) return std::unexpected(Json(nul_in_path_text(d.key)));
    return value;
  }
  static T&& unwrap(stored& s) { return std::move(s); }
};

template <>
struct descriptor<Arg<Channel>> {
  using stored = Channel;
  static ParamInfo info(const Arg<Channel>& d) { return {ParamInfo::Kind::Keyed, d.key, typeid(Channel)}; }
  static std::expected<stored, Json> decode(base::AppHandle& app, const Invocation& inv, const Arg<Channel>& d) {
    auto id = descriptor<Arg<Json>>::decode(app, inv, Arg<Json>{d.key});
    if (!id) return std::unexpected(id.error());
    const Json* raw = id->is_object() && id->contains("__channel__") ? &(*id)["__channel__"] : nullptr;
    if (!raw || !raw->is_number_unsigned())
      return std::unexpected(Json(invalid_args_text(d.key, inv.command, utils::arg_decode::invalid_type(*id, "a channel"))));
    return Channel{raw->get<std::uint64_t>(), &app};
  }
  static Channel&& unwrap(stored& s) { return std::move(s); }
};

template <class S>
struct descriptor<State<S>> {
  using stored = std::shared_ptr<S>;
  static ParamInfo info(const State<S>& d) { return {ParamInfo::Kind::State, d.key, typeid(S)}; }
  static std::expected<stored, Json> decode(base::AppHandle& app, const Invocation& inv, const State<S>& d) {
    auto s = app.try_state<S>();
    if (!s) return std::unexpected(Json(state_not_managed_text(d.key, inv.command)));
    return s;
  }
  static S& unwrap(stored& s) { return *s; }
};

template <>
struct descriptor<App> {
  using stored = base::AppHandle*;
  static ParamInfo info(const App&) { return {ParamInfo::Kind::App, ""}; }
  static std::expected<stored, Json> decode(base::AppHandle& app, const Invocation&, const App&) { return &app; }
  static base::AppHandle& unwrap(stored& s) { return *s; }
};

template <class T>
Json to_wire(const T& value) {
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (utils::arg_decode::is_optional<T>::value) {
    return value ? to_wire(*value) : Json(nullptr);
  } else {
    Json j = value;
    return j;
  }
}

template <class T>
struct is_expected : std::false_type {};
template <class T, class E>
struct is_expected<std::expected<T, E>> : std::true_type {};

template <class E>
Json rejection_value(const E& error) {
  if constexpr (std::is_same_v<E, base::command_error::CommandError>) {
    return base::command_error::to_json_value(error.to_dto());
  } else {
    return Json(std::string(error));
  }
}

template <class R>
constexpr FailureForm failure_form_of() {
  if constexpr (is_expected<R>::value) {
    if constexpr (std::is_same_v<typename R::error_type, base::command_error::CommandError>) return FailureForm::Object;
    return FailureForm::Text;
  }
  return FailureForm::None;
}

// Turns whatever the handler returned into the answer.
template <class R>
Answer to_answer(R&& result) {
  using T = std::remove_cvref_t<R>;
  if constexpr (is_expected<T>::value) {
    if (!result) return std::unexpected(rejection_value(result.error()));
    if constexpr (std::is_void_v<typename T::value_type>) {
      return Json(nullptr);
    } else {
      return to_wire(*result);
    }
  } else {
    return to_wire(result);
  }
}

}  // namespace detail

// The mark of a row whose handler starts or talks to the local engine.
struct ReachesEngine {};

template <class Fn, class... D>
  requires(!std::is_same_v<Fn, ReachesEngine>)
CommandRow make_command(std::string name, Mode mode, base::access::AppSet permission_set, Fn fn, D... descs) {
  using R = std::invoke_result_t<Fn, decltype(detail::descriptor<D>::unwrap(
                                         std::declval<typename detail::descriptor<D>::stored&>()))...>;
  CommandRow row;
  row.name = std::move(name);
  row.mode = mode;
  row.permission_set = permission_set;
  row.failure = detail::failure_form_of<R>();
  row.params = {detail::descriptor<D>::info(descs)...};
  row.run = [fn, descs...](base::AppHandle& app, const Invocation& inv) -> Answer {
    std::tuple<std::optional<typename detail::descriptor<D>::stored>...> values;
    std::optional<Json> failure;
    auto decode_all = [&]<std::size_t... I>(std::index_sequence<I...>) {
      auto one = [&](auto index) {
        constexpr std::size_t i = decltype(index)::value;
        using Desc = std::tuple_element_t<i, std::tuple<D...>>;
        auto decoded = detail::descriptor<Desc>::decode(app, inv, std::get<i>(std::tie(descs...)));
        if (!decoded) {
          failure = std::move(decoded.error());
          return false;
        }
        std::get<i>(values).emplace(std::move(*decoded));
        return true;
      };
      return (one(std::integral_constant<std::size_t, I>{}) && ...);
    };
    if (!decode_all(std::index_sequence_for<D...>{})) return std::unexpected(std::move(*failure));
    return std::apply(
        [&](auto&... v) {
          if constexpr (std::is_void_v<R>) {
            std::invoke(fn, detail::descriptor<D>::unwrap(*v)...);
            return Answer(Json(nullptr));
          } else {
            return detail::to_answer(std::invoke(fn, detail::descriptor<D>::unwrap(*v)...));
          }
        },
        values);
  };
  return row;
}

template <class Fn, class... D>
CommandRow make_command(std::string name, Mode mode, base::access::AppSet permission_set, ReachesEngine, Fn fn,
                        D... descs) {
  CommandRow row = make_command(std::move(name), mode, permission_set, std::move(fn), descs...);
  row.reaches_engine = true;
  return row;
}

}  // namespace kerno::bridge
