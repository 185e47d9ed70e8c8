#pragma once
// The line format of the export polish body: segment texts joined with U+001E (or, without
// any U+001E, LF-separated lines). Shared by the polish and by the DOCX export, which compares
// the same lines with their polished forms.
#include <string>
#include <string_view>
#include <vector>

namespace kerno::postprocess_cmd::export_polish_lines {

// Split at every U+001E when the body holds one, else at every LF; each piece trimmed of white
// space, empty pieces dropped.
std::vector<std::string> lines_from_export_polish_body(std::string_view body);

}  // namespace kerno::postprocess_cmd::export_polish_lines
