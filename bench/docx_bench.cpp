// DOCX export of a 10,000-segment transcript with its polish written as tracked changes, against
// pandoc converting the same polished text as Markdown to DOCX; both timed alternately in one
// run. The segments' texts differ from the polish by a stutter, a punctuation mark or a word,
// so most lines carry revisions, and every tenth segment has an annotation.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ab_timer.hpp"
#include "exchange/docx/exporter.hpp"
#include "segment_lists.hpp"
#include "support/test_support.hpp"
#include "utils/whole_file.hpp"

namespace {

namespace fs = std::filesystem;
namespace build = kerno::exchange::docx::build;

constexpr int kSegments = 10'000;
// 10,000 lines in groups of 8 make 1,250 full paragraphs.
constexpr int kLinesPerParagraph = 8;

struct Transcript {
  kerno::testing::TempDir dir;
  build::DocxExportRequest request;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  fs::path markdown = dir.path() / "polished.md";

  Transcript() {
    request.title = "一万段访谈整理稿";
    request.mode = build::ExportMode::clean;
    request.segments = kerno::bench::numbered_segments(kSegments, 3.0, "bench", "嗯嗯嗯我们今天主要讨论一下项目的预算安排，还有后续的计划");
    std::string before, markdown_text = "# 一万段访谈整理稿\n\n";
    std::vector<std::string> lines, paragraphs;
    std::string paragraph;
    for (int i = 0; i < kSegments; ++i) {
      auto& segment = request.segments[i];
      if (i % 10 == 0) segment.annotation = fmt::format("第 {} 段需要复核", i);
      // Indexes 0, 3, 6 and so on get a different word for the budget; the rest keep the word the
      // segment text was given. The stutter is dropped and the comma becomes a full stop in every
      // line.
      std::string polished = fmt::format("第 {} 段：我们今天主要讨论一下项目的{}安排。还有后续的计划", i,
                                         i % 3 == 0 ? "经费" : "预算");
      // Separators go between texts, none in front. Testing for an empty string to spot the first
      // text works as long as that text is not empty itself.
      if (!before.empty()) before += '\x1e';
      before += segment.text;
      // One line per segment, in segment order, so index i means the same segment here, in
      // request.segments and in the joined text.
      lines.push_back(polished);
      paragraph += polished;
      // The second condition closes a shorter last paragraph when the segment count is not a
      // multiple of 8.
      if ((i + 1) % kLinesPerParagraph == 0 || i + 1 == kSegments) {
        markdown_text += paragraph + "\n\n";
        paragraphs.push_back(std::move(paragraph));
        // A moved-from string has unspecified contents, so it is cleared before the next paragraph
        // is appended to.
        paragraph.clear();
      }
    }
    request.polished_paragraphs = std::move(paragraphs);
    request.polish_before_joined = std::move(before);
    request.polish_corrected_lines = std::move(lines);
    request.polish_track_changes = true;
    request.polish_track_author = "审校";
    request.layout.recording_file_name = "interview.m4a";
    if (auto written = kerno::utils::whole_file::replace_file(markdown, markdown_text); !written)
      throw std::runtime_error(written.error());
  }
};

const Transcript& transcript() {
  // Built on the first call, which the benchmark makes before its loop, so preparing the data is
  // not timed.
  static Transcript t;
  return t;
}

void BM_DocxWithPolishVsPandoc(benchmark::State& state) {
  const Transcript& t = transcript();
  const fs::path ours = t.dir.path() / "ours.docx";
  const fs::path theirs = t.dir.path() / "pandoc.docx";
  const std::string pandoc =
      fmt::format("pandoc -f markdown -t docx -o '{}' '{}'", theirs.string(), t.markdown.string());
  kerno::bench::AlternatingTimer timer;
  for (auto _ : state) {
    timer.iteration(
        state,
        [&] {
          // The anchor's time includes starting a shell and the pandoc process, while the export
          // runs inside this process.
          if (std::system(pandoc.c_str()) != 0) throw std::runtime_error("pandoc failed");
        },
        [&] {
          auto built = kerno::exchange::docx::build_docx_to_path(ours, t.request);
          if (!built) state.SkipWithError(built.error().c_str());
        });
  }
  timer.report(state);
  state.counters["docx_kb"] = static_cast<double>(fs::file_size(ours)) / 1024.0;
  state.counters["pandoc_kb"] = static_cast<double>(fs::file_size(theirs)) / 1024.0;
}
// Manual time makes the reported figure the export's alone, as set by the timer. Seven iterations
// are an odd count, so each median is a measured middle value, the fourth smallest.
BENCHMARK(BM_DocxWithPolishVsPandoc)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
