#pragma once
// Guarded reading of exchange bundles (zip): every entry name and declared size is checked
// before anything is used, and no entry is inflated past its declared size or the bundle limit.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/command_error.hpp"
#include "utils/json.hpp"
#include "utils/limited_read.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::exchange::project_bundle {

// Bounds the declared uncompressed size of a whole bundle and of any entry read from it.
inline constexpr std::uint64_t kBundleSizeLimit = 10737418240ull;

// Bounds a JSON entry (a project document, peak metadata, a lexicon).
inline constexpr std::uint64_t kJsonEntryLimit = 64ull << 20;

// Bounds "manifest.json": it names files and projects, never their content.
inline constexpr std::uint64_t kManifestEntryLimit = 4ull << 20;
inline constexpr const char* kManifestEntry = "manifest.json";

// The reader's text for an absent entry.
inline constexpr const char* kEntryNotFound = "specified file not found in archive";

using base::command_error::CommandError;

class BundleArchive {
 public:
  // bundle_open when the file cannot be opened, bundle_read when it is no zip archive.
  static std::expected<BundleArchive, CommandError> open(const std::filesystem::path& path);

  const utils::zip::ArchiveReader& reader() const { return reader_; }
  // The file that was opened, whatever its picked path names by now.
  const utils::limited_read::PickedFile& file() const { return file_; }
  bool has_entry(std::string_view name) const { return reader_.find(name).has_value(); }

 private:
  BundleArchive(utils::zip::ArchiveReader reader, utils::limited_read::PickedFile file)
      : reader_(std::move(reader)), file_(std::move(file)) {}
  utils::zip::ArchiveReader reader_;
  utils::limited_read::PickedFile file_;
};

// Refuses names with ".." or a leading "/" or "\", declared sizes over the limit in total and
// entries whose bytes overlap (bundle_overlapping_entries); directory entries are passed over.
std::expected<void, CommandError> scan_bundle_entries(const BundleArchive& archive);

// The entry's bytes in memory, at most kJsonEntryLimit (kManifestEntryLimit for the manifest).
std::expected<std::string, CommandError> read_zip_bytes(const BundleArchive& archive, std::string_view name);
// As read_zip_bytes, at most `limit` bytes (bundle_entry_too_large past it).
std::expected<std::string, CommandError> read_zip_bytes_within(const BundleArchive& archive, std::string_view name,
                                                               std::uint64_t limit);

// What one import writes to disk, counted per write: an entry written twice counts twice.
class WriteBudget {
 public:
  explicit WriteBudget(std::uint64_t limit = kBundleSizeLimit) : left_(limit), limit_(limit) {}
  // Takes `bytes`; bundle_uncompressed_too_large when the import would pass the limit.
  std::expected<void, CommandError> take(std::uint64_t bytes);
  std::uint64_t left() const { return left_; }
  CommandError exhausted() const;

 private:
  std::uint64_t left_;
  std::uint64_t limit_;
};

// Streams the entry into a new file; the bytes it inflates to are taken from `budget`, and
// inflating stops as soon as they would pass it. A stop request ends it (import_interrupted);
// a failed extraction leaves no file behind.
std::expected<void, CommandError> extract_zip_entry(const BundleArchive& archive, std::string_view name,
                                                    const std::filesystem::path& out, WriteBudget& budget);

// An import ended early because the program was told to stop.
CommandError import_interrupted();

// The entry as a JSON document (depth- and value-bounded, repeated keys noted), or the parser's text.
std::expected<Json, CommandError> read_zip_document(const BundleArchive& archive, std::string_view name);

// Parses the entry as one record: `R::from_json` gives the record or the parser's text.
template <class R>
std::expected<R, CommandError> read_zip_json(const BundleArchive& archive, std::string_view name) {
  auto value = read_zip_document(archive, name);
  if (!value) return std::unexpected(std::move(value.error()));
  auto record = R::from_json(*value);
  if (!record) return std::unexpected(CommandError::bundle_json_parse(name, record.error()));
  return std::move(*record);
}

template <class M>
struct ScannedBundle {
  BundleArchive archive;
  M manifest;
};

// Opens the archive, scans every entry and reads "manifest.json" as `M`.
template <class M>
std::expected<ScannedBundle<M>, CommandError> open_scanned_bundle(const std::filesystem::path& path) {
  auto archive = BundleArchive::open(path);
  if (!archive) return std::unexpected(std::move(archive.error()));
  if (auto r = scan_bundle_entries(*archive); !r) return std::unexpected(std::move(r.error()));
  auto manifest = read_zip_json<M>(*archive, kManifestEntry);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  return ScannedBundle<M>{std::move(*archive), std::move(*manifest)};
}

// The text of the manifest's "kind" member; nothing else of the bundle is read.
std::expected<std::string, CommandError> peek_exchange_bundle_kind(const std::filesystem::path& path);

}  // namespace kerno::exchange::project_bundle
