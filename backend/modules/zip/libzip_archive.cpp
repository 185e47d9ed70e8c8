// The zip module (kerno-zip.so): reading and writing archives through libzip, and zlib's deflate
// for the trials that choose an entry's method.
#include <zip.h>
#include <zlib.h>

#include <fmt/format.h>

#include <vector>

#include "utils/zip_library.hpp"

namespace kerno::utils::zip::library {

namespace {

// DOS dates count years since 1980 from bit 9, months from bit 5 and days from bit 0, so this is
// 33. Every added entry gets this same stamp, whatever the clock says.
constexpr zip_uint16_t kDosDate1980 = (0u << 9) | (1u << 5) | 1u;  // 1980-01-01
constexpr zip_uint16_t kDosTimeMidnight = 0;
// Zip keeps a Unix mode in the high 16 bits of the external attributes: octal 0100644 is a regular
// file with rw-r--r--, giving 0x81A40000.
constexpr zip_uint32_t kUnixFileMode0644 = (0100644u) << 16;
// zlib's own default; libzip's "default" (0) would be the slowest level, 9.
constexpr zip_uint32_t kDeflateLevel = 6;

std::string archive_error_text(zip_t* archive) { return zip_strerror(archive); }

// For failed opens, where there is no zip_t to ask. The text belongs to `error`, so it is copied
// before zip_error_fini.
std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

class LibzipEntryStream final : public EntryStream {
 public:
  explicit LibzipEntryStream(zip_file_t* file) : file_(file) {}
  ~LibzipEntryStream() override { zip_fclose(file_); }

  std::expected<std::size_t, ReadFault> read(std::span<char> buffer) override {
    zip_int64_t n = zip_fread(file_, buffer.data(), buffer.size());
    // The flag tells a checksum mismatch from other read failures. libzip compares the CRC once
    // the data has run out, so this fault can follow reads that already gave bytes.
    if (n < 0) return std::unexpected(ReadFault{zip_error_code_zip(zip_file_get_error(file_)) == ZIP_ER_CRC,
                                                zip_file_strerror(file_)});
    return static_cast<std::size_t>(n);
  }

 private:
  zip_file_t* file_;
};

class LibzipArchive final : public Archive {
 public:
  explicit LibzipArchive(zip_t* archive) : archive_(archive) {}
  ~LibzipArchive() override { zip_discard(archive_); }

  std::int64_t entry_count() const override { return zip_get_num_entries(archive_, 0); }

  std::expected<EntryStat, std::string> stat(std::uint64_t index) const override {
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip marks in `valid` which fields it filled. The name is required; a missing size becomes
    // 0 and a missing method leaves `stored` false.
    if (zip_stat_index(archive_, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) || !st.name)
      return std::unexpected(archive_error_text(archive_));
    EntryStat out;
    out.name = st.name;
    out.size = (st.valid & ZIP_STAT_SIZE) ? st.size : 0;
    out.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
    out.stored = (st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_STORE;
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &host, &attributes) == 0)
      out.attributes = EntryStat::Attributes{host, attributes};
    return out;
  }

  std::expected<std::unique_ptr<EntryStream>, std::string> open_entry(std::uint64_t index) const override {
    zip_file_t* file = zip_fopen_index(archive_, index, 0);
    if (!file) return std::unexpected(archive_error_text(archive_));
    return std::make_unique<LibzipEntryStream>(file);
  }

 private:
  zip_t* archive_;
};

class LibzipBuilder final : public Builder {
 public:
  LibzipBuilder(zip_t* archive, zip_source_t* memory) : archive_(archive), memory_(memory) {}
  // After a successful close only memory_ is left to free. Otherwise the archive is dropped
  // unwritten, while buffers_ still exists, as members are destroyed after this body.
  ~LibzipBuilder() override {
    if (archive_) zip_discard(archive_);
    if (memory_) zip_source_free(memory_);
  }

  std::expected<void, std::string> add_bytes(std::string_view name, std::string bytes, Compression compression) override {
    // libzip reads this memory at zip_close and, with the last argument 0, does not free it. The
    // unique_ptr keeps each string at a fixed address: a short string holds its characters in the
    // object itself, which would move when the vector grows.
    auto& kept = buffers_.emplace_back(std::make_unique<std::string>(std::move(bytes)));
    return add(name, zip_source_buffer(archive_, kept->data(), kept->size(), 0), compression);
  }

  std::expected<void, std::string> add_file(std::string_view name, const std::filesystem::path& source,
                                            Compression compression) override {
    return add(name, zip_source_file(archive_, source.c_str(), 0, 0), compression);
  }

  std::expected<void, std::string> close(const std::function<bool()>& cancelled) override {
    if (cancelled) {
      // zip_close polls this callback and stops with an error on a nonzero result. The pointer to
      // `cancelled` holds for that call, which ends before this method returns.
      zip_register_cancel_callback_with_state(
          archive_,
          [](zip_t*, void* ud) -> int { return (*static_cast<const std::function<bool()>*>(ud))() ? 1 : 0; }, nullptr,
          const_cast<std::function<bool()>*>(&cancelled));
    }
    // A failed zip_close leaves the handle allocated, so archive_ stays set for the destructor to
    // discard; a successful one frees it, hence the null.
    if (zip_close(archive_) != 0) return std::unexpected(archive_error_text(archive_));
    archive_ = nullptr;
    return {};
  }

  // Needs a builder from create_in_memory, as create passes no memory source. zip_close writes the
  // archive into that source, and memory_ then serves to read it back.
  std::expected<std::string, std::string> close_to_bytes() override {
    if (zip_close(archive_) != 0) return std::unexpected(archive_error_text(archive_));
    archive_ = nullptr;
    zip_source_t* source = memory_;
    auto source_error = [source] { return std::string(zip_error_strerror(zip_source_error(source))); };
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_source_stat(source, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) return std::unexpected(source_error());
    std::string bytes(static_cast<std::size_t>(stat.size), '\0');
    if (zip_source_open(source) != 0) return std::unexpected(source_error());
    std::size_t filled = 0;
    // One read may give fewer bytes than asked for. An early end or an error leaves the loop, and
    // the size check below reports it.
    while (filled < bytes.size()) {
      zip_int64_t n = zip_source_read(source, bytes.data() + filled, bytes.size() - filled);
      if (n <= 0) break;
      filled += static_cast<std::size_t>(n);
    }
    zip_source_close(source);
    if (filled != bytes.size()) return std::unexpected(source_error());
    return bytes;
  }

 private:
  std::expected<void, std::string> add(std::string_view name, zip_source_t* source, Compression compression) {
    if (!source) return std::unexpected(archive_error_text(archive_));
    // Without an overwrite flag, a name already in the archive is refused. On success the archive
    // owns the source; on failure it must be freed here.
    zip_int64_t index = zip_file_add(archive_, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return std::unexpected(archive_error_text(archive_));
    }
    auto at = static_cast<zip_uint64_t>(index);
    zip_int32_t method = compression == Compression::deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE;
    if (zip_file_set_dostime(archive_, at, kDosTimeMidnight, kDosDate1980, 0) != 0 ||
        zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX, kUnixFileMode0644) != 0 ||
        zip_set_file_compression(archive_, at, method, compression == Compression::deflate ? kDeflateLevel : 0) != 0)
      return std::unexpected(archive_error_text(archive_));
    return {};
  }

  zip_t* archive_;
  zip_source_t* memory_;  // the in-memory archive's bytes, kept past zip_close
  std::vector<std::unique_ptr<std::string>> buffers_;  // kept until the archive is written
};

std::expected<std::unique_ptr<Archive>, std::string> open(const std::filesystem::path& path) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!archive) return std::unexpected(open_error_text(code));
  return std::make_unique<LibzipArchive>(archive);
}

std::expected<std::unique_ptr<Builder>, std::string> create(const std::filesystem::path& file) {
  int code = 0;
  // An existing file is treated as empty but replaced only when the builder closes; dropping the
  // builder unclosed leaves it as it was.
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!archive) return std::unexpected(open_error_text(code));
  return std::make_unique<LibzipBuilder>(archive, nullptr);
}

std::expected<std::unique_ptr<Builder>, std::string> create_in_memory() {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, &error) : nullptr;
  if (!archive) {
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    if (memory) zip_source_free(memory);
    return std::unexpected(std::move(text));
  }
  zip_error_fini(&error);
  // The archive took over the first reference when it opened, and zip_close gives that one up.
  // This second one belongs to the builder, so the bytes outlive the archive handle.
  zip_source_keep(memory);
  return std::make_unique<LibzipBuilder>(archive, memory);
}

std::size_t deflated_size(std::string_view block, int level) {
  uLongf size = compressBound(static_cast<uLong>(block.size()));
  std::vector<Bytef> out(size);
  // `size` goes in as the room in `out` and comes back as the bytes written, zlib's header and
  // checksum included. On failure the block's own size is returned, which reads as no gain.
  if (compress2(out.data(), &size, reinterpret_cast<const Bytef*>(block.data()), static_cast<uLong>(block.size()),
                level) != Z_OK)
    return block.size();
  return size;
}

const Api kTable{open, create, create_in_memory, deflated_size};

}  // namespace

}  // namespace kerno::utils::zip::library

extern "C" const kerno::utils::zip::library::Api* kerno_zip_api() { return &kerno::utils::zip::library::kTable; }

extern "C" const char* kerno_zip_build() {
  // Static, so that the returned pointer stays valid after the call.
  static const std::string build(kerno::utils::zip::library::kNames.build);
  return build.c_str();
}
