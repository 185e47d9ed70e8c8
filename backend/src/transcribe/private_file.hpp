#pragma once
// Files only this user may read, replaced in one step: written to a temporary file in
// the same folder (created 0600), then renamed over the target.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerno::transcribe::private_file {

// Fails with the system error text; the temporary file is removed on failure.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& target,
                                                      std::string_view content);

}  // namespace kerno::transcribe::private_file
