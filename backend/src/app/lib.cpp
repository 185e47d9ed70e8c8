/*
 * Starts the application in one of its modes and holds the hooks that a runtime runs at its start
 * and end. The first argument picks the mode: invoke starts a runtime here, serve is handed the
 * configuration and hooks, and the shell runner gets only the arguments. Setup opens storage
 * first, because the log lines and the instance claim need its data folder, and leaves the engine
 * start to a background task. In invoke mode the command's answer and a termination signal compete
 * to fill one promise, on which the main thread waits.
 */
#include "app/lib.hpp"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "app/setup_db.hpp"
#include "app/termination_signals.hpp"
#include "audio/playback/engine.hpp"
#include "base/bundled_assets.hpp"
#include "base/desktop_log.hpp"
#include "base/info.hpp"
#include "base/instance_lock.hpp"
#include "bridge/command_table.hpp"
#include "bridge/serve/serve_module.hpp"
#include "engine/bundled/launch.hpp"
#include "engine/bundled/lifecycle.hpp"
#include "engine/cuda_install/types.hpp"
#include "engine/runtime/installer/types.hpp"
#include "engine/state.hpp"
#include "engine/supervisor.hpp"
#include "engine/warm.hpp"
#include "llm/types.hpp"
#include "maintenance/diagnostics/automation.hpp"
#include "maintenance/update/updater.hpp"
#include "platform/dialogs.hpp"
#include "storage/data_paths.hpp"
#include "storage/db_state.hpp"
#include "transcription/cancel_cmd.hpp"
#include "utils/json_input.hpp"
#include "utils/stop_request.hpp"

namespace kerno::app::lib {

namespace fs = std::filesystem;

std::expected<void, std::string> setup(base::AppHandle& app) {
  base::bundled_assets::init_from_app(app);
  auto db = app::setup_db(app);
  if (!db) return std::unexpected(db.error());

  auto info = base::info::build_app_build_info(db->app_data_root, db->db_path);
  base::desktop_log::append_desktop_log_line(
      db->app_data_root,
      fmt::format("INFO parity startup: profile={} platform={}-{}", info.shell_profile, info.platform_os,
                  info.platform_arch));
  base::desktop_log::append_desktop_log_line(
      db->app_data_root, fmt::format("INFO parity bundle: asr_shell_managed={} bundled_sidecar_build={}",
                                     info.asr_shell_managed ? "true" : "false",
                                     info.bundled_sidecar_build ? "present" : "missing"));

  if (auto removed = maintenance::update::remove_abandoned_downloads(maintenance::update::running_install_dir()); removed > 0)
    base::desktop_log::append_desktop_log_line(db->app_data_root,
                                               fmt::format("INFO updater_abandoned_download_removed count={}", removed));

  auto instance = base::InstanceState::claim(db->app_data_root);
  app.manage(instance);
  app.manage(std::make_shared<DbState>(*db));
  platform::dialogs::set_preferences_root(db->app_data_root);
  app.manage(std::make_shared<engine::AsrSidecarState>());
  app.manage(std::make_shared<engine::bundled::launch::BundledAsrLaunchState>());
  app.manage(std::make_shared<engine::supervisor::AsrSupervisorState>());
  app.manage(std::make_shared<engine::runtime::installer::types::LocalRuntimeInstallerState>());
  app.manage(std::make_shared<engine::cuda_install::types::AsrCudaInstallerState>());
  app.manage(std::make_shared<llm::types::PostprocessCancelState>());
  app.manage(std::make_shared<transcription::cancel_cmd::TranscribeCancelState>());
  app.manage(std::make_shared<audio::playback::engine::NativeAudioState>());
  maintenance::diagnostics::automation::start_if_requested(app, *db);

  // Another process holds the claim on this data folder, so the engine is left to it. Setup still
  // succeeds, but starts neither the engine nor the watchdog.
  if (!instance->managing()) {
    engine::bundled::launch_wait::note_engine_left_to_other_instance();
    const auto holder = instance->holder_pid();
    base::desktop_log::append_desktop_log_line(
        db->app_data_root, fmt::format("INFO instance_engine_left_to_other_instance pid={}",
                                       holder ? std::to_string(*holder) : std::string("unknown")));
    return {};
  }
  // Cleared by invoke_app_config for a command that does not reach the engine.
  if (!app.engine_start_task()) return {};
  // Engine start task: start or adopt the engine, then watch it; a failed job is ignored.
  // Counted from now, so that a command arriving before the task runs waits for it.
  auto pending = std::make_shared<engine::bundled::launch_wait::PendingLaunch>();
  // Posted to the blocking pool so that setup returns without waiting for the engine. `app` is
  // captured by reference and must outlive the task.
  asio::post(app.blocking(), [&app, pending]() mutable {
    try {
      engine::bundled::lifecycle::try_start_bundled(app);
    } catch (...) {
    }
    // Gives up the task's hold on the pending launch as soon as the attempt is over, whether it
    // worked or threw, and before the watchdog call.
    pending.reset();
    engine::warm::spawn_watchdog(app);
  });
  return {};
}

void on_exit(base::AppHandle& app) {
  // A setup that failed at the database registered no audio state, so the lookup may come back
  // empty.
  if (auto audio = app.try_state<audio::playback::engine::NativeAudioState>()) audio->stop();
  engine::bundled::lifecycle::stop_bundled_at_exit(app);
}

bridge::Lifecycle lifecycle() { return bridge::Lifecycle{.setup = setup, .on_exit = on_exit}; }

base::AppConfig default_app_config() {
  base::AppConfig config;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path dir = exe.parent_path();
    // Tries a resources folder beside the executable, then the installed layout: /usr/bin/kerno
    // gives /usr/share/kerno. With neither, resource_dir keeps its default. Errors go to `ec`, so
    // a missing folder does not throw.
    if (fs::is_directory(dir / "resources", ec)) config.resource_dir = dir / "resources";
    else if (fs::is_directory(dir.parent_path() / "share" / "kerno", ec))
      config.resource_dir = dir.parent_path() / "share" / "kerno";
  }
  config.app_data_base_dir = storage::data_paths::platform_app_data_dir();
  return config;
}

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  kerno                          the desktop window\n"
    "  kerno --invoke CMD [JSON]      run one command and print its JSON answer\n"
    "  kerno --serve [--port N]       serve the front end and the bridge on 127.0.0.1\n";

// An unknown name gives false, so it runs with the small pools and no engine start.
bool command_reaches_engine(const std::string& command) {
  for (const auto& row : bridge::command_table())
    if (row.name == command) return row.reaches_engine;
  return false;
}

// One command needs no more threads than this; a command that reaches the engine keeps the
// full pools (the engine's start task and watchdog hold blocking threads of their own).
base::AppConfig invoke_app_config(const std::string& command) {
  auto config = default_app_config();
  if (!command_reaches_engine(command)) {
    config.engine_start_task = false;
    config.worker_threads = 2;
    config.blocking_threads = 4;
  }
  return config;
}

// How long a command told to stop may take to answer before `--invoke` ends without it.
constexpr std::chrono::seconds kStopGrace{10};

// `kerno --invoke CMD [JSON]`: one command through the real bridge, as window "main".
int run_invoke(const std::string& command, const std::string& args_text) {
  Json args = Json::object();
  if (!args_text.empty()) {
    auto parsed = utils::json_input::parse(args_text, utils::json_input::Repeats::Note);
    if (!parsed) {
      std::cerr << "invalid JSON arguments: " << parsed.error().message << "\n";
      return 2;
    }
    args = std::move(*parsed);
  }
  auto runtime = bridge::Runtime::start(invoke_app_config(command), lifecycle());
  if (!runtime) {
    std::cerr << runtime.error().message << std::endl;
    return runtime.error().exit_code;
  }
  (*runtime)->app().set_event_sink(base::EventSink{
      .emit = [](const std::string& name,
                 const Json& payload) { std::cerr << "EVENT " << name << " " << dump_json(payload) << std::endl; },
      .send_channel = [](std::uint64_t id, const Json& payload) {
        // Events go to stderr, so that they do not mix with the JSON answer on stdout.
        std::cerr << "EVENT channel:" << id << " " << dump_json(payload) << std::endl;
      }});
  // The answer, or a termination signal that cuts the wait short; the first one counts. The
  // signal first asks running work to stop and gives it a grace to answer, so that an import
  // ends with the library put back; an interrupted run fails whatever it answered.
  auto answered = std::make_shared<std::promise<std::pair<bool, Json>>>();
  auto settled = std::make_shared<std::atomic<bool>>(false);
  auto interrupted = std::make_shared<std::atomic<bool>>(false);
  // A promise takes one value and a second set_value would throw, so the exchange lets the first
  // caller through and later ones do nothing.
  auto settle = [answered, settled](bool ok, const Json& v) {
    if (!settled->exchange(true)) answered->set_value({ok, v});
  };
  // Shared, because both the signal handler and this thread wait on it.
  auto future = answered->get_future().share();
  // `interrupted` is set before the stop request, so an answer brought on by the stop already
  // counts as interrupted. On signal 15, a command that answers after 3 seconds has its answer
  // printed and the settle here does nothing; with no answer in 10 seconds, "interrupted by signal
  // 15" is printed instead. Both exit with 1.
  app::on_termination_signal([settle, future, interrupted](int sig) {
    interrupted->store(true);
    utils::stop_request::request_stop();
    future.wait_for(kStopGrace);
    settle(false, Json(fmt::format("interrupted by signal {}", sig)));
  });
  auto responder = std::make_shared<bridge::Responder>([settle](const Json& v) { settle(true, v); },
                                                         [settle](const Json& v) { settle(false, v); });
  (*runtime)->bridge().invoke(command, args, bridge::Caller{}, responder);
  auto [ok, value] = future.get();
  std::cout << dump_json(value) << std::endl;
  // Status 1 means that the command failed or was interrupted; unreadable JSON gave 2 above, and a
  // failed start its own code.
  return ok && !interrupted->load() ? 0 : 1;
}

}  // namespace

int run(int argc, char** argv, const ShellRunner& run_shell) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && args[0] == "--invoke") {
    // The JSON must arrive as one argument: unquoted, {"a": 1} splits at the space, which makes
    // four arguments and prints the usage.
    if (args.size() < 2 || args.size() > 3) {
      std::cerr << kUsage;
      return 2;
    }
    return run_invoke(args[1], args.size() == 3 ? args[2] : "");
  }
  if (!args.empty() && args[0] == "--serve") return bridge::serve::run_serve(args, default_app_config(), lifecycle());
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  // Everything else goes to the shell, including no arguments and options not known here.
  return run_shell(args);
}

}  // namespace kerno::app::lib
