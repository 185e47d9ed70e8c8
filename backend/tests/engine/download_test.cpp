// Resumable download of a runtime archive against a local host with Range, 200, 416 and
// 404 modes, mirrors, local copies, cancel, and the part and resume-record names.
#include <gtest/gtest.h>

#include <atomic>

#include "engine/runtime/install_support/checksum.hpp"
#include "engine/runtime/install_support/download.hpp"
#include "engine/runtime/install_support/download_resume.hpp"
#include "fakes/fake_artifact_server.hpp"
#include "support/expected_error.hpp"
#include "support/test_support.hpp"
#include "utils/crypto.hpp"

namespace kerno::engine::runtime::install_support {
namespace {

namespace fs = std::filesystem;
using testing::FakeArtifactServer;
using Mode = FakeArtifactServer::Mode;

constexpr std::size_t kMiB = 1024 * 1024;

// Bytes that differ from position to position, so a misplaced range shows.
std::string artifact_bytes(std::size_t n) {
  std::string s(n, '\0');
  // Without the shift the low byte would repeat every 256 positions, and data misplaced by a whole
  // MiB would look right. Bits 13 to 20 repeat after 2 MiB instead, so parts of 1 and 3 MiB, as
  // used below, do show a wrong offset.
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u) >> 13);
  return s;
}

// One call of the progress callback, kept in order so that tests can look at the first and the
// last.
struct Report {
  std::string message;
  std::uint64_t downloaded;
  std::optional<std::uint64_t> total;
};

class DownloadTest : public ::testing::Test {
 protected:
  // The digest and size are taken from artifact_ here, once; a test that changes the bytes must
  // set both again.
  DownloadTest() {
    component_.version = "1.2.0";
    component_.artifact.sha256 = utils::crypto::to_hex(utils::crypto::sha256(artifact_));
    component_.artifact.size_bytes = artifact_.size();
  }
  // Worked out afresh from component_ at each call, so changing the version or digest moves the
  // part and its record to other names.
  download_resume::DownloadPaths paths() const {
    return download_resume::artifact_download_paths(root_.path(), component_);
  }
  // The first `n` bytes already downloaded, with a matching record.
  void leave_part(std::size_t n) {
    testing::write_file(paths().part, artifact_.substr(0, n));
    // The recorded address is "earlier", not the one a test downloads from, and the part is still
    // resumed: the address does not decide whether a record matches.
    ASSERT_TRUE(download_resume::write_resume_meta(paths().meta, component_, "earlier", artifact_.size()));
  }
  std::expected<void, std::string> download(const std::atomic<bool>* cancel = nullptr) {
    // The reports cover the latest run alone, even when a test downloads twice.
    reports_.clear();
    return download::download_artifact(root_.path(), component_, paths().part, cancel,
                                       [this](const std::string& m, std::uint64_t d, std::optional<std::uint64_t> t) {
                                         reports_.push_back({m, d, t});
                                       });
  }

  // The odd 123 bytes make the last block a partial one.
  std::string artifact_ = artifact_bytes(4 * kMiB + 123);
  testing::TempDir root_;
  manifest::types::RuntimeComponent component_;
  std::vector<Report> reports_;
};

TEST_F(DownloadTest, ResumesAPartWithARangeRequest) {
  FakeArtifactServer server(artifact_);
  component_.artifact.url = server.url();
  leave_part(3 * kMiB);
  // The message is evaluated when the assertion fails, so the second download does not run on
  // success.
  ASSERT_TRUE(download()) << testing::error_of(download());
  // The range starts at the first missing byte: 3 * 1,048,576 = 3,145,728.
  EXPECT_EQ(server.ranges().at(0), "bytes=3145728-");
  EXPECT_EQ(testing::read_file(paths().part), artifact_);
  ASSERT_GE(reports_.size(), 2u);
  EXPECT_EQ(reports_.front().message, "正在从断点续传本机语音识别组件（已下载 3 MB）…");
  EXPECT_EQ(reports_.front().downloaded, 3 * kMiB);
  EXPECT_EQ(reports_.back().message, "正在断点续传本机语音识别组件…");
  EXPECT_EQ(reports_.back().downloaded, artifact_.size());
  EXPECT_EQ(reports_.back().total, artifact_.size());
  // The record left by the helper has been rewritten with the address in use now.
  auto record = download_resume::parse_resume_meta(testing::read_file(paths().meta));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->url, server.url());
  EXPECT_EQ(record->total_bytes, artifact_.size());
}

TEST_F(DownloadTest, ServerIgnoringTheRangeRestartsFromByteZero) {
  FakeArtifactServer server(artifact_, Mode::IgnoreRange);
  component_.artifact.url = server.url();
  // Appending the full reply to the part would give 3 MiB too many, so the old bytes must be
  // dropped first. The final message is the plain one, not the resuming one.
  leave_part(3 * kMiB);
  ASSERT_TRUE(download());
  EXPECT_EQ(testing::read_file(paths().part), artifact_);
  EXPECT_EQ(reports_.back().message, "正在下载本机语音识别组件…");
}

TEST_F(DownloadTest, RangeNotSatisfiable) {
  FakeArtifactServer server(artifact_, Mode::AlwaysRangeNotSatisfiable);
  component_.artifact.url = server.url();
  leave_part(artifact_.size());  // complete already: taken as it is
  ASSERT_TRUE(download());
  // Nothing is left to fetch, so the single 416 reply ends the run as a success.
  EXPECT_EQ(server.ranges().size(), 1u);
  EXPECT_EQ(testing::read_file(paths().part), artifact_);

  leave_part(kMiB);  // shorter: one restart without a Range, then the status counts
  EXPECT_EQ(testing::error_of(download()), server.url() + ": artifact_http_416");
  auto ranges = server.ranges();
  // The count includes the request of the first run, so entries 1 and 2 belong to this one.
  ASSERT_EQ(ranges.size(), 3u);
  EXPECT_EQ(ranges[1], "bytes=1048576-");
  EXPECT_FALSE(ranges[2]);
}

TEST_F(DownloadTest, FailingPrimaryFallsBackToTheMirror) {
  FakeArtifactServer primary(artifact_, Mode::NotFound);
  FakeArtifactServer mirror(artifact_);
  component_.artifact.url = primary.url();
  // The empty address is dropped before counting, which is why the message below says 1/1 and not
  // 2.
  component_.mirror_urls = {"", mirror.url()};
  leave_part(kMiB);
  ASSERT_TRUE(download());
  EXPECT_EQ(testing::read_file(paths().part), artifact_);
  bool announced = false;
  for (const auto& r : reports_)
    if (r.message == "主下载源失败，正在尝试镜像源 1/1（保留已下载字节）…") {
      announced = true;
      EXPECT_EQ(r.downloaded, kMiB);
    }
  EXPECT_TRUE(announced);
  // The mirror continues from the bytes kept after the primary failed, starting at offset
  // 1,048,576.
  EXPECT_EQ(mirror.ranges().at(0), "bytes=1048576-");
}

TEST_F(DownloadTest, EverySourceFailingReportsTheLastWithoutCredentials) {
  FakeArtifactServer server(artifact_, Mode::NotFound);
  const std::string port_and_path = server.url().substr(std::string("http://").size());
  // User name, password and query are added to a working address; the error must name the source
  // without them.
  component_.artifact.url = "http://user:secret@" + port_and_path + "?token=abc";
  auto failure = testing::error_of(download());
  EXPECT_EQ(failure, server.url() + ": artifact_http_404");

  // A blank address leaves no source to try, so the code comes without a source in front.
  component_.artifact.url = " ";
  EXPECT_EQ(testing::error_of(download()), "artifact_fetch_failed");
}

TEST_F(DownloadTest, NeverReadsPastTheDeclaredSize) {
  FakeArtifactServer server(artifact_, Mode::IgnoreRange);
  component_.artifact.url = server.url();
  // The declared size is 1 MiB while the server sends over 4 MiB; the run must fail and leave no
  // part behind.
  component_.artifact.size_bytes = kMiB;
  auto failure = testing::error_of(download());
  EXPECT_TRUE(failure.starts_with(server.url() + ": artifact_stream_failed: ")) << failure;
  EXPECT_FALSE(fs::exists(paths().part));
}

TEST_F(DownloadTest, LocalSourceIsCopiedInBlocks) {
  artifact_ = artifact_bytes(2 * kMiB + kMiB / 2);
  component_.artifact.size_bytes = artifact_.size();
  // The constructor's digest belongs to the longer bytes that were just replaced.
  component_.artifact.sha256 = utils::crypto::to_hex(utils::crypto::sha256(artifact_));
  const fs::path source = root_.path() / "source.zip";
  testing::write_file(source, artifact_);
  component_.artifact.url = "file://" + source.string();
  ASSERT_TRUE(download());
  EXPECT_EQ(testing::read_file(paths().part), artifact_);
  // 2.5 MiB is 2,621,440 bytes, which makes two blocks of 1 MiB and a half one, with a report for
  // each.
  ASSERT_EQ(reports_.size(), 3u);
  for (const auto& r : reports_) {
    EXPECT_EQ(r.message, "正在复制本机语音识别组件…");
    EXPECT_EQ(r.total, 2'621'440u);
  }
  EXPECT_EQ(reports_.back().downloaded, 2'621'440u);
  EXPECT_TRUE(checksum::check_sha256(paths().part, component_.artifact.sha256));
}

TEST_F(DownloadTest, CancelStopsWithoutTryingMirrorsAndKeepsThePart) {
  FakeArtifactServer primary(artifact_);
  FakeArtifactServer mirror(artifact_);
  component_.artifact.url = primary.url();
  component_.mirror_urls = {mirror.url()};
  leave_part(kMiB);
  // The flag is set before the start, so neither server may see a request, and the part keeps its
  // size for a later resume.
  std::atomic<bool> cancel{true};
  EXPECT_EQ(testing::error_of(download(&cancel)), "cancelled");
  EXPECT_TRUE(primary.ranges().empty());
  EXPECT_TRUE(mirror.ranges().empty());
  EXPECT_EQ(fs::file_size(paths().part), kMiB);
}

TEST_F(DownloadTest, PartNamesAndStaleParts) {
  component_.version = "1.2.0+build/7";
  component_.artifact.sha256 = " ABCDEF0123456789ABCDEF ";
  auto p = paths();
  // "+" and "/" become "_", and the digest is trimmed, put in lower case and cut to its first 16
  // characters.
  EXPECT_EQ(p.part.filename(), "1.2.0_build_7-abcdef0123456789.zip.part");
  EXPECT_EQ(p.meta.filename(), "1.2.0_build_7-abcdef0123456789.zip.part.meta.json");

  // A record naming another version at the same part path: both go before any request.
  testing::write_file(p.part, "old");
  auto other = component_;
  // This version gives the same file name as "1.2.0+build/7", so the record alone can tell the two
  // apart.
  other.version = "1.2.0_build_7";
  ASSERT_TRUE(download_resume::write_resume_meta(p.meta, other, "u", std::nullopt));
  download_resume::ensure_resume_compatible(p.part, p.meta, component_);
  EXPECT_FALSE(fs::exists(p.part));
  EXPECT_FALSE(fs::exists(p.meta));

  // A record whose digest differs only in letter case keeps the part; a corrupt record too.
  testing::write_file(p.part, "keep");
  auto upper = component_;
  // The spaces around the digest are gone too, so the comparison must trim as well as ignore case.
  upper.artifact.sha256 = "abcdef0123456789abcdef";
  ASSERT_TRUE(download_resume::write_resume_meta(p.meta, upper, "u", std::nullopt));
  download_resume::ensure_resume_compatible(p.part, p.meta, component_);
  EXPECT_TRUE(fs::exists(p.part));
  testing::write_file(p.meta, "{broken");
  download_resume::ensure_resume_compatible(p.part, p.meta, component_);
  EXPECT_TRUE(fs::exists(p.part));

  const fs::path dir = p.part.parent_path();
  for (const char* name : {"other.zip.part", "x.meta.json", "keep.txt"}) testing::write_file(dir / name, "x");
  // Leftovers are picked by their ending, ".zip.part" or ".meta.json"; the part in use is spared,
  // and other files are left alone.
  download_resume::gc_stale_download_parts_in(dir, p.part, p.meta);
  EXPECT_FALSE(fs::exists(dir / "other.zip.part"));
  EXPECT_FALSE(fs::exists(dir / "x.meta.json"));
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(p.part));
}

}  // namespace
}  // namespace kerno::engine::runtime::install_support
