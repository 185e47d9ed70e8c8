// Which bundle entries are deflated and which are stored, read from the archive's central
// directory, and that a bundle of stored media imports as it was exported.
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "exchange/bundle_fixture.hpp"
#include "exchange/library_bundle_cmd.hpp"
#include "exchange/project_bundle/export.hpp"
#include "exchange/project_bundle/import.hpp"
#include "storage/queries.hpp"
#include "utils/crypto.hpp"

namespace fs = std::filesystem;
namespace pb = kerno::exchange::project_bundle;
using kerno::Json;
using kerno::testing::Library;
using kerno::testing::read_file;
using kerno::testing::TempDir;
using kerno::testing::write_file;
using namespace kerno::testing::bundles;

namespace {

constexpr int kStored = 0;
constexpr int kDeflated = 8;

// Reads a little-endian number of up to 4 bytes, starting from its last byte: the bytes 34 12 give
// 0x1234. The cast keeps bytes above 0x7F from being sign-extended, and at() throws if a damaged
// archive points past its end.
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
  return value;
}

// Every entry's compression method, as the central directory records it.
std::map<std::string, int> entry_methods(const fs::path& zip) {
  const std::string bytes = read_file(zip);
  // The end record sits at the back of the archive, so the search runs backwards and gets past
  // equal bytes inside earlier entry data.
  const std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(end, std::string::npos);
  // The EXPECT above does not stop the function, so without this return the reads below would
  // start from npos.
  if (end == std::string::npos) return {};
  std::map<std::string, int> methods;
  // The end record holds the directory's offset at byte 16 and the number of entries at byte 10.
  std::size_t at = le(bytes, end + 16, 4);
  for (std::uint32_t i = 0, count = le(bytes, end + 10, 2); i < count; ++i) {
    EXPECT_EQ(bytes.substr(at, 4), std::string("PK\x01\x02", 4));
    const std::size_t name_length = le(bytes, at + 28, 2);
    methods[bytes.substr(at + 46, name_length)] = static_cast<int>(le(bytes, at + 10, 2));
    // Each record is 46 fixed bytes followed by the name, the extra field and the comment. All
    // three lengths count, or the next signature check fails.
    at += 46 + name_length + le(bytes, at + 30, 2) + le(bytes, at + 32, 2);
  }
  return methods;
}

std::string digest(const fs::path& file) {
  return kerno::utils::crypto::to_hex(kerno::utils::crypto::sha256(read_file(file)));
}

std::string random_bytes(std::size_t size) {
  // The fixed seed gives the same bytes on every run, so whether deflate can shrink them does not
  // vary between runs.
  std::mt19937 gen(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(gen());
  return out;
}

struct Medium {
  const char* label;
  const char* ext;    // of the stored file; the content decides the method, not the name
  const char* codec;  // ffmpeg's encoder, or nullptr for a silent PCM WAV
  const char* format;
  int method;
};

fs::path peak_file(Library& lib, const std::string& project_id, const std::string& file_id, const std::string& suffix) {
  return lib.project_dir(project_id) / "peaks" / (file_id + suffix);
}

// One project with a file per medium; the first file has peak caches.
struct MediaProject {
  // The library must be declared before the project id, because members are initialised in this
  // order and the id comes from a call on the library.
  Library lib;
  std::string project = lib.project("媒体");
  std::vector<std::string> ids;

  // The ids keep the order of the media, so ids[i] belongs to media[i] and the tests pair them by
  // index. The list must not be empty, since the peak files go to ids[0].
  explicit MediaProject(const std::vector<Medium>& media) {
    for (const Medium& m : media) {
      const std::string id = lib.file(project, m.label, m.ext);
      ids.push_back(id);
      lib.segments(id, {std::string(m.label) + "一", std::string(m.label) + "二"});
      if (!m.codec) continue;  // the fixture's silent WAV stays
      // The file was already created under the extension from the table. ffmpeg overwrites it in
      // place, and the explicit -f sets the container, so MP3 data can sit in a file named .wav.
      const fs::path audio = lib.root() / lib.audio_path(id);
      auto r = kerno::testing::run_process({"/usr/bin/ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i",
                                            "anoisesrc=duration=2:amplitude=0.3:sample_rate=48000", "-ac", "1",
                                            "-c:a", m.codec, "-f", m.format, audio.string()});
      // A constructor cannot use ASSERT, which returns from the function, so a failed encoder run
      // is reported here and set-up goes on.
      EXPECT_EQ(r.exit_code, 0) << m.label << ": " << r.err;
    }
    const fs::path peaks = lib.project_dir(project) / "peaks";
    // Both levels have the same size and differ only in content: random bytes do not shrink under
    // deflate, zeros shrink to almost nothing. The export therefore has to judge the data, not the
    // name or length.
    write_file(peaks / (ids[0] + "_L0.dat"), random_bytes(40000));       // a noisy waveform
    write_file(peaks / (ids[0] + "_L1.dat"), std::string(40000, '\0'));  // silence
    // The metadata repeats the file id, so the test can see whether an import rewrites it for the
    // new file.
    write_file(peaks / (ids[0] + ".meta.json"), "{\"file_id\":\"" + ids[0] + "\",\"levels\":[0,1]}");
  }
};

// Labels double as file names and as map keys in the tests, so they must be unique. Row 0 also
// carries the peak files.
const std::vector<Medium> kMedia = {
    {"mp3", "mp3", "libmp3lame", "mp3", kStored},
    {"aac in m4a", "m4a", "aac", "ipod", kStored},
    {"vorbis", "ogg", "libvorbis", "ogg", kStored},
    {"opus", "opus", "libopus", "ogg", kStored},
    {"flac", "flac", "flac", "flac", kStored},
    {"mp3 named wav", "wav", "libmp3lame", "mp3", kStored},
    {"noise in PCM WAV", "wav", "pcm_s16le", "wav", kStored},  // deflate cannot shrink it
    {"silent PCM WAV", "wav", nullptr, nullptr, kDeflated},
};

}  // namespace

TEST(ProjectBundleExportCompression, CompressedMediaAndNoisyPeaksAreStoredAndTextIsDeflated) {
  MediaProject src(kMedia);
  TempDir out;
  const fs::path zip = out.path() / "media.zip";
  auto written = pb::export_project_bundle_to_path(src.lib.state(), src.project, "", zip, {}, true);
  ASSERT_TRUE(written) << written.error().message();

  const auto methods = entry_methods(zip);
  auto archive = pb::BundleArchive::open(zip);
  ASSERT_TRUE(archive);
  const Json manifest = Json::parse(*pb::read_zip_bytes(*archive, "manifest.json"));
  std::map<std::string, std::string> audio_entries;  // by file name
  for (const Json& file : manifest["files"]) audio_entries[file["name"]] = file["audio_entry"];
  // A missing or repeated name would shrink the map. Stopping here gives a clear failure before
  // at() below would throw.
  ASSERT_EQ(audio_entries.size(), kMedia.size());
  for (const Medium& m : kMedia) EXPECT_EQ(methods.at(audio_entries.at(m.label)), m.method) << m.label;
  const std::string peaks = "peaks/" + src.ids[0] + "/" + src.ids[0];
  EXPECT_EQ(methods.at(peaks + "_L0.dat"), kStored);
  EXPECT_EQ(methods.at(peaks + "_L1.dat"), kDeflated);
  for (const char* text : {"manifest.json", "project.json", "lexicon.json"})
    EXPECT_EQ(methods.at(text), kDeflated) << text;

  // Stored or deflated, every entry reads the same after a round trip through a fresh library.
  Library fresh;
  // The fresh library holds no files that could clash, so the list of renames stays empty.
  auto detail = pb::import_project_bundle_from_path_with_renames(fresh.state(), zip, {});
  ASSERT_TRUE(detail) << detail.error().message();
  ASSERT_EQ(detail->files.size(), kMedia.size());
  auto conn = fresh.conn();
  std::map<std::string, std::string> imported_ids;  // by file name
  // Imported files are looked up by name, so the test does not depend on their ids or their order
  // matching the source.
  for (const auto& file : detail->files) imported_ids[file.name] = file.id;
  for (std::size_t i = 0; i < kMedia.size(); ++i) {
    SCOPED_TRACE(kMedia[i].label);
    auto imported = kerno::storage::queries::file_detail_from_conn(*conn, imported_ids.at(kMedia[i].label));
    ASSERT_TRUE(imported);
    // Audio paths are relative to their library's root, so each side is resolved against its own.
    // Digests keep a failure message to two short strings instead of whole media files.
    EXPECT_EQ(digest(fresh.root() / *imported->audio_path), digest(src.lib.root() / src.lib.audio_path(src.ids[i])));
    ASSERT_EQ(imported->segments.size(), 2u);
    EXPECT_EQ(imported->segments[1].text, std::string(kMedia[i].label) + "二");
  }
  const std::string first = imported_ids.at(kMedia[0].label);
  for (const char* level : {"_L0.dat", "_L1.dat"})
    EXPECT_EQ(digest(peak_file(fresh, detail->id, first, level)),
              digest(peak_file(src.lib, src.project, src.ids[0], level)))
        << level;
  // The metadata is the one peak file that must differ from the source: the imported file's id
  // replaces the old one, and the rest stays byte for byte.
  EXPECT_EQ(read_file(peak_file(fresh, detail->id, first, ".meta.json")),
            "{\"file_id\":\"" + first + "\",\"levels\":[0,1]}");
}

TEST(LibraryBundleExportCompression, ANestedBundleOfStoredMediaIsStoredAgain) {
  // With a single MP3 the inner project bundle is mostly stored, already compressed data, so
  // deflating it again in the outer archive would gain next to nothing.
  MediaProject src({kMedia[0]});
  TempDir out;
  const fs::path zip = out.path() / "library.zip";
  auto written = kerno::exchange::library_bundle_cmd::export_library_bundle_to_path(src.lib.state(), zip, std::nullopt,
                                                                                   std::nullopt, {});
  ASSERT_TRUE(written) << written.error().message();
  const auto methods = entry_methods(zip);
  EXPECT_EQ(methods.at("projects/" + src.project + ".zip"), kStored);
  EXPECT_EQ(methods.at("manifest.json"), kDeflated);
}

// The import's guards hold for stored entries as they do for deflated ones.
TEST(ProjectBundleImportOfStoredEntries, ChecksumsSizesAndTheBudgetAreEnforced) {
  const std::string id = "5b0b6f6e-1f1e-4c6e-9a51-2f0d8f1d2c3b";
  TempDir dir;
  const fs::path noise = dir.path() / "noise.wav";
  write_file(noise, random_bytes(3000));
  const Json stored_audio = {{"name", "audio/" + id + ".wav"}, {"file", noise.string()}, {"store", true}};
  struct Case {
    const char* label;
    Json patch;
    std::uint64_t budget;
    const char* code;
    const char* message;  // a part of the display text
  };
  // Patches alter only the headers, never the data. Entry 0 is the audio, 1 the manifest and 2 the
  // document, in the order bundle_entries adds them. Each size 0xF0000000 is 4,026,531,840 bytes:
  // two make 8,053,063,680 and stay under the limit of 10,737,418,240, so it takes all three,
  // 12,079,595,520, to pass it. In the last case the 3,000 audio bytes alone exceed a budget of
  // 2,999 by one.
  const Case cases[] = {
      {"bad CRC", Json::array({{{"entry", 0}, {"field", "crc"}, {"value", 0x1234567}}}), pb::kBundleSizeLimit,
       "bundle_read_entry", "Invalid checksum"},
      {"declared smaller than the data", Json::array({{{"entry", 0}, {"field", "size"}, {"value", 1000}}}),
       pb::kBundleSizeLimit, "bundle_read_entry", ""},
      {"declared sizes over 10 GiB",
       Json::array({{{"entry", 0}, {"field", "size"}, {"value", 0xF0000000u}},
                    {{"entry", 1}, {"field", "size"}, {"value", 0xF0000000u}},
                    {{"entry", 2}, {"field", "size"}, {"value", 0xF0000000u}}}),
       pb::kBundleSizeLimit, "bundle_uncompressed_too_large", "（>10737418240 字节）"},
      {"more than the import may write", Json::array(), 2999, "bundle_uncompressed_too_large", "（>2999 字节）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = dir.path() / "stored.zip";
    fs::remove(zip);
    craft_zip(zip, bundle_entries(id, stored_audio), c.patch);
    // Guards the set-up: if the audio were deflated, the case would pass or fail without touching
    // the path for stored entries.
    ASSERT_EQ(entry_methods(zip).at("audio/" + id + ".wav"), kStored);
    // Each case gets its own library, so the row count below speaks for this import alone.
    Library lib;
    pb::WriteBudget budget(c.budget);
    auto result = pb::import_project_bundle_from_path_with_renames(lib.state(), zip, {}, budget);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), c.code) << result.error().message();
    EXPECT_NE(result.error().message().find(c.message), std::string::npos) << result.error().message();
    // A refused import must leave no file rows, even when the error appears only while an entry is
    // being read.
    EXPECT_EQ(lib.one("SELECT COUNT(*) FROM files"), "0");
  }
}
