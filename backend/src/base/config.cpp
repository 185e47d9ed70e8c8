/*
 * Assembles the application context from built-in constants and the caller's command list, and can
 * run that work on a thread with a chosen stack size. build_context_on_stack passes a builder
 * through run_on_stack to run_with_stack, which starts the thread and waits for it. Errors return
 * as text, while an exception crosses the thread boundary as a stored pointer and is rethrown in
 * the caller.
 */
#include "base/config.hpp"

#include <pthread.h>

#include <algorithm>
#include <exception>
#include <system_error>

#include <fmt/format.h>

namespace kerno::base {

#ifdef KERNO_VERSION
// When the build defines KERNO_VERSION, a release has to change it and kVersion together, or
// compilation stops here.
static_assert(std::string_view(KERNO_VERSION) == kVersion, "project version and built-in version differ");
#endif

namespace {

// Lives in run_with_stack's frame and only borrows the function, so that frame must outlast the
// thread.
struct StackJob {
  const std::function<void()>* fn;
  std::exception_ptr error;
};

void* run_job(void* arg) {
  auto* job = static_cast<StackJob*>(arg);
  try {
    (*job->fn)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is kept for the
    // waiting caller.
    job->error = std::current_exception();
  }
  return nullptr;
}

}  // namespace

std::expected<AppContext, std::string> build_context(std::span<const access::AppCommand> app_commands) {
  AppContext ctx;
  ShellConfig& config = ctx.config;
  config.identity = {std::string(kProductName), std::string(kVersion), std::string(kIdentifier)};
  config.windows = {main_window(kProductName)};

  auto updater_url = parse_url(kUpdaterEndpoint);
  if (!updater_url) return std::unexpected(updater_url.error());
  auto dev_url = parse_url(kDevUrl);
  if (!dev_url) return std::unexpected(dev_url.error());
  config.security.csp = content_security_policy(updater_url->origin(), nullptr);
  // The policy reads dev_url through a pointer, so it must be built before dev_url is moved into
  // config.build below.
  config.security.dev_csp = content_security_policy(updater_url->origin(), &*dev_url);
  config.security.asset_scope = {.allow = {fmt::format("$APPDATA/{}/**/*", kIdentifier)},
                                 .deny = {},
                                 .require_literal_leading_dot = false};

  config.build = {.dev_url = std::move(*dev_url), .frontend_dist = "../dist"};
  config.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
  config.plugins.updater = {.endpoints = {std::string(kUpdaterEndpoint)}, .pubkey = std::string(kUpdaterPubkey)};

  auto version = parse_semver(kVersion);
  if (!version) return std::unexpected(version.error());
  ctx.package = {.name = std::string(kProductName),
                 .version = std::move(*version),
                 .authors = "Halvenmoor Studio",
                 .description = "Kerno桌面壳（WebKitGTK）",
                 .package_name = "kerno-desktop"};

  ctx.manifests = access::manifests(app_commands);
  auto table = access::resolve(ctx.manifests, access::main_window_capability());
  if (!table) return std::unexpected(table.error());
  ctx.access = std::move(*table);
  return ctx;
}

std::expected<void, std::string> run_with_stack(std::size_t stack_size, const std::function<void()>& fn) {
  StackJob job{&fn, nullptr};
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) {
    rc = pthread_attr_setstacksize(&attr, stack_size);
    pthread_t thread;
    if (rc == 0) rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    // Waiting here keeps job and fn alive while the thread uses them, and makes job.error complete
    // before it is read.
    if (rc == 0) pthread_join(thread, nullptr);
  }
  if (rc != 0)
    return std::unexpected(
        fmt::format("failed to create a thread with a {}-byte stack: {}", stack_size, std::generic_category().message(rc)));
  if (job.error) std::rethrow_exception(job.error);
  return {};
}

std::expected<AppContext, std::string> build_context_on_stack(const ContextBuilder& build) {
  // The message goes out as one line.
  auto failed = [](std::string what) {
    std::ranges::replace(what, '\n', ' ');
    return std::unexpected("error while creating the application context: " + what);
  };
  // The outer result tells whether the thread ran, the inner one whether the builder succeeded.
  std::expected<std::expected<AppContext, std::string>, std::string> built;
  try {
    built = run_on_stack(kContextStackSize, build);
  } catch (const std::exception& e) {
    return failed(e.what());
  } catch (...) {
    return failed("unknown failure");
  }
  // The size is spelled out in this text, so it has to change together with kContextStackSize.
  if (!built) return std::unexpected("unable to create thread with 8MiB stack: " + built.error());
  if (!*built) return failed(std::move(built->error()));
  return std::move(**built);
}

}  // namespace kerno::base
