// Work handed from one thread to another in order, through a bounded pool of
// reusable items: the producer fills an item and sends it, the consumer
// takes items in the order sent and gives them back for reuse. At most
// `limit` items exist, which bounds how far the producer runs ahead and how
// much memory the two hold between them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

/// `Item` is movable, typically a unique_ptr or a buffer owner.
template <class Item>
class UT_HANDOFF {
  public:
    explicit UT_HANDOFF(std::size_t limit) : limit_(limit) {}

    // --- the producer's side ---

    /// An item to fill: one given back, or a new one from `make()` while
    /// fewer than the limit exist; waits otherwise. Empty once the consumer
    /// has stopped.
    template <class Make>
    std::optional<Item> acquire(Make make) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stopped_ || !free_.empty() || made_ < limit_; });
        if (stopped_) return std::nullopt;
        if (free_.empty()) {
            ++made_;
            lock.unlock();  // making may allocate a lot: not under the lock
            return std::optional<Item>(make());
        }
        std::optional<Item> item(std::move(free_.back()));
        free_.pop_back();
        return item;
    }
    void send(Item item) {
        const std::lock_guard lock(mutex_);
        full_.push_back(std::move(item));
        changed_.notify_all();
    }
    /// The producer is done: no more items come.
    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }

    // --- the consumer's side ---

    /// The next item sent; empty once the producer has closed and every item
    /// sent has been taken.
    std::optional<Item> receive() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return closed_ || !full_.empty(); });
        if (full_.empty()) return std::nullopt;
        std::optional<Item> item(std::move(full_.front()));
        full_.pop_front();
        return item;
    }
    void recycle(Item item) {
        const std::lock_guard lock(mutex_);
        free_.push_back(std::move(item));
        changed_.notify_all();
    }
    /// The consumer gives up: the producer's next acquire comes back empty.
    void stop() {
        const std::lock_guard lock(mutex_);
        stopped_ = true;
        changed_.notify_all();
    }

  private:
    const std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Item> full_;
    std::vector<Item> free_;
    std::size_t made_ = 0;
    bool closed_ = false;
    bool stopped_ = false;
};
