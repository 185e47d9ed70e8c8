#pragma once
// Runtime archives and signed manifests for the install and recovery tests: a zip of this
// project's engine (or of a stand-in that exits at once) in the installed layout, and a
// manifest naming it, signed with a throw-away key and written to a file.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "engine/cuda_install/types.hpp"
#include "engine/runtime/catalog/marker.hpp"
#include "engine/runtime/install_support/checksum.hpp"
#include "engine/runtime/installer/progress.hpp"
#include "engine/runtime/manifest/components.hpp"
#include "engine/signed_manifest_fixture.hpp"
#include "kerno_test_paths.hpp"
#include "storage/db_state.hpp"
#include "support/scoped_env.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

inline const std::filesystem::path kBuiltEngine =
    std::filesystem::path(KERNO_BUILD_DIR) / "resources" / "bundled-asr" / "kerno-asr-sidecar" / "kerno-asr-sidecar";

// Where the executable lies inside an unpacked runtime.
inline constexpr const char* kRuntimeExeRelpath = "kerno-asr-sidecar/kerno-asr-sidecar";

// An executable of more than 1024 bytes that exits with status 3 at once.
inline std::string failing_executable() {
  return "#!/bin/sh\nexit 3\n# " + std::string(2048, 'x') + "\n";
}

struct RuntimeZipEntry {
  std::string name;
  std::string content;
  unsigned mode = 0644;
};

// A stored (uncompressed) zip with Unix modes.
inline void write_mode_zip(const std::filesystem::path& path, const std::vector<RuntimeZipEntry>& entries) {
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(z, nullptr);
  for (const auto& e : entries) {
    zip_source_t* src = zip_source_buffer(z, e.content.data(), e.content.size(), 0);
    zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    ASSERT_GE(index, 0) << e.name << ": " << zip_strerror(z);
    zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                     static_cast<zip_uint32_t>((0100000u | e.mode) << 16));
  }
  ASSERT_EQ(zip_close(z), 0);
}

// A runtime archive: the executable with its support files beside it under "_internal".
inline void write_runtime_zip(const std::filesystem::path& path, const std::string& executable) {
  write_mode_zip(path, {{kRuntimeExeRelpath, executable, 0755},
                        {"kerno-asr-sidecar/_internal/ffmpeg", "ffmpeg stand-in", 0755},
                        {"kerno-asr-sidecar/_internal/ffprobe", "ffprobe stand-in", 0755},
                        {"kerno-asr-sidecar/_internal/funasr/version.txt", "1.0\n"}});
}

inline std::string built_engine_bytes() { return read_file(kBuiltEngine); }

// One engine component for this machine, its archive at `url`.
inline Json engine_component(const std::string& version, const std::string& url, const std::filesystem::path& archive,
                             const std::string& exe_relpath = kRuntimeExeRelpath) {
  auto digest = engine::runtime::install_support::checksum::sha256_hex(archive);
  EXPECT_TRUE(digest.has_value());
  return {{"id", "asr-sidecar"},
          {"version", version},
          {"platform", engine::runtime::manifest::components::current_platform_key()},
          {"artifact",
           {{"url", url}, {"sha256", digest.value_or("")}, {"size_bytes", std::filesystem::file_size(archive)}}},
          {"exe_relpath", exe_relpath}};
}

// Writes a manifest with `component`, signed with `key`, to `path`.
inline void write_signed_manifest(const TestManifestKey& key, const std::filesystem::path& path, const Json& component) {
  write_file(path, key.signed_manifest({{"manifest_version", 1}, {"components", Json::array({component})}}));
}

// An application with the installer's states over a fresh data root ("data" in a temporary
// folder, which also holds the verification logs).
class InstallerAppFixture : public ::testing::Test {
 protected:
  InstallerAppFixture() {
    std::filesystem::create_directories(root());
    app_.manage(std::make_shared<DbState>(DbState{root(), root() / "kerno.sqlite3", nullptr}));
    app_.manage(state_);
    app_.manage(std::make_shared<engine::cuda_install::types::AsrCudaInstallerState>());
  }
  std::filesystem::path root() const { return dir_.path() / "data"; }
  std::filesystem::path runtime_root() const { return root() / "local_runtime" / "asr-sidecar"; }
  const DbState& db() { return *app_.try_state<DbState>(); }

  // The progress once it has left the busy phases.
  engine::runtime::installer::types::LocalRuntimeInstallProgress settled() {
    namespace installer = engine::runtime::installer;
    wait_until([&] { return !installer::types::is_busy_phase(installer::progress::install_progress(app_).phase); },
               std::chrono::seconds(180));
    return installer::progress::install_progress(app_);
  }
  engine::runtime::catalog::marker::InstalledRuntimeMarker marker() {
    return engine::runtime::catalog::marker::read_marker(root()).value();
  }
  bool logged(const std::string& text) {
    return read_file(root() / "logs" / "desktop.log").find(text) != std::string::npos;
  }

  // What a reader saw at the moment a job published a settled phase.
  struct SettledMoment {
    std::string log;
    bool cancel_dropped = false;
  };
  // From now on each settled phase is recorded, from inside the publishing step.
  void record_settled_moments() {
    state_->on_settled = [this] {
      SettledMoment moment{read_file(root() / "logs" / "desktop.log"), false};
      {
        std::lock_guard lock(state_->mutex);
        moment.cancel_dropped = state_->cancel == nullptr;
      }
      std::lock_guard lock(moments_mutex_);
      moments_.push_back(std::move(moment));
    };
  }
  // The first `count` recorded moments, once there are that many.
  std::vector<SettledMoment> settled_moments(std::size_t count) {
    wait_until([&] {
      std::lock_guard lock(moments_mutex_);
      return moments_.size() >= count;
    }, std::chrono::seconds(180));
    std::lock_guard lock(moments_mutex_);
    return {moments_.begin(), moments_.begin() + std::min(count, moments_.size())};
  }

  TempDir dir_;
  // Before the state and the handle, so a job still running at the end finds them.
  std::mutex moments_mutex_;
  std::vector<SettledMoment> moments_;
  static std::filesystem::path made(std::filesystem::path p) {
    std::filesystem::create_directories(p);
    return p;
  }
  ScopedEnv tmpdir_{EnvValues{{"TMPDIR", made(dir_.path() / "tmp").string()}}};
  std::shared_ptr<engine::runtime::installer::types::LocalRuntimeInstallerState> state_ =
      std::make_shared<engine::runtime::installer::types::LocalRuntimeInstallerState>();
  base::AppHandle app_{base::AppConfig{}};
  const std::string engine_ = built_engine_bytes();
};

}  // namespace kerno::testing
