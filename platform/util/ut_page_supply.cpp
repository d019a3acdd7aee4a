#include "ut_page_supply.h"

#include <new>

#include "ut_pages.h"

UT_PAGE_SUPPLY::UT_PAGE_SUPPLY(std::size_t chunk, std::size_t ahead)
    : chunk_(chunk), ahead_(ahead), thread_([this] { serve(); }) {}

UT_PAGE_SUPPLY::~UT_PAGE_SUPPLY() {
    stop();
    for (void* chunk : ready_)
        UT_PAGES::unmap(chunk, chunk_);
}

void UT_PAGE_SUPPLY::stop() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wanted_.notify_one();
    thread_.join();
}

void* UT_PAGE_SUPPLY::take() {
    void* chunk = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        if (ready_.empty()) return nullptr;
        chunk = ready_.front();
        ready_.erase(ready_.begin());
    }
    wanted_.notify_one();
    return chunk;
}

// Maps and faults in chunks while fewer than `ahead` wait. Running out of
// memory ends the supply quietly: the consumer maps its own and meets the
// shortage there, where it is reported.
void UT_PAGE_SUPPLY::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wanted_.wait(lock, [this] { return ending_ || ready_.size() < ahead_; });
        if (ending_) return;
        lock.unlock();
        void* chunk = nullptr;
        try {
            chunk = UT_PAGES::map(chunk_, UT_PAGES::kHugePage);
            UT_PAGES::populate(chunk, chunk_);
        } catch (const std::bad_alloc&) {
        }
        lock.lock();
        if (chunk == nullptr) return;
        ready_.push_back(chunk);
    }
}
