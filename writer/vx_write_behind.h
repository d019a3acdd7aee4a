// Text handed to a stream by a thread of its own, so that the system's write
// calls of one buffer overlap the formatting of the next.
//
// Two buffers take turns: the caller fills one while the thread writes the
// other. While the thread runs, only it touches the stream; wait() gives the
// stream back. No message comes from the thread: a failed write stays in the
// stream, where the caller finds it.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "port_file.h"

class VX_WRITE_BEHIND {
  public:
    explicit VX_WRITE_BEHIND(Port::Stream& out);
    /// Waits for the buffer being written, then ends the thread.
    ~VX_WRITE_BEHIND();
    VX_WRITE_BEHIND(const VX_WRITE_BEHIND&) = delete;
    VX_WRITE_BEHIND& operator=(const VX_WRITE_BEHIND&) = delete;

    /// Queues the first `count` bytes of `buffer` (once the buffer before it
    /// is written) and gives back an empty buffer of `capacity` bytes.
    std::unique_ptr<char[]> hand_over(std::unique_ptr<char[]> buffer, std::size_t count,
                                      std::size_t capacity);
    /// Returns once everything handed over has reached the stream.
    void wait();
    /// The stream's count of bytes written, as of the last buffer written.
    uint64_t bytes_written();
    const Port::Stream* stream() const { return &out_; }

  private:
    void run();
    void wait_idle(std::unique_lock<std::mutex>& lock);

    Port::Stream& out_;
    std::mutex mutex_;
    std::condition_variable work_;  // a buffer was queued, or the end came
    std::condition_variable idle_;  // the queued buffer was written
    std::unique_ptr<char[]> queued_;
    std::size_t queued_count_ = 0;
    bool busy_ = false;  // a buffer is queued or being written
    bool ending_ = false;
    uint64_t bytes_written_ = 0;
    std::unique_ptr<char[]> spare_;
    std::thread thread_;  // last: started once the rest is ready
};
