#pragma once
// Stand-ins for the desktop around a reveal: a file manager that answers
// org.freedesktop.FileManager1 on a private session bus, and a default folder opener
// that records what it was asked to open.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/background_process.hpp"

namespace kerno::testing {

class FakeFileManager {
 public:
  FakeFileManager();
  ~FakeFileManager();
  FakeFileManager(const FakeFileManager&) = delete;
  FakeFileManager& operator=(const FakeFileManager&) = delete;

  // The bus address for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const { return address_; }
  // The URIs of every ShowItems call so far.
  std::vector<std::string> shown_uris() const;

  struct Loop;

 private:
  std::unique_ptr<BackgroundProcess> daemon_;
  std::string address_;
  std::unique_ptr<Loop> loop_;
  std::thread thread_;
};

// A .desktop handler for folders under `data_home`/applications, made the default in
// `config_home`; it appends each URI it is started with to `log`.
void install_folder_opener(const std::filesystem::path& data_home, const std::filesystem::path& config_home,
                           const std::filesystem::path& log);

// The lines of `path`, waiting up to 10 s for it to hold at least `count` of them.
std::vector<std::string> wait_for_lines(const std::filesystem::path& path, std::size_t count);

}  // namespace kerno::testing
