#pragma once
// The command bridge shared by the window, `--serve` and `--invoke`: the access check,
// the shell's own plugin commands (events, app, process, window, updater) and the
// dispatcher for the application's commands. Events and channel messages leave through
// one delivery callback as {"kind":"event",...} or {"kind":"channel",...} messages.
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "base/config.hpp"
#include "base/handle.hpp"
#include "bridge/dispatcher.hpp"

namespace kerno::bridge {

struct PendingUpdates;

struct Caller {
  std::string window = "main";
  std::string webview = "main";
  bool local_page = true;  // the page is one of the application's own
};

struct Hooks {
  // Window operations ("close", "destroy") of the hosting window.
  std::function<void(const std::string& action)> window_action;
  // Only the desktop window updates and restarts itself; the other entry modes answer
  // "unsupported" and keep running.
  bool self_update = false;
  bool restart = false;
};

class Bridge {
 public:
  Bridge(base::AppHandle& app, const base::AppContext& context, Hooks hooks = {});

  void invoke(const std::string& key, std::optional<Json> args, const Caller& caller,
              std::shared_ptr<bridge::Responder> responder);
  // A page's call {"cmd": key, "args": {...}}: `answer` receives the envelope
  // {"ok":true,"value":...} or {"ok":false,"error":...}. False, with no answer, when the
  // message names no command.
  bool invoke_message(Json message, const Caller& caller, std::function<void(Json envelope)> answer);

  // Installs where messages for the page go; also becomes the application's event sink.
  void set_delivery(std::function<void(const Json& message)> deliver);

  bridge::Dispatcher& dispatcher() { return dispatcher_; }
  // True while the page listens for `event`.
  bool has_listener(const std::string& event);

 private:
  std::optional<bridge::Answer> plugin_command(const std::string& key, const Json& args);
  void updater_command(const std::string& key, const Json& args, std::shared_ptr<bridge::Responder> responder);
  void deliver_event(const std::string& event, const Json& payload);

  base::AppHandle& app_;
  const base::AppContext& context_;
  Hooks hooks_;
  bridge::Dispatcher dispatcher_;
  std::mutex mutex_;
  std::function<void(const Json&)> deliver_;
  std::map<std::uint64_t, std::string> listeners_;  // listener id -> event name
  std::uint64_t next_listener_ = 1;
  std::shared_ptr<PendingUpdates> pending_updates_;  // offers of the self-update plugin's checks
};

// What the process start runs around a runtime: the setup hook (an error text aborts the
// start) and the exit hook.
struct Lifecycle {
  std::function<std::expected<void, std::string>(base::AppHandle&)> setup;
  std::function<void(base::AppHandle&)> on_exit;
};

// A running application: context, setup hook, bridge. Shared by every entry mode.
class Runtime {
 public:
  struct StartError {
    int exit_code;
    std::string message;
  };
  static std::expected<std::unique_ptr<Runtime>, StartError> start(base::AppConfig config, Lifecycle lifecycle,
                                                                  Hooks hooks = {});
  ~Runtime();

  base::AppHandle& app() { return *app_; }
  Bridge& bridge() { return *bridge_; }
  const base::AppContext& context() const { return context_; }

 private:
  Runtime() = default;
  base::AppContext context_;
  std::function<void(base::AppHandle&)> on_exit_;
  std::unique_ptr<base::AppHandle> app_;
  std::unique_ptr<Bridge> bridge_;
};

}  // namespace kerno::bridge
