/*
 * Hands out database connections and takes them back, with `mutex_` guarding the idle queue, the
 * open count and the last error. `get` takes the oldest entry of the queue or reserves a slot and
 * opens a connection; the handle's destructor returns it through `give_back`. A background thread
 * replaces aged idle connections. Opening and probing happen outside the lock, so slow database
 * work does not block other threads.
 */
#include "storage/pool.hpp"

namespace kerno::storage {

using Clock = std::chrono::steady_clock;

PooledConnection::~PooledConnection() {
  // A moved-from handle has a null `pool_` and returns nothing. `created_` goes along so that the
  // lifetime counts from opening, not from the last checkout.
  if (pool_ && conn_) pool_->give_back(std::move(conn_), created_);
}

Pool::Pool(std::filesystem::path path, ConnectionInitializer init, PoolSettings settings)
    : path_(std::move(path)), init_(std::move(init)), settings_(settings) {}

Pool::~Pool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_cv_.notify_all();
  if (housekeeper_.joinable()) {
    // The housekeeper holds a strong reference during a round and may drop the last one; the
    // destructor then runs on that thread, which cannot join itself.
    if (housekeeper_.get_id() == std::this_thread::get_id()) housekeeper_.detach();
    else housekeeper_.join();
  }
}

// Does not lock: `get` calls it with `mutex_` held, and `build` before any other thread knows the
// pool.
std::string Pool::timeout_text() const {
  std::string text = "timed out waiting for connection";
  if (last_error_) text += ": " + *last_error_;
  return text;
}

void Pool::record_error(const SqliteError& err) {
  std::lock_guard lock(mutex_);
  last_error_ = err.message;
}

std::expected<Pool::Idle, SqliteError> Pool::open_one() {
  auto conn = Connection::open(path_);
  if (!conn) return std::unexpected(conn.error());
  if (init_) {
    if (auto r = init_(*conn); !r) return std::unexpected(r.error());
  }
  auto now = Clock::now();
  return Idle{std::move(*conn), now, now};
}

std::expected<std::shared_ptr<Pool>, std::string> Pool::build(std::filesystem::path path, ConnectionInitializer init,
                                                              PoolSettings settings) {
  // The constructor is private, which rules out `make_shared`; `get` needs the pool to be owned by
  // a shared pointer.
  std::shared_ptr<Pool> pool(new Pool(std::move(path), std::move(init), settings));
  // One connection tells that the database opens and configures; the others are opened as
  // checkouts need them (`get`), so a start that runs one command opens one.
  auto deadline = Clock::now() + settings.build_wait;
  // The deadline is tested after a failed attempt, so even a zero `build_wait` gets one try. With
  // size 0 nothing is opened.
  while (pool->idle_.empty() && settings.size > 0) {
    auto one = pool->open_one();
    if (one) {
      pool->idle_.push_back(std::move(*one));
      continue;
    }
    pool->last_error_ = one.error().message;
    if (Clock::now() >= deadline) return std::unexpected(pool->timeout_text());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  pool->open_count_ = pool->idle_.size();
  // A strong pointer here would keep the pool alive for good; with the weak one the thread ends
  // once the pool is gone.
  std::weak_ptr<Pool> weak = pool;
  pool->housekeeper_ = std::thread([weak] {
    for (;;) {
      auto p = weak.lock();
      if (!p) return;
      {
        std::unique_lock lock(p->mutex_);
        if (p->stop_cv_.wait_for(lock, p->settings_.housekeeping_period, [&] { return p->stopping_; })) return;
      }
      p->housekeeping();
    }
  });
  return pool;
}

// Closes connections past their lifetime or idle time and opens replacements.
void Pool::housekeeping() {
  std::size_t retired = 0;
  {
    std::lock_guard lock(mutex_);
    auto now = Clock::now();
    for (auto it = idle_.begin(); it != idle_.end();) {
      // With the defaults, a connection opened 1800 s ago is retired even if returned just now,
      // and one returned 600 s ago is retired however young. Checked-out connections are not in
      // the queue and so are not touched.
      if (now - it->created >= settings_.max_lifetime || now - it->returned >= settings_.idle_timeout) {
        it = idle_.erase(it);
        --open_count_;
        ++retired;
      } else {
        ++it;
      }
    }
  }
  for (std::size_t i = 0; i < retired; ++i) {
    auto one = open_one();
    if (!one) {
      record_error(one.error());
      // The slot was already given up, so a later `get` can open the connection instead.
      continue;
    }
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(std::move(*one));
      ++open_count_;
    }
    available_.notify_one();
  }
}

std::expected<PooledConnection, std::string> Pool::get() {
  auto deadline = Clock::now() + settings_.checkout_wait;
  for (;;) {
    std::optional<Idle> candidate;
    bool may_open = false;
    {
      std::unique_lock lock(mutex_);
      bool ready = available_.wait_until(lock, deadline, [&] {
        return !idle_.empty() || open_count_ < settings_.size;
      });
      if (!ready) return std::unexpected(timeout_text());
      if (!idle_.empty()) {
        candidate = std::move(idle_.front());
        idle_.pop_front();
      } else {
        // Counted before the lock is released, so other threads see the slot as taken: with size 8
        // and 7 open, one caller gets to open the eighth and the next one waits.
        ++open_count_;  // reserve a slot for a fresh connection
        may_open = true;
      }
    }
    if (may_open) {
      auto one = open_one();
      if (one) candidate = std::move(*one);
      else {
        {
          std::lock_guard lock(mutex_);
          // Gives the reserved slot back; without this each failure would shrink the pool for
          // good.
          --open_count_;
          last_error_ = one.error().message;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    } else if (candidate) {
      auto now = Clock::now();
      bool expired = now - candidate->created >= settings_.max_lifetime;
      // An empty batch tells whether the connection still works.
      if (expired || !candidate->conn.exec("")) {
        // Destroyed before the lock is taken; the loop then tries another connection or opens a
        // new one.
        candidate.reset();
        std::lock_guard lock(mutex_);
        --open_count_;
      }
    }
    if (candidate) return PooledConnection(shared_from_this(), std::move(candidate->conn), candidate->created);
    // The wait above succeeds at once while a slot is free, even past the deadline, so this check
    // is what ends a run of failed opens.
    if (Clock::now() >= deadline) {
      std::lock_guard lock(mutex_);
      return std::unexpected(timeout_text());
    }
  }
}

void Pool::give_back(Connection conn, Clock::time_point created) {
  {
    std::lock_guard lock(mutex_);
    idle_.push_back(Idle{std::move(conn), created, Clock::now()});
  }
  available_.notify_one();
}

}  // namespace kerno::storage
