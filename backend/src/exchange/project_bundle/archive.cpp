/*
 * Opens exchange bundles and reads or extracts their entries under size limits, turning zip,
 * parser and file errors into command errors. An archive keeps its reader together with the file
 * it was opened from, so the overlap scan looks at that same file. JSON entries go through a
 * capped read in memory and then the parser, while extraction streams to disk and charges a budget
 * shared by the whole import. Callers that use more than the bundle's kind are expected to run the
 * scan first, as open_scanned_bundle does.
 */
#include "exchange/project_bundle/archive.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <limits>

#include "utils/json_input.hpp"
#include "utils/stop_request.hpp"
#include "utils/zip_layout.hpp"

namespace kerno::exchange::project_bundle {

namespace fs = std::filesystem;
namespace zip = utils::zip;

namespace {

// The reader's detail without the entry name it begins with.
std::string reader_text(std::string_view name, const std::string& detail) {
  // With the name "a.json", the detail "a.json: bad data" becomes "bad data", so the name is not
  // shown twice once the command error adds it.
  const std::string prefix = std::string(name) + ": ";
  return detail.starts_with(prefix) ? detail.substr(prefix.size()) : detail;
}

std::expected<std::size_t, CommandError> find_entry(const BundleArchive& archive, std::string_view name) {
  auto index = archive.reader().find(name);
  if (!index) return std::unexpected(CommandError::bundle_missing_entry(name, kEntryNotFound));
  return *index;
}

// An existing target or a failed write concerns the output file, not the bundle, and is therefore
// reported as a write error. `limit` matters only for the message about an entry that is too
// large.
CommandError read_error(std::string_view name, const zip::Error& error, std::uint64_t limit) {
  switch (error.kind) {
    case zip::ErrorKind::entry_too_large:
      return CommandError::bundle_entry_too_large(name, limit);
    case zip::ErrorKind::target_exists:
    case zip::ErrorKind::write_failed:
      return CommandError::bundle_write_audio(error.detail);
    default:
      return CommandError::bundle_read_entry(name, reader_text(name, error.detail));
  }
}

}  // namespace

std::expected<BundleArchive, CommandError> BundleArchive::open(const fs::path& path) {
  // The reader opens the checked file again through its descriptor; its budgets bound the rest.
  auto file = utils::limited_read::PickedFile::open(path, std::numeric_limits<std::uint64_t>::max());
  if (!file) return std::unexpected(CommandError::bundle_open(file.error().text));
  auto reader = zip::ArchiveReader::open(file->reopen_path());
  if (!reader) return std::unexpected(CommandError::bundle_read(reader.error().detail));
  return BundleArchive(std::move(*reader), std::move(*file));
}

std::expected<void, CommandError> scan_bundle_entries(const BundleArchive& archive) {
  std::uint64_t total = 0;
  for (const auto& entry : archive.reader().entries()) {
    const std::string& name = entry.name;
    // Directory entries are skipped before the checks below, and their sizes do not enter the
    // total.
    if (!name.empty() && (name.back() == '/' || name.back() == '\\')) continue;
    // Matches the two dots anywhere, so a name such as "a..b.json" is refused as well.
    if (name.find("..") != std::string::npos) return std::unexpected(CommandError::bundle_unsafe_zip_path());
    if (!name.empty() && (name.front() == '/' || name.front() == '\\'))
      return std::unexpected(CommandError::bundle_unsafe_zip_path());
    // The sum saturates instead of wrapping: with a total of 10 and a declared size of max - 5,
    // the room is max - 10, so the total becomes max and fails the limit check.
    const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - total;
    total = entry.declared_size > room ? std::numeric_limits<std::uint64_t>::max() : total + entry.declared_size;
    if (total > kBundleSizeLimit) return std::unexpected(CommandError::bundle_uncompressed_too_large(kBundleSizeLimit));
  }
  // Records that share bytes would inflate one stored entry many times over.
  auto ranges = zip::entry_ranges(archive.file().reopen_path());
  if (!ranges) return std::unexpected(CommandError::bundle_read(ranges.error()));
  // The sizes above are only declared ones; this check covers entries that point at the same
  // stored bytes, and the error names the first such pair.
  if (auto overlap = zip::first_overlap(std::move(*ranges)))
    return std::unexpected(CommandError::bundle_overlapping_entries(overlap->first, overlap->second));
  return {};
}

std::expected<std::string, CommandError> read_zip_bytes(const BundleArchive& archive, std::string_view name) {
  // The name alone picks the cap: 4 MiB for the manifest, 64 MiB for any other entry.
  return read_zip_bytes_within(archive, name, name == kManifestEntry ? kManifestEntryLimit : kJsonEntryLimit);
}

std::expected<std::string, CommandError> read_zip_bytes_within(const BundleArchive& archive, std::string_view name,
                                                               std::uint64_t limit) {
  auto index = find_entry(archive, name);
  if (!index) return std::unexpected(std::move(index.error()));
  auto bytes = archive.reader().read_to_string(*index, limit);
  if (!bytes) return std::unexpected(read_error(name, bytes.error(), limit));
  return std::move(*bytes);
}

std::expected<Json, CommandError> read_zip_document(const BundleArchive& archive, std::string_view name) {
  auto bytes = read_zip_bytes(archive, name);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  auto value = utils::json_input::parse(*bytes, utils::json_input::Repeats::Note, utils::json_input::kMaxFileValues);
  if (!value) return std::unexpected(CommandError::bundle_json_parse(name, value.error().message));
  return std::move(*value);
}

// All or nothing: a refused amount leaves the budget unchanged, and comparing first keeps the
// unsigned subtraction from wrapping. Taking exactly what is left is allowed.
std::expected<void, CommandError> WriteBudget::take(std::uint64_t bytes) {
  if (bytes > left_) return std::unexpected(exhausted());
  left_ -= bytes;
  return {};
}

// Reports the limit of the whole import, not the rest that happened to be left.
CommandError WriteBudget::exhausted() const { return CommandError::bundle_uncompressed_too_large(limit_); }

CommandError import_interrupted() { return CommandError::import_project_bundle("导入已中止，资料库未改动。"); }

std::expected<void, CommandError> extract_zip_entry(const BundleArchive& archive, std::string_view name,
                                                    const fs::path& out, WriteBudget& budget) {
  auto index = find_entry(archive, name);
  if (!index) return std::unexpected(std::move(index.error()));
  // What is left of the budget caps the inflating itself, so an entry cannot first fill the disk
  // and be refused afterwards.
  const std::uint64_t limit = std::min<std::uint64_t>(budget.left(), kBundleSizeLimit);
  auto done = archive.reader().extract_to_file(*index, limit, out, utils::stop_request::stop_requested);
  // Asked first, so that a failure during a stop request is reported as an interruption whatever
  // error the reader gave.
  if (!done && utils::stop_request::stop_requested()) return std::unexpected(import_interrupted());
  // A limit below the bundle limit means that the budget was the tighter bound. With 3 GiB left, a
  // 4 GiB entry fails because the import is used up, not because the entry alone is too large.
  if (!done && done.error().kind == zip::ErrorKind::entry_too_large && limit < kBundleSizeLimit)
    return std::unexpected(budget.exhausted());
  if (!done) return std::unexpected(read_error(name, done.error(), limit));
  std::error_code ec;
  // The charge is the size found on disk, not the size the archive declares.
  const std::uint64_t written = fs::file_size(out, ec);
  if (ec) return std::unexpected(CommandError::bundle_write_audio(ec.message()));
  return budget.take(written);
}

// Runs no entry scan and reads only the manifest, under its own cap, so the answer says nothing
// about the other entries.
std::expected<std::string, CommandError> peek_exchange_bundle_kind(const fs::path& path) {
  auto archive = BundleArchive::open(path);
  if (!archive) return std::unexpected(std::move(archive.error()));
  auto value = read_zip_document(*archive, kManifestEntry);
  if (!value) return std::unexpected(std::move(value.error()));
  // A manifest that is not an object is treated like one without a usable kind.
  if (auto kind = value->is_object() ? string_field(*value, "kind") : std::nullopt) return *kind;
  return std::unexpected(CommandError::bundle_unsupported_kind());
}

}  // namespace kerno::exchange::project_bundle
