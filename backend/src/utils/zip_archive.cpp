/*
 * Writes and reads zip archives through a table of functions that library::table() supplies;
 * create, create_in_memory and open check it first and return its error text when it has no
 * functions. A writer collects entries in a builder and finishes with commit, which closes the
 * partial file and renames it to the target, or with commit_to_bytes for an archive in memory. A
 * reader lists the entries once when it opens; read streams one of them in chunks to a sink under
 * size limits, and read_to_string and extract_to_file supply such sinks.
 */
#include "utils/zip_archive.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "utils/whole_file.hpp"
#include "utils/zip_library.hpp"

// Defined only where the library's code is linked into the binary itself (tests, benchmarks).
extern "C" const kerno::utils::zip::library::Api* kerno_zip_api() __attribute__((weak));

namespace kerno::utils::zip {
namespace fs = std::filesystem;

const module_table::Table<library::Api>& library::table() {
  return module_table::load_once<library::Api>(kerno_zip_api, library::kNames);
}

library::EntryStream::~EntryStream() = default;
library::Archive::~Archive() = default;
library::Builder::~Builder() = default;

namespace {

constexpr std::size_t kChunk = 64 * 1024;

Error error_of(ErrorKind kind, std::string detail) { return Error{kind, std::move(detail)}; }

}  // namespace

struct ArchiveWriter::State {
  fs::path target;
  fs::path partial;
  Existing existing = Existing::keep;
  std::unique_ptr<library::Builder> builder;
  bool done = false;

  // The builder goes first, so that it is finished with the partial file before that is removed.
  // Removal is only for an archive not committed; an in-memory one has an empty path and nothing
  // to remove. The error_code form keeps a failed removal from throwing out of the destructor.
  ~State() {
    builder.reset();
    if (!done && !partial.empty()) {
      std::error_code ec;
      fs::remove(partial, ec);
    }
  }
};

// These members are defined after State because unique_ptr needs the complete type to delete it. A
// moved-from writer has no state, so only assignment or destruction may follow; assigning over a
// writer destroys its old state and with it an uncommitted partial file.
ArchiveWriter::ArchiveWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

std::expected<ArchiveWriter, Error> ArchiveWriter::create(fs::path target, fs::path partial, Existing existing) {
  const auto& table = library::table();
  if (!table.api) return std::unexpected(error_of(ErrorKind::write_failed, table.unavailable_text));
  auto state = std::make_unique<State>();
  state->target = std::move(target);
  // Stored before the library is called: the parameter is moved from here on, so the message below
  // reads state->partial, and a failure also runs State's clean-up on that path.
  state->partial = std::move(partial);
  state->existing = existing;
  auto builder = table.api->create(state->partial);
  if (!builder)
    return std::unexpected(
        error_of(ErrorKind::write_failed, fmt::format("open {}: {}", state->partial.string(), builder.error())));
  state->builder = std::move(*builder);
  return ArchiveWriter(std::move(state));
}

std::expected<ArchiveWriter, Error> ArchiveWriter::create_in_memory() {
  const auto& table = library::table();
  if (!table.api) return std::unexpected(error_of(ErrorKind::write_failed, table.unavailable_text));
  auto builder = table.api->create_in_memory();
  if (!builder)
    return std::unexpected(error_of(ErrorKind::write_failed, fmt::format("in-memory archive: {}", builder.error())));
  // Target and partial stay empty, so this writer is to be finished with commit_to_bytes; commit
  // would try to rename an empty path.
  auto state = std::make_unique<State>();
  state->builder = std::move(*builder);
  return ArchiveWriter(std::move(state));
}

std::expected<void, Error> ArchiveWriter::add_bytes(std::string_view name, std::string bytes, Compression compression) {
  auto added = state_->builder->add_bytes(name, std::move(bytes), compression);
  if (!added) return std::unexpected(error_of(ErrorKind::write_failed, std::move(added.error())));
  return {};
}

std::expected<void, Error> ArchiveWriter::add_file(std::string_view name, const fs::path& source,
                                                   Compression compression) {
  auto added = state_->builder->add_file(name, source, compression);
  if (!added) return std::unexpected(error_of(ErrorKind::write_failed, std::move(added.error())));
  return {};
}

std::expected<void, Error> ArchiveWriter::commit(const std::function<bool()>& cancelled) {
  // Closing comes before the rename, so the target's name only goes to a completed archive. On an
  // error return done stays false and the partial file goes with the writer.
  if (auto closed = state_->builder->close(cancelled); !closed)
    return std::unexpected(error_of(ErrorKind::write_failed, std::move(closed.error())));
  // RENAME_NOREPLACE makes the test for an existing target part of the rename itself, so a file
  // that appears at the last moment is not overwritten.
  const unsigned flags = state_->existing == Existing::replace ? 0u : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, state_->partial.c_str(), AT_FDCWD, state_->target.c_str(), flags) != 0) {
    int err = errno;
    if (err == EEXIST && flags == RENAME_NOREPLACE)
      return std::unexpected(error_of(ErrorKind::target_exists,
                                      fmt::format("rename to {}: {}", state_->target.string(), std::strerror(err))));
    return std::unexpected(error_of(ErrorKind::rename_failed, std::strerror(err)));
  }
  state_->done = true;
  return {};
}

std::expected<std::string, Error> ArchiveWriter::commit_to_bytes() {
  auto bytes = state_->builder->close_to_bytes();
  if (!bytes) return std::unexpected(error_of(ErrorKind::write_failed, std::move(bytes.error())));
  state_->done = true;
  return std::move(*bytes);
}

struct ArchiveReader::State {
  std::unique_ptr<library::Archive> archive;
  // Position i here is entry i of the archive; read uses one index for both, so the order must not
  // change.
  std::vector<EntryInfo> entries;
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

std::expected<ArchiveReader, Error> ArchiveReader::open(const fs::path& path) {
  const auto& table = library::table();
  if (!table.api) return std::unexpected(error_of(ErrorKind::open_failed, table.unavailable_text));
  auto archive = table.api->open(path);
  if (!archive) return std::unexpected(error_of(ErrorKind::open_failed, std::move(archive.error())));
  auto state = std::make_unique<State>();
  state->archive = std::move(*archive);
  const std::int64_t count = state->archive->entry_count();
  for (std::int64_t i = 0; i < count; ++i) {
    auto stat = state->archive->stat(static_cast<std::uint64_t>(i));
    // One entry whose details cannot be read fails the whole open, so a reader never holds a
    // partial list.
    if (!stat) return std::unexpected(error_of(ErrorKind::open_failed, std::move(stat.error())));
    EntryInfo info;
    info.name = std::move(stat->name);
    info.declared_size = stat->size;
    info.compressed_size = stat->compressed_size;
    if (stat->stored) info.compression = Compression::store;
    info.is_directory = !info.name.empty() && info.name.back() == '/';
    state->entries.push_back(std::move(info));
  }
  return ArchiveReader(std::move(state));
}

const std::vector<EntryInfo>& ArchiveReader::entries() const { return state_->entries; }

std::optional<std::size_t> ArchiveReader::find(std::string_view name) const {
  // With duplicate names the first one wins.
  for (std::size_t i = 0; i < state_->entries.size(); ++i)
    if (state_->entries[i].name == name) return i;
  return std::nullopt;
}

std::expected<void, Error> ArchiveReader::read(std::size_t index, std::uint64_t limit,
                                               const std::function<bool(std::span<const char>)>& sink) const {
  // at() throws std::out_of_range for an index past the list, unlike the failures below, which are
  // returned.
  const EntryInfo& info = state_->entries.at(index);
  if (info.declared_size > limit)
    return std::unexpected(error_of(ErrorKind::entry_too_large,
                                    fmt::format("{} declares {} bytes, limit {}", info.name, info.declared_size, limit)));
  auto file = state_->archive->open_entry(index);
  if (!file) return std::unexpected(error_of(ErrorKind::read_failed, std::move(file.error())));
  std::array<char, kChunk> buffer;
  std::uint64_t total = 0;
  for (;;) {
    auto n = (*file)->read(buffer);
    if (!n)
      return std::unexpected(error_of(ErrorKind::read_failed,
                                      fmt::format("{}: {}", info.name, n.error().checksum ? "Invalid checksum" : n.error().text)));
    if (*n == 0) break;
    total += *n;
    // Both size tests run before the sink, so it never gets bytes beyond the limit. The limit is
    // tested first: with 10 bytes declared and a limit of 100, a total of 150 is entry_too_large
    // and a total of 50 is entry_inconsistent.
    if (total > limit)
      return std::unexpected(
          error_of(ErrorKind::entry_too_large, fmt::format("{} inflates past the limit of {} bytes", info.name, limit)));
    if (total > info.declared_size)
      return std::unexpected(error_of(ErrorKind::entry_inconsistent,
                                      fmt::format("{} inflates past its declared {} bytes", info.name, info.declared_size)));
    // The span points into the buffer that the next read overwrites, so a sink must copy what it
    // keeps. It may already hold bytes when a later chunk fails.
    if (!sink(std::span<const char>(buffer.data(), *n)))
      return std::unexpected(error_of(ErrorKind::read_failed, fmt::format("{}: writing the entry failed", info.name)));
  }
  return {};
}
std::expected<std::string, Error> ArchiveReader::read_to_string(std::size_t index, std::uint64_t limit) const {
  std::string out;
  auto status = read(index, limit, [&out](std::span<const char> chunk) {
    out.append(chunk.data(), chunk.size());
    return true;
  });
  if (!status) return std::unexpected(status.error());
  return out;
}

std::expected<void, Error> ArchiveReader::extract_to_file(std::size_t index, std::uint64_t limit,
                                                          const fs::path& out,
                                                          const std::function<bool()>& cancelled) const {
  // O_EXCL refuses an existing file, so the removal at the end only concerns a file made by this
  // call.
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::unexpected(error_of(errno == EEXIST ? ErrorKind::target_exists : ErrorKind::write_failed,
                                    fmt::format("create {}: {}", out.string(), std::strerror(errno))));
  auto status = read(index, limit, [fd, &cancelled](std::span<const char> chunk) {
    // Asked once per chunk. Stopping looks like a failed write to read, so a cancelled extraction
    // comes back as read_failed.
    if (cancelled && cancelled()) return false;
    return utils::whole_file::write_all(fd, std::string_view(chunk.data(), chunk.size())).has_value();
  });
  // The file is closed on success and failure alike, but a close error counts only if nothing
  // failed before it.
  if (::close(fd) != 0 && status)
    status = std::unexpected(error_of(ErrorKind::write_failed, fmt::format("close {}: {}", out.string(), std::strerror(errno))));
  if (!status) {
    std::error_code ec;
    fs::remove(out, ec);
  }
  return status;
}

}  // namespace utils::zip
