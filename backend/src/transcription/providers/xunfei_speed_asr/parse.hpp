#pragma once
// A finished iFlytek task's lattice turned into speech segments (one per sentence that has
// text), the full text and the duration. A pure function of the query answer.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace kerno::transcription::providers::xunfei_speed_asr::parse {

inline constexpr const char* kMissingLattice = "讯飞结果缺少 lattice";
inline constexpr const char* kNoSegments = "讯飞 lattice 未解析出语段";

struct LatticeParse {
  std::vector<Json> segments;
  std::string full_text;
  std::optional<double> duration_sec;  // the last segment's end
};

std::expected<LatticeParse, std::string> parse_lattice_result(const Json& answer);

}  // namespace kerno::transcription::providers::xunfei_speed_asr::parse
