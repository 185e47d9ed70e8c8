#pragma once
// A small model pack on disk, laid out like the shipped one, and an application handle
// that records the events it is asked to send.
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/handle.hpp"
#include "support/test_support.hpp"

namespace kerno::testing {

inline constexpr const char* kPackHubId = "iic/speech_paraformer-large-vad-punc_asr_nat-zh-cn-16k-common-vocab8404-pytorch";

inline std::filesystem::path pack_model_dir(const std::filesystem::path& pack_root) {
  return pack_root / "modelscope" / "models" / kPackHubId;
}

// A pack of one model with "model.pt" (`weight_bytes`), "config.yaml" and "en-us/mdef",
// all required, weight minimum 100 bytes.
inline void write_pack(const std::filesystem::path& pack_root, std::size_t weight_bytes = 4096) {
  const auto model = pack_model_dir(pack_root);
  std::filesystem::create_directories(model / "en-us");
  write_file(model / "model.pt", std::string(weight_bytes, 'w'));
  write_file(model / "config.yaml", "model: test\n");
  write_file(model / "en-us" / "mdef", "mdef\n");
  write_file(pack_root / "manifest.json", std::string(R"({"pack_version": 1, "bundle_id": "default-paraformer-v1",
    "kerno_version": "1.0.0", "models": [{"hub_id": ")") + kPackHubId + R"(",
    "required_files": ["model.pt", "config.yaml", "en-us/mdef"], "min_weight_bytes": 100}]})");
}

class RecordingApp {
 public:
  RecordingApp() : app_(base::AppConfig{.worker_threads = 2, .blocking_threads = 2}) {
    app_.set_event_sink({.emit = [this](const std::string& name, const Json& payload) {
                           {
                             std::lock_guard lock(mutex_);
                             events_.emplace_back(name, payload);
                           }
                           if (on_event) on_event(name, payload);
                         },
                         .send_channel = {}});
  }
  base::AppHandle& app() { return app_; }
  // Called after each event is recorded, on the sending thread; set before the run it watches.
  std::function<void(const std::string&, const Json&)> on_event;
  std::vector<std::pair<std::string, Json>> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, Json>> events_;
  base::AppHandle app_;
};

}  // namespace kerno::testing
