/*
 * Reports seeding progress and log lines as application events, and swallows exceptions from
 * sending them so that reporting cannot break off the work it describes.
 */
#include "engine/model_seed/progress.hpp"

#include <limits>
#include <string>

namespace kerno::engine::model_seed::progress {

std::uint8_t percent_of(std::uint64_t copied, std::uint64_t total) {
  // Checked before multiplying, because an unsigned product would wrap round to a wrong small
  // value. 1 of 3 gives 100 / 3 = 33; 5 of 4 gives 125, cut to 100.
  if (total == 0 || copied > std::numeric_limits<std::uint64_t>::max() / 100) return 0;
  const std::uint64_t percent = copied * 100 / total;
  return static_cast<std::uint8_t>(percent > 100 ? 100 : percent);
}

Json progress_payload(std::string_view phase, std::uint64_t copied, std::uint64_t total) {
  Json payload = Json::object();
  payload["phase"] = std::string(phase);
  payload["copiedBytes"] = copied;
  payload["totalBytes"] = total;
  payload["percent"] = percent_of(copied, total);
  return payload;
}

void emit_progress(base::AppHandle* app, std::string_view phase, std::uint64_t copied, std::uint64_t total) {
  if (!app) return;
  // The payload is built inside the try as well, so an exception from building it is also
  // swallowed.
  try {
    app->emit(kProgressEvent, progress_payload(phase, copied, total));
  } catch (...) {
  }
}

void log_seed_detail(base::AppHandle* app, std::string_view text) {
  if (!app) return;
  try {
    app->emit(kLogEvent, Json(std::string(text)));
  } catch (...) {
  }
}

}  // namespace kerno::engine::model_seed::progress
