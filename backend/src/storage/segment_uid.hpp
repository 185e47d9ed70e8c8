#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace kerno::storage::segment_uid {

// The uid trimmed when it holds anything but white space, else a fresh UUID v4.
std::string segment_uid_or_new(std::optional<std::string_view> uid);

}  // namespace kerno::storage::segment_uid
