#pragma once
// Segment lists for the benchmarks: numbered segments of equal length with texts of a
// realistic size.
#include <fmt/format.h>

#include <string>
#include <string_view>
#include <vector>

#include "storage/types.hpp"

namespace kerno::bench {

// `count` "speech" segments of `span` seconds, uids "<prefix>-00000" on, each text
// "第 i 段：" followed by `text`.
inline std::vector<storage::types::SegmentDto> numbered_segments(int count, double span, std::string_view uid_prefix,
                                                                 std::string_view text) {
  std::vector<storage::types::SegmentDto> out(count);
  for (int i = 0; i < count; ++i) {
    auto& s = out[i];
    s.uid = fmt::format("{}-{:05}", uid_prefix, i);
    s.idx = i;
    s.start_sec = i * span;
    s.end_sec = (i + 1) * span;
    s.text = fmt::format("第 {} 段：{}", i, text);
    s.kind = "speech";
  }
  return out;
}

}  // namespace kerno::bench
