/*
 * Patches the settings part of a DOCX package in place, leaving the XML work to a module that is
 * loaded on first use. The package function reads each entry into memory, sends the settings part
 * through patch_settings_xml, and packs all entries into a new archive in memory. The path is
 * opened for writing only after that archive is complete, so an earlier failure leaves the file as
 * it was.
 */
#include "exchange/polish_track/settings_patch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

#include <fmt/format.h>

#include "exchange/polish_track/settings_module.hpp"
#include "utils/whole_file.hpp"
#include "utils/zip_archive.hpp"

namespace kerno::exchange::polish_track::settings_patch {

namespace {

// Applied to each entry by itself, not to their sum: 2^30 bytes.
constexpr std::uint64_t kPackagePartLimit = std::uint64_t{1} << 30;
constexpr std::string_view kSettingsPart = "word/settings.xml";

}  // namespace

std::expected<std::string, std::string> patch_settings_xml(std::string_view settings) {
  const auto& xml = settings_module::table();
  // A module that cannot be used becomes an ordinary error here, before the null table would be
  // called through.
  if (!xml.api) return std::unexpected(xml.unavailable_text);
  return xml.api->patch_settings_xml(settings);
}

std::expected<void, std::string> patch_settings_track_and_markup(const std::filesystem::path& path) {
  namespace zip = utils::zip;
  auto reader = zip::ArchiveReader::open(path);
  if (!reader) return std::unexpected(fmt::format("读取 DOCX 失败: {}", reader.error().detail));
  auto writer = zip::ArchiveWriter::create_in_memory();
  if (!writer) return std::unexpected(fmt::format("写入 DOCX 失败: {}", writer.error().detail));
  for (std::size_t i = 0; i < reader->entries().size(); ++i) {
    const zip::EntryInfo& entry = reader->entries()[i];
    auto bytes = reader->read_to_string(i, kPackagePartLimit);
    if (!bytes) return std::unexpected(fmt::format("读取 DOCX 条目失败: {}", bytes.error().detail));
    // A package with no entry of this name is repacked without a patch and still counts as a
    // success.
    if (entry.name == kSettingsPart) {
      auto patched = patch_settings_xml(*bytes);
      if (!patched) return std::unexpected(patched.error());
      *bytes = std::move(*patched);
    }
    if (auto added = writer->add_bytes(entry.name, std::move(*bytes), entry.compression); !added)
      return std::unexpected(fmt::format("写入 DOCX 失败: {}", added.error().detail));
  }
  auto package = writer->commit_to_bytes();
  if (!package) return std::unexpected(fmt::format("写入 DOCX 失败: {}", package.error().detail));
  // The temporary file is the caller's: it is written over in place.
  const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  auto written = fd < 0 ? std::unexpected(std::error_code(errno, std::generic_category()).message())
                        : utils::whole_file::write_all(fd, *package);
  // An open descriptor is closed even after a failed write; the close error is reported only when
  // no earlier error exists.
  if (fd >= 0 && ::close(fd) != 0 && written)
    written = std::unexpected(std::error_code(errno, std::generic_category()).message());
  if (!written) return std::unexpected(fmt::format("写入修订轨 DOCX 失败: {}", written.error()));
  return {};
}

}  // namespace kerno::exchange::polish_track::settings_patch
