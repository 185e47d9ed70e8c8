#pragma once
// A private staging folder for one bundle run: made fresh (0700) under the data root, named
// at random, and removed with everything in it when the run ends.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerno::exchange::project_bundle {

class StagingDir {
 public:
  // `purpose` begins the folder's name ("library-export", "library-import", ...).
  static std::expected<StagingDir, std::string> create(const std::filesystem::path& app_data_root,
                                                       std::string_view purpose);
  StagingDir(StagingDir&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
  StagingDir& operator=(StagingDir&&) = delete;
  StagingDir(const StagingDir&) = delete;
  ~StagingDir();

  const std::filesystem::path& path() const { return path_; }
  // The staged file of the nested bundle at `position`.
  std::filesystem::path nested(std::size_t position) const;

 private:
  explicit StagingDir(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace kerno::exchange::project_bundle
