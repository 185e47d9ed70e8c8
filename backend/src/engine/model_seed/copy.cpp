/*
 * Copies a model tree file by file and can take back what it added. copy_modelscope_tree first
 * sums the source sizes for the progress total, then copy_dir_recursive walks the tree and
 * copy_file streams each regular file. One CopyProgress is shared by the whole walk, and so is the
 * `created` list, which the caller keeps and passes to rollback_new_files if a later step fails.
 * The first error ends the walk and leaves the files written so far in place, so undoing them is
 * up to the caller.
 */
#include "engine/model_seed/copy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "base/path_scope.hpp"
#include "engine/model_seed/progress.hpp"
#include "utils/stop_request.hpp"
#include "utils/test_hold.hpp"
#include "utils/whole_file.hpp"

namespace kerno::engine::model_seed::copy {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTargetIsLink = "目标路径为符号链接，拒绝写入。";

std::string errno_text(int err) { return std::error_code(err, std::generic_category()).message(); }

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares against the room left above `a`, since computing `a + b` first could already wrap
  // around.
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Own status of `path` (links not followed); none when it does not exist.
std::expected<std::optional<struct stat>, std::string> own_status(const fs::path& path) {
  // Uses lstat, so a link is reported as a link. Only ENOENT counts as "does not exist"; other
  // failures, such as a denied folder, are errors.
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) return st;
  if (errno == ENOENT) return std::nullopt;
  return std::unexpected(errno_text(errno));
}

// Owns one descriptor and closes it on every way out of copy_file. Copying is disabled because two
// owners would close the same number twice. A negative value is allowed, so that a failed open can
// be tested through get().
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Streams one regular file into `target`, reporting every 8 MiB and at its end.
std::expected<void, std::string> copy_file(const fs::path& source, const fs::path& target,
                                           std::uint64_t source_size, CopyProgress& progress) {
  // O_NOFOLLOW makes open fail if the last path component has become a link since
  // copy_dir_recursive looked at it.
  Fd in(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (in.get() < 0) return std::unexpected(fmt::format("打开源文件失败: {}", errno_text(errno)));
  Fd out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (out.get() < 0) {
    // ELOOP is how open reports a link under O_NOFOLLOW, so it gets the same message as the
    // earlier link check.
    if (errno == ELOOP) return std::unexpected(std::string(kTargetIsLink));
    return std::unexpected(fmt::format("创建目标文件失败: {}", errno_text(errno)));
  }
  std::vector<char> buffer(kCopyBufferBytes);
  std::uint64_t file_bytes = 0;
  std::uint64_t unreported = 0;
  for (;;) {
    // Asked before each read, so a stop request waits for one buffer at most, not for a whole
    // model file.
    if (utils::stop_request::stop_requested()) return std::unexpected(std::string(kStoppedForExit));
    ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(fmt::format("读取源文件失败: {}", errno_text(errno)));
    }
    if (got == 0) break;
    if (auto w = utils::whole_file::write_all(out.get(), std::string_view(buffer.data(), static_cast<std::size_t>(got))); !w)
      return std::unexpected(fmt::format("写入目标文件失败: {}", w.error()));
    file_bytes += static_cast<std::uint64_t>(got);
    unreported += static_cast<std::uint64_t>(got);
    // With full 1 MiB reads, a 20 MiB file reports 8, 8 and 4 MiB: twice at the step size and once
    // when the expected size is reached.
    if (unreported >= kProgressStepBytes || file_bytes >= source_size) {
      progress.bump(unreported);
      unreported = 0;
    }
  }
  // Reached with a remainder when the file turned out shorter than `source_size`. An empty file
  // reports nothing.
  if (unreported > 0) progress.bump(unreported);
  return {};
}

}  // namespace

void CopyProgress::bump(std::uint64_t bytes) {
  copied = saturating_add(copied, bytes);
  progress::emit_progress(app, phase, copied, total);
  // Tests hold a merge open once it has written into the live cache, until a stop request.
  if (phase == "merge")
    utils::test_hold::hold_while_marked("KERNO_TEST_HOLD_SEED_MERGE", [] { return !utils::stop_request::stop_requested(); });
}

std::expected<std::uint64_t, std::string> dir_file_bytes(const fs::path& dir) {
  auto st = own_status(dir);
  if (!st) return std::unexpected(st.error());
  // A missing path, a plain file or a link given as `dir` itself counts 0; only links found inside
  // the folder are errors.
  if (!*st || !S_ISDIR((*st)->st_mode)) return 0;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(fmt::format("读取目录失败: {}", ec.message()));
  std::uint64_t total = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    auto entry_st = own_status(entry);
    if (!entry_st) return std::unexpected(entry_st.error());
    if (!*entry_st) continue;
    const auto mode = (*entry_st)->st_mode;
    if (S_ISLNK(mode)) return std::unexpected(fmt::format("内置模型包含符号链接（{}），请重新安装应用。", entry.string()));
    if (S_ISDIR(mode)) {
      auto sub = dir_file_bytes(entry);
      if (!sub) return std::unexpected(sub.error());
      total = saturating_add(total, *sub);
    } else if (S_ISREG(mode)) {
      total = saturating_add(total, static_cast<std::uint64_t>((*entry_st)->st_size));
    }
  }
  // A failed increment sets `ec` and ends the loop like a normal finish, so the error has to be
  // looked for here, or a partial sum would pass as complete.
  if (ec) return std::unexpected(ec.message());
  return total;
}

std::expected<void, std::string> copy_dir_recursive(const fs::path& source, const fs::path& dest,
                                                    CopyProgress& progress, std::vector<fs::path>& created) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder is refused as a source.
  if (!fs::is_directory(fs::symlink_status(source, ec)))
    return std::unexpected(fmt::format("内置模型缺少目录: {}", source.string()));
  auto dest_st = own_status(dest);
  if (!dest_st) return std::unexpected(dest_st.error());
  // Must come before create_directories, which accepts a link to an existing folder and would let
  // the copy land outside the tree.
  if (*dest_st && S_ISLNK((*dest_st)->st_mode)) return std::unexpected(std::string(kTargetIsLink));
  fs::create_directories(dest, ec);
  if (ec) return std::unexpected(fmt::format("创建目录失败: {}", ec.message()));

  fs::directory_iterator it(source, ec);
  if (ec) return std::unexpected(fmt::format("读取目录失败: {}", ec.message()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path entry = it->path();
    const fs::path target = dest / entry.filename();
    auto entry_st = own_status(entry);
    if (!entry_st) return std::unexpected(entry_st.error());
    // The entry vanished between listing and lstat; it is skipped.
    if (!*entry_st) continue;
    const auto mode = (*entry_st)->st_mode;
    if (S_ISDIR(mode)) {
      auto sub = copy_dir_recursive(entry, target, progress, created);
      if (!sub) return sub;
      continue;
    }
    if (S_ISLNK(mode)) return std::unexpected(std::string("内置模型包含符号链接，请重新安装应用。"));
    // Sockets, pipes and devices are left out, as they are in the total of dir_file_bytes.
    if (!S_ISREG(mode)) continue;

    auto target_st = own_status(target);
    if (!target_st) return std::unexpected(target_st.error());
    if (*target_st && S_ISLNK((*target_st)->st_mode)) return std::unexpected(std::string(kTargetIsLink));
    // Listed before it is written, so that a copy cut short is undone with the others.
    if (!target_st->has_value()) created.push_back(target);
    auto copied = copy_file(entry, target, static_cast<std::uint64_t>((*entry_st)->st_size), progress);
    if (!copied) return copied;
  }
  if (ec) return std::unexpected(ec.message());
  return {};
}

std::expected<std::uint64_t, std::string> copy_modelscope_tree(const fs::path& source_root, const fs::path& dest,
                                                               base::AppHandle* app, const std::string& phase,
                                                               std::vector<fs::path>& created) {
  const fs::path source = source_root / "modelscope";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return std::unexpected(std::string("内置模型缺少 modelscope/ 目录。"));
  auto total = dir_file_bytes(source);
  if (!total) return std::unexpected(total.error());
  // The total is at least 1, so an empty tree does not give a total of zero.
  CopyProgress progress{.phase = phase, .app = app, .copied = 0, .total = std::max<std::uint64_t>(*total, 1)};
  auto copied = copy_dir_recursive(source, dest, progress, created);
  if (!copied) return std::unexpected(copied.error());
  return progress.copied;
}

// Deletes only what `created` lists, and copy_dir_recursive lists only paths that did not exist
// before, so files that were already there are never removed.
void rollback_new_files(const std::vector<fs::path>& created, const fs::path& root) {
  std::error_code ec;
  for (auto it = created.rbegin(); it != created.rend(); ++it) {
    if (fs::is_regular_file(fs::symlink_status(*it, ec))) fs::remove(*it, ec);
  }
  std::vector<fs::path> parents;
  for (const auto& path : created) parents.push_back(path.parent_path());
  auto depth = [](const fs::path& p) { return std::distance(p.begin(), p.end()); };
  // Deepest folders go first, so that removing "a/b" can leave "a" empty for its own turn. Only
  // direct parents of listed files are tried. A repeat that is not adjacent survives unique() and
  // does no harm, since a removed folder fails the is_directory test.
  std::stable_sort(parents.begin(), parents.end(),
                   [&](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
  parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
  for (const auto& dir : parents) {
    // The root itself and anything outside it stay, even when empty.
    if (!base::path_scope::is_within(dir, root) || depth(dir) <= depth(root)) continue;
    if (fs::is_directory(fs::symlink_status(dir, ec)) && fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
  }
}

}  // namespace kerno::engine::model_seed::copy
