/*
 * Finds the audio module's function table once and hands the same answer to every later caller.
 * The first request either takes the table from code linked into the binary or loads the module;
 * the result, table or failure, then stays for the life of the process, so a failed load is not
 * tried again.
 */
#include "audio/module_api.hpp"

#include <iostream>
#include <optional>

#include "base/module_loader.hpp"

// Defined only where the module's code is linked into the binary itself.
extern "C" const kerno::audio::module_api::Api* kerno_audio_api() __attribute__((weak));

namespace kerno::audio::module_api {

// These out-of-line destructors anchor the interfaces' vtables in the core.
FileReader::~FileReader() = default;
TrackPackets::~TrackPackets() = default;
Container::~Container() = default;

namespace {

struct Loaded {
  const Api* api = nullptr;
  std::optional<base::module_loader::LoadFailure> failure;
};

const Loaded& loaded() {
  static const Loaded once = [] {
    Loaded l;
    // A weak symbol that nothing defines has a null address, so this tests whether the module's
    // code is linked in.
    if (kerno_audio_api) {
      l.api = kerno_audio_api();
      return l;
    }
    auto entry = base::module_loader::load_entry(kModuleFile, kEntrySymbol, kBuildSymbol, kBuild);
    if (entry) {
      l.api = reinterpret_cast<const Api* (*)()>(*entry)();
    } else {
      l.failure = entry.error();
      std::cerr << base::module_loader::failure_log_line(entry.error()) << std::endl;
    }
    return l;
  }();
  return once;
}

}  // namespace

const Api* api() { return loaded().api; }

std::string unavailable_text() {
  const auto& l = loaded();
  return l.failure ? base::module_loader::failure_text(*l.failure) : std::string();
}

}  // namespace kerno::audio::module_api
