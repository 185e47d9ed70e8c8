#pragma once
// Helpers of the bundle tests: zips crafted by Python's zipfile (with header fields patched
// afterwards where a test needs a lying archive), and a library project with media and peaks.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/library_fixture.hpp"
#include "support/test_support.hpp"
#include "utils/json.hpp"

namespace kerno::testing::bundles {

// Bytes that differ along the way, so a wrong range or order shows.
inline std::string patterned(std::size_t size, int seed = 0) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 31 + seed * 7 + i / 251) % 256);
  return out;
}

// Writes `path` with Python's zipfile. Each entry: {"name", "text"}, {"name", "file": path} or
// {"name", "zeros": n},
// optional "store": true. "patch": [{"entry": i, "field": "crc"|"size", "value": n}] rewrites
// that field of the i-th local header and central directory record. "aliases": [{"entry": i,
// "name": text}] adds central records that point at the i-th entry's bytes under other names.
inline void craft_zip(const std::filesystem::path& path, const Json& entries, const Json& patch = Json::array(),
                      const Json& aliases = Json::array()) {
  static const char* kScript = R"PY(
import json, struct, sys, zipfile
spec = json.load(open(sys.argv[1], encoding="utf-8"))
path = spec["path"]
with zipfile.ZipFile(path, "w") as z:
    for e in spec["entries"]:
        data = (e["text"].encode("utf-8") if "text" in e else
                open(e["file"], "rb").read() if "file" in e else b"\0" * e["zeros"])
        z.writestr(zipfile.ZipInfo(e["name"]), data,
                   compress_type=zipfile.ZIP_STORED if e.get("store") else zipfile.ZIP_DEFLATED)
raw = bytearray(open(path, "rb").read())
def offsets(sig):
    out, at = [], raw.find(sig)
    while at >= 0:
        out.append(at)
        at = raw.find(sig, at + 4)
    return out
local, central = offsets(b"PK\x03\x04"), offsets(b"PK\x01\x02")
fields = {"crc": (14, 16), "size": (22, 24)}
for p in spec["patch"]:
    lo, co = fields[p["field"]]
    struct.pack_into("<I", raw, local[p["entry"]] + lo, p["value"])
    struct.pack_into("<I", raw, central[p["entry"]] + co, p["value"])
if spec["aliases"]:
    end = raw.rfind(b"PK\x05\x06")
    count, size, start = struct.unpack_from("<HIL", raw, end + 10)
    added = bytearray()
    for a in spec["aliases"]:
        at = central[a["entry"]]
        n, m, k = struct.unpack_from("<HHH", raw, at + 28)
        name = a["name"].encode("utf-8")
        record = bytearray(raw[at:at + 46]) + name + raw[at + 46 + n:at + 46 + n + m + k]
        struct.pack_into("<H", record, 28, len(name))
        added += record
    count += len(spec["aliases"])
    raw = raw[:start + size] + added + raw[start + size:]
    end += len(added)
    struct.pack_into("<HHI", raw, end + 8, count, count, size + len(added))
open(path, "wb").write(raw)
)PY";
  Json spec = {{"path", path.string()}, {"entries", entries}, {"patch", patch}, {"aliases", aliases}};
  // The spec goes through a file: a crafted entry can be larger than an argument may be.
  const std::filesystem::path spec_file = path.string() + ".spec.json";
  write_file(spec_file, spec.dump());
  auto result = run_process({"/usr/bin/python3", "-c", kScript, spec_file.string()});
  std::filesystem::remove(spec_file);
  ASSERT_EQ(result.exit_code, 0) << result.err;
}

// A minimal valid version 2 manifest and document for one file "a.wav" of `project_name`.
inline Json manifest_v2(const std::string& file_id, bool includes_lexicon = false) {
  return Json{{"kind", "kerno_project_bundle"},
              {"version", 2},
              {"exported_at_ms", 5},
              {"project", {{"original_id", "p-src"}, {"name", "来源"}, {"created_at_ms", 3}, {"updated_at_ms", 4}}},
              {"files",
               Json::array({{{"original_file_id", file_id},
                             {"name", "a.wav"},
                             {"file_type", "paired"},
                             {"audio_entry", "audio/" + file_id + ".wav"}}})},
              {"includes_lexicon", includes_lexicon}};
}

inline Json document_v2(const std::string& file_id) {
  return Json{{"name", "来源"},
              {"created_at_ms", 3},
              {"updated_at_ms", 4},
              {"segments", Json::array()},
              {"files",
               Json::array({{{"original_file_id", file_id},
                             {"name", "a.wav"},
                             {"file_type", "paired"},
                             {"segments", Json::array({{{"idx", 0}, {"start_sec", 0.0}, {"end_sec", 1.0}, {"text", "一"}}})}}})},
              {"edit_log", Json::array()}};
}

// The entries of a valid one-file bundle, with `audio` as the audio entry.
inline Json bundle_entries(const std::string& file_id, const Json& audio, bool includes_lexicon = false) {
  Json entries = Json::array();
  entries.push_back(audio);
  entries.push_back({{"name", "manifest.json"}, {"text", manifest_v2(file_id, includes_lexicon).dump(2)}});
  entries.push_back({{"name", "project.json"}, {"text", document_v2(file_id).dump(2)}});
  return entries;
}

// A version 2 project bundle of `project_id` whose files are (id, name) pairs, each with one segment.
inline void project_bundle_zip(const std::filesystem::path& path, const std::string& project_id,
                               const std::string& project_name,
                               const std::vector<std::pair<std::string, std::string>>& files) {
  Json manifest_files = Json::array(), doc_files = Json::array(), entries = Json::array();
  for (const auto& [id, name] : files) {
    manifest_files.push_back(
        {{"original_file_id", id}, {"name", name}, {"file_type", "paired"}, {"audio_entry", "audio/" + id + ".wav"}});
    doc_files.push_back({{"original_file_id", id},
                         {"name", name},
                         {"file_type", "paired"},
                         {"segments", Json::array({{{"idx", 0}, {"start_sec", 0.0}, {"end_sec", 1.0}, {"text", name}}})}});
    entries.push_back({{"name", "audio/" + id + ".wav"}, {"text", "RIFF" + id}});
  }
  Json manifest = {{"kind", "kerno_project_bundle"},
                   {"version", 2},
                   {"exported_at_ms", 5},
                   {"project", {{"original_id", project_id}, {"name", project_name}, {"created_at_ms", 3}, {"updated_at_ms", 4}}},
                   {"files", manifest_files},
                   {"includes_lexicon", false}};
  Json doc = {{"name", project_name}, {"created_at_ms", 3}, {"updated_at_ms", 4}, {"files", doc_files}};
  entries.push_back({{"name", "manifest.json"}, {"text", manifest.dump(2)}});
  entries.push_back({{"name", "project.json"}, {"text", doc.dump(2)}});
  craft_zip(path, entries);
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace kerno::testing::bundles
