// Runs of a large section's children formatted by a thread of its own while
// the writer formats the run before them, so that both cores format text.
//
// The thread formats with a writer of its own, the part writer, into memory;
// the writer takes that text in order, as if it had formatted the run
// itself. A run starts at the start of a line, as every child statement group
// ends one. The part writer decides nothing that depends on what came before
// it: where the run needs that (an object without a name, a name that will
// not read back, properties, a block that is no primitive, a report), it
// gives up and the writer formats the run in line instead. So the text, the
// reports and the invented identities are those of a writer on its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "vx_writer.h"

struct VX_WRITER::AHEAD {
    /// A part writer with `owner`'s settings; starts the thread.
    explicit AHEAD(const VX_WRITER& owner);
    /// Waits for the run in hand, then ends the thread.
    ~AHEAD();
    AHEAD(const AHEAD&) = delete;
    AHEAD& operator=(const AHEAD&) = delete;

    /// Has `run` formatted at `indent`, children of a section of that kind.
    void start(uint8_t physical, int16_t indent);
    /// Waits for the run started last; the part writer holds its text, and
    /// `bailed_` set when it gave up.
    VX_WRITER& finish();

    std::vector<HX_BLOCK*> run;  // filled by the writer while the thread is idle
    GLOBALS globals;             // the run's global signals, in order
    VX_WRITER part;

  private:
    void serve();
    void format();

    std::mutex mutex_;
    std::condition_variable work_;  // a run was started, or the end came
    std::condition_variable done_;  // the run was formatted
    bool busy_ = false;
    bool ending_ = false;
    uint8_t physical_ = 0;
    int16_t indent_ = 0;
    std::thread thread_;  // last: started once the rest is ready
};
