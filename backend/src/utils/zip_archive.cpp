#include "utils/zip_archive.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#include <zip.h>

#include <fmt/format.h>

#include <array>

#include "utils/whole_file.hpp"

namespace kerno::utils::zip {
namespace fs = std::filesystem;

namespace {

constexpr zip_uint16_t kDosDate1980 = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
constexpr zip_uint32_t kUnixFileMode0644 = (0100644u) << 16;
// zlib's own default; libzip's "default" (0) would be the slowest level, 9.
constexpr zip_uint32_t kDeflateLevel = 6;
constexpr std::size_t kChunk = 64 * 1024;

Error error_of(ErrorKind kind, std::string detail) { return Error{kind, std::move(detail)}; }

std::string archive_error_text(zip_t* archive) { return zip_strerror(archive); }

std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

}  // namespace

struct ArchiveWriter::State {
  fs::path target;
  fs::path partial;
  Existing existing = Existing::keep;
  zip_t* archive = nullptr;
  zip_source_t* memory = nullptr;  // the in-memory archive's bytes, kept past zip_close
  bool done = false;

  ~State() {
    if (archive) zip_discard(archive);
    if (memory) zip_source_free(memory);
    if (!done && !partial.empty()) {
      std::error_code ec;
      fs::remove(partial, ec);
    }
  }

  std::expected<void, Error> add(std::string_view name, zip_source_t* source, Compression compression) {
    if (!source) return std::unexpected(error_of(ErrorKind::write_failed, archive_error_text(archive)));
    zip_int64_t index = zip_file_add(archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return std::unexpected(error_of(ErrorKind::write_failed, archive_error_text(archive)));
    }
    auto at = static_cast<zip_uint64_t>(index);
    zip_int32_t method = compression == Compression::deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_file_set_dostime(archive, at, kDosTimeMidnight, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kUnixFileMode0644) != 0 ||
        zip_set_file_compression(archive, at, method, compression == Compression::deflate ? kDeflateLevel : 0) != 0)
      return std::unexpected(error_of(ErrorKind::write_failed, archive_error_text(archive)));
    return {};
  }

  std::vector<std::unique_ptr<std::string>> buffers;  // kept until the archive is written
};

ArchiveWriter::ArchiveWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveWriter::ArchiveWriter(ArchiveWriter&&) noexcept = default;
ArchiveWriter& ArchiveWriter::operator=(ArchiveWriter&&) noexcept = default;
ArchiveWriter::~ArchiveWriter() = default;

std::expected<ArchiveWriter, Error> ArchiveWriter::create(fs::path target, fs::path partial, Existing existing) {
  auto state = std::make_unique<State>();
  state->target = std::move(target);
  state->partial = std::move(partial);
  state->existing = existing;
  int code = 0;
  state->archive = zip_open(state->partial.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!state->archive)
    return std::unexpected(
        error_of(ErrorKind::write_failed, fmt::format("open {}: {}", state->partial.string(), open_error_text(code))));
  return ArchiveWriter(std::move(state));
}

std::expected<ArchiveWriter, Error> ArchiveWriter::create_in_memory() {
  auto state = std::make_unique<State>();
  zip_error_t error;
  zip_error_init(&error);
  state->memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (state->memory) {
    state->archive = zip_open_from_source(state->memory, ZIP_TRUNCATE, &error);
    if (state->archive) zip_source_keep(state->memory);
  }
  if (!state->archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return std::unexpected(error_of(ErrorKind::write_failed, fmt::format("in-memory archive: {}", text)));
  }
  zip_error_fini(&error);
  return ArchiveWriter(std::move(state));
}

std::expected<void, Error> ArchiveWriter::add_bytes(std::string_view name, std::string bytes, Compression compression) {
  auto& kept = state_->buffers.emplace_back(std::make_unique<std::string>(std::move(bytes)));
  return state_->add(name, zip_source_buffer(state_->archive, kept->data(), kept->size(), 0), compression);
}

std::expected<void, Error> ArchiveWriter::add_file(std::string_view name, const fs::path& source,
                                                   Compression compression) {
  return state_->add(name, zip_source_file(state_->archive, source.c_str(), 0, 0), compression);
}

std::expected<void, Error> ArchiveWriter::commit(const std::function<bool()>& cancelled) {
  if (cancelled) {
    zip_register_cancel_callback_with_state(
        state_->archive,
        [](zip_t*, void* ud) -> int { return (*static_cast<const std::function<bool()>*>(ud))() ? 1 : 0; }, nullptr,
        const_cast<std::function<bool()>*>(&cancelled));
  }
  if (zip_close(state_->archive) != 0)
    return std::unexpected(error_of(ErrorKind::write_failed, archive_error_text(state_->archive)));
  state_->archive = nullptr;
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
  if (zip_close(state_->archive) != 0)
    return std::unexpected(error_of(ErrorKind::write_failed, archive_error_text(state_->archive)));
  state_->archive = nullptr;
  zip_source_t* source = state_->memory;
  auto source_error = [source] { return std::string(zip_error_strerror(zip_source_error(source))); };
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
    return std::unexpected(error_of(ErrorKind::write_failed, source_error()));
  std::string bytes(static_cast<std::size_t>(stat.size), '\0');
  if (zip_source_open(source) != 0) return std::unexpected(error_of(ErrorKind::write_failed, source_error()));
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    zip_int64_t n = zip_source_read(source, bytes.data() + filled, bytes.size() - filled);
    if (n <= 0) break;
    filled += static_cast<std::size_t>(n);
  }
  zip_source_close(source);
  if (filled != bytes.size()) return std::unexpected(error_of(ErrorKind::write_failed, source_error()));
  state_->done = true;
  return bytes;
}

struct ArchiveReader::State {
  zip_t* archive = nullptr;
  std::vector<EntryInfo> entries;
  ~State() {
    if (archive) zip_discard(archive);
  }
};

ArchiveReader::ArchiveReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

std::expected<ArchiveReader, Error> ArchiveReader::open(const fs::path& path) {
  auto state = std::make_unique<State>();
  int code = 0;
  state->archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!state->archive) return std::unexpected(error_of(ErrorKind::open_failed, open_error_text(code)));
  zip_int64_t count = zip_get_num_entries(state->archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(state->archive, static_cast<zip_uint64_t>(i), 0, &stat) != 0 || !(stat.valid & ZIP_STAT_NAME))
      return std::unexpected(error_of(ErrorKind::open_failed, archive_error_text(state->archive)));
    EntryInfo info;
    info.name = stat.name;
    info.declared_size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    info.compressed_size = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
    if ((stat.valid & ZIP_STAT_COMP_METHOD) && stat.comp_method == ZIP_CM_STORE) info.compression = Compression::store;
    info.is_directory = !info.name.empty() && info.name.back() == '/';
    state->entries.push_back(std::move(info));
  }
  return ArchiveReader(std::move(state));
}

const std::vector<EntryInfo>& ArchiveReader::entries() const { return state_->entries; }

std::optional<std::size_t> ArchiveReader::find(std::string_view name) const {
  for (std::size_t i = 0; i < state_->entries.size(); ++i)
    if (state_->entries[i].name == name) return i;
  return std::nullopt;
}

std::expected<void, Error> ArchiveReader::read(std::size_t index, std::uint64_t limit,
                                               const std::function<bool(std::span<const char>)>& sink) const {
  const EntryInfo& info = state_->entries.at(index);
  if (info.declared_size > limit)
    return std::unexpected(error_of(ErrorKind::entry_too_large,
                                    fmt::format("{} declares {} bytes, limit {}", info.name, info.declared_size, limit)));
  zip_file_t* file = zip_fopen_index(state_->archive, index, 0);
  if (!file) return std::unexpected(error_of(ErrorKind::read_failed, archive_error_text(state_->archive)));
  std::array<char, kChunk> buffer;
  std::uint64_t total = 0;
  std::expected<void, Error> result;
  for (;;) {
    zip_int64_t n = zip_fread(file, buffer.data(), buffer.size());
    if (n < 0) {
      const bool crc = zip_error_code_zip(zip_file_get_error(file)) == ZIP_ER_CRC;
      result = std::unexpected(error_of(ErrorKind::read_failed,
                                        fmt::format("{}: {}", info.name, crc ? "Invalid checksum" : zip_file_strerror(file))));
      break;
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > limit) {
      result = std::unexpected(
          error_of(ErrorKind::entry_too_large, fmt::format("{} inflates past the limit of {} bytes", info.name, limit)));
      break;
    }
    if (total > info.declared_size) {
      result = std::unexpected(error_of(ErrorKind::entry_inconsistent,
                                        fmt::format("{} inflates past its declared {} bytes", info.name, info.declared_size)));
      break;
    }
    if (!sink(std::span<const char>(buffer.data(), static_cast<std::size_t>(n)))) {
      result = std::unexpected(error_of(ErrorKind::read_failed, fmt::format("{}: writing the entry failed", info.name)));
      break;
    }
  }
  zip_fclose(file);
  return result;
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
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0)
    return std::unexpected(error_of(errno == EEXIST ? ErrorKind::target_exists : ErrorKind::write_failed,
                                    fmt::format("create {}: {}", out.string(), std::strerror(errno))));
  auto status = read(index, limit, [fd, &cancelled](std::span<const char> chunk) {
    if (cancelled && cancelled()) return false;
    return utils::whole_file::write_all(fd, std::string_view(chunk.data(), chunk.size())).has_value();
  });
  if (::close(fd) != 0 && status)
    status = std::unexpected(error_of(ErrorKind::write_failed, fmt::format("close {}: {}", out.string(), std::strerror(errno))));
  if (!status) {
    std::error_code ec;
    fs::remove(out, ec);
  }
  return status;
}

}  // namespace utils::zip
