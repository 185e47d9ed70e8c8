#pragma once
// The export commands in-process: an application handle behind the real dispatcher, a save
// dialog answered through the dialog provider seam (recording what it was asked), and readers
// for the parts of a written DOCX package.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/handle.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "exchange/docx/document.hpp"
#include "platform/dialogs.hpp"
#include "support/test_support.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::testing {

// One segment of an export request.
inline Json export_segment(const std::string& text, double start = 0, double end = 1,
                           const char* annotation = nullptr) {
  Json s = {{"idx", 0}, {"start_sec", start}, {"end_sec", end}, {"text", text}};
  if (annotation) s["annotation"] = annotation;
  return s;
}

struct ExportAnswer {
  bool resolved = false;
  Json value;
};

class ExportHarness {
 public:
  ExportHarness() : dispatcher_(std::make_unique<bridge::Dispatcher>(app_, bridge::command_table())) {
    answer_with(std::nullopt);
  }
  ~ExportHarness() {
    dispatcher_.reset();
    platform::dialogs::set_provider({});
  }

  // The save dialog answers `path` (none: the user cancels).
  void answer_with(std::optional<std::filesystem::path> path) {
    auto asked = asked_;
    platform::dialogs::set_provider(platform::dialogs::DialogProvider{
        .open = {},
        .save = [asked, path](const platform::dialogs::SaveDialogOptions& options) {
          asked->push_back(options);
          return path;
        }});
  }
  const std::vector<platform::dialogs::SaveDialogOptions>& asked() const { return *asked_; }

  ExportAnswer call(const std::string& command, Json args) {
    auto promise = std::make_shared<std::promise<ExportAnswer>>();
    auto future = promise->get_future();
    auto responder = std::make_shared<bridge::Responder>(
        [promise](const Json& v) { promise->set_value({true, v}); },
        [promise](const Json& v) { promise->set_value({false, v}); });
    EXPECT_TRUE(dispatcher_->dispatch(bridge::Invocation{command, std::move(args), "main", responder})) << command;
    return future.get();
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

 private:
  TempDir dir_;
  base::AppHandle app_{base::AppConfig{}};
  std::unique_ptr<bridge::Dispatcher> dispatcher_;
  std::shared_ptr<std::vector<platform::dialogs::SaveDialogOptions>> asked_ =
      std::make_shared<std::vector<platform::dialogs::SaveDialogOptions>>();
};

// One part of a DOCX package; empty when the part is missing.
inline std::string docx_part(const std::filesystem::path& docx, const std::string& name) {
  auto reader = utils::zip::ArchiveReader::open(docx);
  if (!reader) return {};
  auto index = reader->find(name);
  if (!index) return {};
  auto bytes = reader->read_to_string(*index, 1 << 28);
  return bytes ? *bytes : std::string();
}

inline std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// A paragraph as text: each item as "kind:text" ("title", "meta", "body", "hl" for the
// highlighted commented body, "heading", "+" inserted, "-" deleted, "<N" / "N>" comment range
// marks) joined by "|", with "R|" in front of a right-aligned paragraph; "" when empty.
inline std::string describe(const exchange::docx::document::Paragraph& paragraph) {
  using Kind = exchange::docx::document::Inline::Kind;
  std::string out = paragraph.align_right ? "R|" : "";
  bool first = true;
  for (const auto& item : paragraph.content) {
    if (!first) out += "|";
    first = false;
    const auto& style = item.run.style;
    switch (item.kind) {
      case Kind::run: {
        std::string kind = style.size_half_points == 40 && style.bold   ? "title"
                           : style.size_half_points == 28 && style.bold ? "heading"
                           : style.color                                ? "meta"
                           : style.highlight                            ? "hl"
                           : style.size_half_points == 24               ? "body"
                                                                        : "other";
        out += kind + ":" + item.run.text;
        break;
      }
      case Kind::inserted: out += "+" + item.run.text; break;
      case Kind::deleted: out += "-" + item.run.text; break;
      case Kind::comment_start: out += "<" + std::to_string(item.comment_id); break;
      case Kind::comment_end: out += std::to_string(item.comment_id) + ">"; break;
    }
  }
  return out;
}

inline std::vector<std::string> describe(const exchange::docx::document::Document& doc) {
  std::vector<std::string> out;
  for (const auto& paragraph : doc.paragraphs) out.push_back(describe(paragraph));
  return out;
}

}  // namespace kerno::testing
