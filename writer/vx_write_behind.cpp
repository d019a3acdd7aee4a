// Text handed to a stream by a thread of its own.
#include "vx_write_behind.h"

#include <utility>

// thread_ is the last member, so run() starts only after the mutex, flags and stream reference are
// constructed.
VX_WRITE_BEHIND::VX_WRITE_BEHIND(Port::Stream& out) : out_(out), thread_([this] { run(); }) {}

VX_WRITE_BEHIND::~VX_WRITE_BEHIND() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    work_.notify_one();
    thread_.join();
}

std::unique_ptr<char[]> VX_WRITE_BEHIND::hand_over(std::unique_ptr<char[]> buffer,
                                                   std::size_t count, std::size_t capacity) {
    std::unique_ptr<char[]> next;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        wait_idle(lock);
        // Once idle, the previous buffer sits in spare_, so only two buffers circulate: the one
        // queued here and the one given back.
        next = std::move(spare_);
        queued_ = std::move(buffer);
        queued_count_ = count;
        busy_ = true;
    }
    work_.notify_one();
    // Null on the first hand-over, before the thread has written anything, so a fresh buffer of
    // capacity bytes is made then.
    if (next == nullptr) next.reset(new char[capacity]);
    return next;
}

void VX_WRITE_BEHIND::wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    wait_idle(lock);
}

uint64_t VX_WRITE_BEHIND::bytes_written() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return bytes_written_;
}

void VX_WRITE_BEHIND::wait_idle(std::unique_lock<std::mutex>& lock) {
    idle_.wait(lock, [this] { return !busy_; });
}

// A buffer queued before the end is still written: the end only waits.
void VX_WRITE_BEHIND::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return queued_ != nullptr || ending_; });
        if (queued_ == nullptr) return;
        std::unique_ptr<char[]> buffer = std::move(queued_);
        const std::size_t count = queued_count_;
        // Unlocked for the write, so the caller can fill the next buffer; busy_ stays true until
        // this one is written.
        lock.unlock();
        out_.write(buffer.get(), count);
        const uint64_t written = out_.bytes_written();
        lock.lock();
        bytes_written_ = written;
        // The written buffer is kept for the next hand_over to give back.
        spare_ = std::move(buffer);
        busy_ = false;
        idle_.notify_all();
    }
}
