#pragma once
// The connection pool: at most a fixed number of configured connections, opened as they are
// first needed, checked out one per operation and returned when the handle goes out of scope.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "storage/sqlite.hpp"

namespace kerno::storage {

struct PoolSettings {
  std::size_t size = 8;
  std::chrono::milliseconds build_wait{30'000};
  std::chrono::milliseconds checkout_wait{30'000};
  std::chrono::seconds max_lifetime{1800};
  std::chrono::seconds idle_timeout{600};
  std::chrono::seconds housekeeping_period{30};
};

using ConnectionInitializer = std::function<std::expected<void, SqliteError>(Connection&)>;

class Pool;

// A checked-out connection; goes back to the pool on destruction.
class PooledConnection {
 public:
  PooledConnection(std::shared_ptr<Pool> pool, Connection conn, std::chrono::steady_clock::time_point created)
      : pool_(std::move(pool)), conn_(std::move(conn)), created_(created) {}
  PooledConnection(PooledConnection&&) noexcept = default;
  PooledConnection& operator=(PooledConnection&&) noexcept = default;
  ~PooledConnection();

  Connection& operator*() { return conn_; }
  Connection* operator->() { return &conn_; }

 private:
  std::shared_ptr<Pool> pool_;
  Connection conn_;
  std::chrono::steady_clock::time_point created_;
};

class Pool : public std::enable_shared_from_this<Pool> {
 public:
  // Opens the first connection (the rest as checkouts need them); fails with "timed out
  // waiting for connection[: last error]".
  static std::expected<std::shared_ptr<Pool>, std::string> build(std::filesystem::path path,
                                                                 ConnectionInitializer init,
                                                                 PoolSettings settings = {});
  ~Pool();

  std::expected<PooledConnection, std::string> get();
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Idle {
    Connection conn;
    std::chrono::steady_clock::time_point created;
    std::chrono::steady_clock::time_point returned;
  };
  friend class PooledConnection;

  Pool(std::filesystem::path path, ConnectionInitializer init, PoolSettings settings);
  std::expected<Idle, SqliteError> open_one();
  void give_back(Connection conn, std::chrono::steady_clock::time_point created);
  void housekeeping();
  std::string timeout_text() const;
  void record_error(const SqliteError& err);

  std::filesystem::path path_;
  ConnectionInitializer init_;
  PoolSettings settings_;
  mutable std::mutex mutex_;
  std::condition_variable available_;
  std::deque<Idle> idle_;
  std::size_t open_count_ = 0;
  std::optional<std::string> last_error_;
  bool stopping_ = false;
  std::condition_variable stop_cv_;
  std::thread housekeeper_;
};

}  // namespace kerno::storage
