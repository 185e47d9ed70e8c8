#pragma once
// The developer's engine, run from a source checkout when the application does not
// manage the engine (KERNO_SKIP_BUNDLED_ASR=1). It is not the application's child: it
// keeps running at exit and gets no token.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "base/handle.hpp"
#include "storage/db_state.hpp"

namespace kerno::engine::source_dev {

// KERNO_REPO_ROOT when it holds the engine sources; in development builds also the
// build-time source folder and up to seven of its ancestors.
std::optional<std::filesystem::path> resolve_kerno_repo_root();

// $TMPDIR/kerno-asr-dev.log, else /tmp/kerno-asr-dev.log.
std::filesystem::path dev_log_path();

// Frees the port, starts the checkout's engine and waits until it answers healthy.
std::expected<void, std::string> restart_source_asr_sidecar(base::AppHandle& app, const DbState& state);

}  // namespace kerno::engine::source_dev
