#include "audio_module/api.hpp"

#include <iostream>
#include <optional>

#include "program_module/module_loader.hpp"

// Defined only where the module's code is linked into the binary itself.
extern "C" const kerno::audio_module::Api* kerno_audio_api() __attribute__((weak));

namespace kerno::audio_module {

FileReader::~FileReader() = default;
TrackPackets::~TrackPackets() = default;
Container::~Container() = default;

namespace {

struct Loaded {
  const Api* api = nullptr;
  std::optional<program_module::LoadFailure> failure;
};

const Loaded& loaded() {
  static const Loaded once = [] {
    Loaded l;
    if (kerno_audio_api) {
      l.api = kerno_audio_api();
      return l;
    }
    auto entry = program_module::load_entry(kModuleFile, kEntrySymbol, kBuildSymbol, kBuild);
    if (entry) {
      l.api = reinterpret_cast<const Api* (*)()>(*entry)();
    } else {
      l.failure = entry.error();
      std::cerr << program_module::failure_log_line(entry.error()) << std::endl;
    }
    return l;
  }();
  return once;
}

}  // namespace

const Api* api() { return loaded().api; }

std::string unavailable_text() {
  const auto& l = loaded();
  return l.failure ? program_module::failure_text(*l.failure) : std::string();
}

}  // namespace kerno::audio_module
