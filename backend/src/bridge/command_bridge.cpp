/*
 * Carries calls from the page to commands, and events back to the page. `invoke_message` unpacks a
 * message for `invoke`, which checks the name and the access rules, then picks the updater, the
 * shell's own commands or the dispatcher; the answer returns through a shared responder. Events
 * and channel messages leave through one delivery function, guarded by the same mutex as the
 * listeners. `Runtime` builds the context, the app handle and the bridge in that order, and ends
 * outstanding work before it takes them down.
 */
#include "bridge/command_bridge.hpp"

#include <algorithm>
#include <asio/post.hpp>

#include "audio/peaks/peaks_cmd.hpp"
#include "base/access.hpp"
#include "base/desktop_log.hpp"
#include "bridge/command_table.hpp"
#include "maintenance/update/updater.hpp"
#include "storage/db_state.hpp"
#include "storage/import_provenance.hpp"
#include "utils/http.hpp"
#include "utils/stop_request.hpp"

namespace kerno::bridge {

Bridge::Bridge(base::AppHandle& app, const base::AppContext& context, Hooks hooks)
    : app_(app), context_(context), hooks_(std::move(hooks)), dispatcher_(app, bridge::command_table()) {
  app_.set_event_sink(base::EventSink{
      .emit = [this](const std::string& event, const Json& payload) { deliver_event(event, payload); },
      .send_channel =
          [this](std::uint64_t id, const Json& payload) {
            std::function<void(const Json&)> deliver;
            {
              std::lock_guard lock(mutex_);
              // Copied under the lock and called outside it, so a delivery that calls back into
              // the bridge does not deadlock. Channel messages skip the listener check because
              // they are addressed by id.
              deliver = deliver_;
            }
            if (deliver) deliver(Json{{"kind", "channel"}, {"id", id}, {"payload", payload}});
          },
  });
}

void Bridge::set_delivery(std::function<void(const Json&)> deliver) {
  std::lock_guard lock(mutex_);
  deliver_ = std::move(deliver);
}

// The map is keyed by listener id and several ids may name the same event, so the values are
// searched.
bool Bridge::has_listener(const std::string& event) {
  std::lock_guard lock(mutex_);
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const auto& listener) { return listener.second == event; });
}

// Sends one message per event however many listeners it has; with no listener `deliver` stays
// empty and nothing is sent.
void Bridge::deliver_event(const std::string& event, const Json& payload) {
  std::function<void(const Json&)> deliver;
  {
    std::lock_guard lock(mutex_);
    bool listened = std::any_of(listeners_.begin(), listeners_.end(),
                                [&](const auto& listener) { return listener.second == event; });
    if (listened) deliver = deliver_;
  }
  if (deliver) deliver(Json{{"kind", "event"}, {"event", event}, {"payload", payload}});
}

// The shell's own commands; none when the key is not one of them.
std::optional<bridge::Answer> Bridge::plugin_command(const std::string& key, const Json& args) {
  const auto& identity = context_.config.identity;
  if (key == "plugin:event|listen") {
    auto event = string_field(args, "event");
    if (!event) return std::unexpected(Json("missing event name"));
    std::lock_guard lock(mutex_);
    // Ids only grow, so a late unlisten cannot remove a newer listener that took over its id.
    std::uint64_t id = next_listener_++;
    listeners_[id] = *event;
    return Json(id);
  }
  if (key == "plugin:event|unlisten") {
    std::lock_guard lock(mutex_);
    // An unknown or malformed id removes nothing and the call still succeeds.
    if (args.is_object() && args.contains("eventId") && args["eventId"].is_number_unsigned())
      listeners_.erase(args["eventId"].get<std::uint64_t>());
    return Json(nullptr);
  }
  if (key == "plugin:event|emit" || key == "plugin:event|emit_to") {
    auto event = string_field(args, "event");
    if (!event) return std::unexpected(Json("missing event name"));
    // The mutex is not held here, since the event sink leads to `deliver_event`, which locks it.
    app_.emit(*event, args.value("payload", Json(nullptr)));
    return Json(nullptr);
  }
  if (key == "plugin:app|version") return Json(identity.version);
  if (key == "plugin:app|name") return Json(identity.product_name);
  if (key == "plugin:app|identifier") return Json(identity.identifier);
  if (key == "plugin:process|exit") {
    int code = args.is_object() && args.contains("code") && args["code"].is_number_integer() ? args["code"].get<int>() : 0;
    app_.request_exit(code);
    return Json(nullptr);
  }
  if (key == "plugin:process|restart") {
    // The hook is only tested here, as the sign that a restart is supported; the request itself
    // goes through the app handle.
    if (!hooks_.restart) return std::unexpected(Json(std::string(maintenance::update::kUnsupported)));
    app_.request_restart();
    return Json(nullptr);
  }
  if (key == "plugin:window|close" || key == "plugin:window|destroy") {
    // `plugin:window|close` hands `close` to the hook; without a hook the call still answers null.
    if (hooks_.window_action) hooks_.window_action(key.substr(key.find('|') + 1));
    return Json(nullptr);
  }
  // Tells `invoke` that the key is unknown, as distinct from a command that failed.
  return std::nullopt;
}

// Offers found by checks, waiting for an install to name their id. An install copies its offer and
// leaves the entry in place, so the same id can be used again after a failure.
struct PendingUpdates {
  std::mutex mutex;
  std::map<std::uint64_t, maintenance::update::UpdateOffer> offers;  // by resource id
  std::uint64_t next = 1;
};

namespace {

bridge::Answer run_updater_command(const std::string& key, const Json& args, const maintenance::update::UpdateSettings& settings,
                                     PendingUpdates& pending) {
  auto client = utils::http::http_client();
  if (!client) return std::unexpected(Json(client.error()));
  if (key == "plugin:updater|check") {
    // A timeout of 200 is raised to 1000 ms; a missing or non-integer one becomes 30000 ms.
    long timeout_ms = args.is_object() && args.contains("timeout") && args["timeout"].is_number_integer()
                          ? std::clamp<long>(args["timeout"].get<long>(), 1000, 600000)
                          : 30000;
    auto offer = maintenance::update::check_for_update(settings, **client, std::chrono::milliseconds(timeout_ms));
    if (!offer) return std::unexpected(Json(offer.error()));
    // Being up to date is a success with a null value, not a rejection.
    if (!*offer) return Json(nullptr);
    // Locked only after the network check, so a slow check does not block other updater jobs.
    std::lock_guard lock(pending.mutex);
    std::uint64_t rid = pending.next++;
    // Built before the offer is moved into the map, because it reads the offer's fields.
    Json answer{{"available", true},
                {"rid", rid},
                {"version", (*offer)->version},
                {"currentVersion", settings.running.to_string()},
                {"body", (*offer)->notes ? Json(*(*offer)->notes) : Json(nullptr)},
                {"date", (*offer)->pub_date ? Json(*(*offer)->pub_date) : Json(nullptr)}};
    pending.offers[rid] = std::move(**offer);
    return answer;
  }
  if (key == "plugin:updater|download_and_install") {
    // Copied out so that the lock is released before the download starts.
    std::optional<maintenance::update::UpdateOffer> offer;
    {
      std::lock_guard lock(pending.mutex);
      if (args.is_object() && args.contains("rid") && args["rid"].is_number_unsigned())
        if (auto it = pending.offers.find(args["rid"].get<std::uint64_t>()); it != pending.offers.end()) offer = it->second;
    }
    if (!offer) return std::unexpected(Json("no pending update for this resource id"));
    std::error_code ec;
    auto program = std::filesystem::read_symlink("/proc/self/exe", ec).filename().string();
    auto installed = maintenance::update::download_and_install(settings, *offer, **client, maintenance::update::running_install_dir(), program);
    if (!installed) return std::unexpected(Json(installed.error()));
    return Json(nullptr);
  }
  return std::unexpected(Json(bridge::not_found_text(key)));
}

}  // namespace

// The self-update plugin works on the blocking pool: a check or a download takes seconds.
void Bridge::updater_command(const std::string& key, const Json& args, std::shared_ptr<bridge::Responder> responder) {
  maintenance::update::UpdateSettings settings{.endpoints = context_.config.plugins.updater.endpoints,
                                   .pubkey = context_.config.plugins.updater.pubkey,
                                   .running = context_.package.version};
  // Without a database state the update runs with no log set. The callback owns a copy of the root
  // path, so it does not depend on `db` when the job runs later.
  if (auto db = app_.try_state<DbState>()) {
    settings.log = [root = db->app_data_root](const std::string& line) {
      base::desktop_log::append_desktop_log_line(root, line);
    };
  }
  {
    std::lock_guard lock(mutex_);
    // Created on first use and then shared, so an install finds the id that an earlier check
    // handed out.
    if (!pending_updates_) pending_updates_ = std::make_shared<PendingUpdates>();
  }
  // The job holds copies and shared pointers rather than `this`, so it does not need the bridge to
  // finish.
  asio::post(app_.blocking(), [key, args, responder, settings = std::move(settings), pending = pending_updates_] {
    auto answer = run_updater_command(key, args, settings, *pending);
    if (answer) responder->resolve(*answer);
    else responder->reject(answer.error());
  });
}

void Bridge::invoke(const std::string& key, std::optional<Json> args, const Caller& caller,
                    std::shared_ptr<bridge::Responder> responder) {
  bool plugin = key.rfind("plugin:", 0) == 0;
  // A bare name no command has is unknown, whatever the access table says.
  if (!plugin && !dispatcher_.find(key)) {
    responder->reject(Json(bridge::not_found_text(key)));
    return;
  }
  // Runs before a route is chosen, so plugin and updater keys face the same access rules as
  // ordinary commands.
  if (auto allowed =
          base::access::check(context_.access, key, caller.window, caller.webview, caller.local_page);
      !allowed) {
    responder->reject(Json(allowed.error()));
    return;
  }
  if (key.starts_with("plugin:updater|")) {
    if (!hooks_.self_update) responder->reject(Json(std::string(maintenance::update::kUnsupported)));
    else updater_command(key, args.value_or(Json::object()), std::move(responder));
    return;
  }
  if (plugin) {
    auto answer = plugin_command(key, args.value_or(Json::object()));
    // Filling the outer optional here makes the dereferences below valid: the outer layer says
    // whether the command exists, the inner one whether it succeeded.
    if (!answer) answer = std::unexpected(Json(bridge::not_found_text(key)));
    if (*answer) responder->resolve(**answer);
    else responder->reject(answer->error());
    return;
  }
  // The arguments stay optional here, unlike on the plugin routes: none means a raw bytes payload,
  // which keyed parameters refuse with their own text.
  dispatcher_.dispatch_or_reject(bridge::Invocation{.command = key, .args = std::move(args),
                                                      .window = caller.window, .responder = std::move(responder)});
}

// False means the message was malformed and `answer` will not be called; true means only that the
// call was passed on, even if it is then rejected.
bool Bridge::invoke_message(Json message, const Caller& caller, std::function<void(Json envelope)> answer) {
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return false;
  // The arguments move on to the command: a whole segment list is held once, not twice.
  Json args = message.contains("args") ? std::move(message["args"]) : Json::object();
  // An explicit null counts as no arguments, so it does not reach the command as a value that is
  // not an object.
  if (args.is_null()) args = Json::object();
  auto responder = std::make_shared<bridge::Responder>(
      [answer](const Json& v) { answer(Json{{"ok", true}, {"value", v}}); },
      [answer](const Json& v) { answer(Json{{"ok", false}, {"error", v}}); });
  invoke(message["cmd"].get<std::string>(), std::move(args), caller, std::move(responder));
  return true;
}

std::expected<std::unique_ptr<Runtime>, Runtime::StartError> Runtime::start(base::AppConfig config, Lifecycle lifecycle,
                                                                             Hooks hooks) {
  std::unique_ptr<Runtime> rt(new Runtime());
  const auto commands = app_commands(command_table());
  auto built = base::build_context_on_stack([&commands] { return base::build_context(commands); });
  if (!built) return std::unexpected(StartError{101, built.error()});
  rt->context_ = std::move(*built);
  rt->app_ = std::make_unique<base::AppHandle>(std::move(config));
  // Stored before set-up runs, so a failed set-up still gets its exit callback when `rt` is
  // destroyed on return.
  rt->on_exit_ = std::move(lifecycle.on_exit);
  if (auto r = lifecycle.setup(*rt->app_); !r) return std::unexpected(StartError{101, "Failed to setup app: " + r.error()});
  // Made after set-up, so the states registered there are in place before a command can arrive.
  rt->bridge_ = std::make_unique<Bridge>(*rt->app_, rt->context_, std::move(hooks));
  return rt;
}

Runtime::~Runtime() {
  // Work still waiting on a peer, or copying a long file, would hold the exit below until it ends;
  // each stops early and leaves nothing half done. The start's provenance pass and the waveform
  // generations end before the libraries they use are torn down.
  utils::http::end_transfers_for_exit();
  utils::stop_request::request_stop();
  storage::import_provenance::end_backfills_for_exit();
  audio::peaks::peaks_cmd::end_generations_for_exit();
  // A start that failed while building the context has no app handle, so this callback and the
  // shutdown are skipped.
  if (app_ && on_exit_) on_exit_(*app_);
  // The bridge refers to the handle and the context, so it goes while both still exist.
  bridge_.reset();
  if (app_) app_->shutdown();
}

}  // namespace kerno::bridge
