// The program's reader for JSON from outside (depth bound, repeated keys noted) against the
// plain nlohmann::json::parse of the same text, for 1 MB texts of several shapes.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "ab_timer.hpp"
#include "utils/json_input.hpp"

namespace {

constexpr std::size_t kTextBytes = 1 << 20;

// Shape 0: an array of small objects; 1: one object of many keys; 2: objects nested 100 deep,
// repeated; 3: an array of numbers; 4: small objects with a repeated key each.
std::string text_of_shape(int shape) {
  std::string out = shape == 1 ? "{" : "[";
  for (std::size_t i = 0; out.size() < kTextBytes; ++i) {
    if (i) out += ',';
    switch (shape) {
      case 0: out += fmt::format(R"({{"idx":{},"text":"第{}段","start":{}.5}})", i, i, i); break;
      case 1: out += fmt::format(R"("key{}":{})", i, i); break;
      case 2:
        for (int d = 0; d < 100; ++d) out += fmt::format(R"({{"d{}":)", d);
        out += "0" + std::string(100, '}');
        break;
      case 3: out += fmt::format("{}", i * 7919 % 100003); break;
      default: out += fmt::format(R"({{"k":{},"k":{}}})", i, i + 1); break;
    }
  }
  out += shape == 1 ? "}" : "]";
  return out;
}

void BM_ParseOneMegabyte(benchmark::State& st) {
  const std::string text = text_of_shape(static_cast<int>(st.range(0)));
  kerno::bench::AlternatingTimer timer;
  for (auto _ : st) {
    timer.iteration(
        st,
        [&] { benchmark::DoNotOptimize(nlohmann::json::parse(text)); },
        [&] {
          auto parsed = kerno::utils::json_input::parse(text, kerno::utils::json_input::Repeats::Note);
          if (!parsed) throw std::runtime_error(parsed.error().message);
          benchmark::DoNotOptimize(parsed);
        });
  }
  timer.report(st);
  st.counters["bytes"] = static_cast<double>(text.size());
}

}  // namespace

BENCHMARK(BM_ParseOneMegabyte)->DenseRange(0, 4)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);
