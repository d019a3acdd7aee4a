// Runs of children formatted ahead by a thread of their own.
#include "vx_write_ahead.h"

VX_WRITER::AHEAD::AHEAD(const VX_WRITER& owner)
    : part(*owner.out_, owner.prop_filter_, owner.omit_user_), thread_([this] { serve(); }) {
    part.part_ = true;
}

VX_WRITER::AHEAD::~AHEAD() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void VX_WRITER::AHEAD::start(uint8_t physical, int16_t indent) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        physical_ = physical;
        indent_ = indent;
        busy_ = true;
    }
    work_.notify_one();
}

VX_WRITER& VX_WRITER::AHEAD::finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !busy_; });
    return part;
}

// A run started before the end is still formatted: the end only waits.
void VX_WRITER::AHEAD::serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        work_.wait(lock, [this] { return busy_ || ending_; });
        if (!busy_) return;
        lock.unlock();
        format();
        lock.lock();
        busy_ = false;
        done_.notify_all();
    }
}

// Whatever goes wrong (memory, say) only gives the run back to the writer.
void VX_WRITER::AHEAD::format() {
    part.used_ = 0;
    part.part_text_.clear();
    part.bailed_ = false;
    part.constructs_written_ = 0;
    part.set_position(0, indent_);
    globals.list.clear();
    globals.seen.clear();
    part.section_globals_ = &globals;
    try {
        part.write_run(run.data(), run.size(), physical_);
    } catch (...) {
        part.bailed_ = true;
    }
}
