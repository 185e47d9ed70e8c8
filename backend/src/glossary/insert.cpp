/*
 * Decides whether a hot-word cell means on or off by comparing its normalised text with a fixed
 * list of off words.
 */
#include "glossary/insert.hpp"

#include <array>

#include "utils/text.hpp"

namespace kerno::glossary::insert {

bool parse_hotword_enabled_cell(std::string_view cell) {
  static constexpr std::array<std::string_view, 7> kOff = {"0", "n", "no", "off", "false", "否", "移出"};
  const std::string v = utils::text::ascii_lower(utils::text::trim(cell));
  for (std::string_view off : kOff)
    if (v == off) return false;
  // A blank or unknown cell counts as on.
  return true;
}

}  // namespace kerno::glossary::insert
