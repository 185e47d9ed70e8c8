#pragma once
// The last pass over every text the diagnostics zip carries: secrets masked, URLs cut to
// scheme, host, port and path (no user, password, query or fragment), and the home folder
// written as "~". Not the zip's content rules (which lines, which rows); those are the writer's.
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"

namespace kerno::maintenance::diagnostics::text_scrub {

// $HOME without trailing slashes; none when unset, relative or the root folder.
std::optional<std::string> home_folder();

std::string scrub(std::string_view text, const std::optional<std::string>& home);

// Every string value of `doc`, at any depth.
template <class J>
void scrub_strings(J& doc, const std::optional<std::string>& home) {
  if (doc.is_string()) {
    doc = scrub(doc.template get_ref<const std::string&>(), home);
  } else if (doc.is_structured()) {
    for (auto& child : doc) scrub_strings(child, home);
  }
}

}  // namespace kerno::maintenance::diagnostics::text_scrub
