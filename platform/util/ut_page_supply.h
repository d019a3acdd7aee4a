// Fresh memory faulted in ahead of need by a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

/// Chunks of pages mapped and faulted in on a thread of its own, a few ahead
/// of a consumer that would otherwise fault them in itself: the system
/// clears every page at its first touch, work that an idle core can do while
/// a busy one goes on. The consumer takes a chunk that is ready or, when
/// none is, maps its own; at most `ahead` chunks wait, so the supply adds at
/// most that much to the memory in use. A chunk taken is the taker's, given
/// back with UT_PAGES::unmap(chunk, chunk_size()); those never taken are
/// given back when the supply ends.
class UT_PAGE_SUPPLY {
  public:
    /// `chunk`: bytes of a chunk, whole huge pages, mapped at a huge-page
    /// boundary as UT_PAGES::map makes them. Starts the thread; throws
    /// std::system_error when none can be started.
    UT_PAGE_SUPPLY(std::size_t chunk, std::size_t ahead);
    /// Ends the thread and gives back the chunks not taken.
    ~UT_PAGE_SUPPLY();
    UT_PAGE_SUPPLY(const UT_PAGE_SUPPLY&) = delete;
    UT_PAGE_SUPPLY& operator=(const UT_PAGE_SUPPLY&) = delete;

    std::size_t chunk_size() const { return chunk_; }
    /// A ready chunk, or null when none is ready (or the system has no more
    /// memory to give).
    void* take();
    /// Ends the thread: the chunks ready stay to be taken, and no more come.
    /// For a consumer that will not need more than those.
    void stop();

  private:
    void serve();

    const std::size_t chunk_;
    const std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable wanted_;  // a chunk was taken, or the end came
    std::vector<void*> ready_;
    bool ending_ = false;
    std::thread thread_;  // last: started once the rest is ready
};
