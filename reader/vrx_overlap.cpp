// The parse with scanning and parsing on a thread of its own. That thread runs
// vrx_parse against a recording of the statement interface and of the reports
// (its diagnostics defer to the recording), in batches of bytes; the caller's
// thread plays the batches back into the real statements and diagnostics, in
// order. So every statement call, report and progress call comes on the
// caller's thread, in the order and with the line of the plain parse. What
// the parsing thread can work out for the statements, the key words of the
// keyed pin property's values, travels with the events.
//
// Nothing the statements do reaches the parser except the end of the run (the
// error limit, a fatal stop): the parser then stops at once, which here is the
// playback stopping and the parsing thread being told to stop. Errors do not
// count on the parsing thread; they count when played back, together with
// those of the statements. A fatal scanner stop also ends the parse there, as
// it does the plain one.
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ut_btr_tree.h"
#include "ut_handoff.h"
#include "ut_str.h"
#include "vrx_parser.h"
#include "vrx_scan.h"

namespace {

// What the parsing thread records, packed so that as few bytes as may be go
// from one core to the other (each cache line that crosses costs more than
// parsing the text it came from):
//   - an event byte: the event in the low four bits, in the high four how far
//     the scanner's line moved since the event before (kLineFollows: the
//     line follows, as an int32);
//   - the arguments: a text as a length byte (kLongText: a uint32 length
//     follows, ~0 for a null text), its bytes and its NUL; a property count
//     as one byte (kNoList: no list; kLongCount: an int32 follows); a pin
//     property's value behind a Key byte, and for kKeyFollows its key word
//     behind it.
enum Event : uint8_t {
    LIBRARY_PROPS,
    BEGIN_DESIGN,
    END_DESIGN,
    ADD_ALIAS,
    BEGIN_BLOCK,
    BEGIN_PRIM,
    END_BLOCK,
    PIN,
    SIGNAL,
    MAPSIGNAL,
    MAPCONN,
    REPORT,
    PROGRESS,
    FINISHED,
};
static_assert(FINISHED < 16, "an event fits in the low four bits of its byte");
constexpr uint8_t kLineFollows = 15;
constexpr uint8_t kLongText = 0xFF;
constexpr uint8_t kNoList = 0xFE;
constexpr uint8_t kLongCount = 0xFF;
// Whether a pin property's value has a key word (VX_PROP::key), and where:
// a short value is its own key word, which the playback makes from it.
enum Key : uint8_t { kNoKey, kKeyFollows, kKeyInText };

// A batch is handed over once it holds this much; at most kBatches are in
// flight, which bounds how far the parser runs ahead.
constexpr std::size_t kBatchBytes = std::size_t{64} << 10;
constexpr std::size_t kBatches = 8;
constexpr std::size_t kBatchSlack = 16 << 10;
// How far ahead of the playback pin properties are previewed: some primitives'
// worth, so that what they fetch has arrived when their statements come.
constexpr std::size_t kPreviewBytes = 1 << 10;

// Events back to back; grows only for an event longer than a batch. `keys`
// holds where the nonzero key words of its pin events sit, for the preview. A text is read as one
// VX_TEXT_BLOCK, whatever its length, so that many bytes behind the events stay allocated.
struct Batch {
    std::unique_ptr<char[]> bytes{new char[kBatchBytes + kBatchSlack]};
    std::size_t size = 0;
    std::size_t capacity = kBatchBytes + kBatchSlack;
    std::vector<uint32_t> keys;

    char* room(std::size_t count) {
        if (size + count + VX_TEXT_BLOCK > capacity) grow(size + count + VX_TEXT_BLOCK);
        return bytes.get() + size;
    }
    void grow(std::size_t need) {
        const std::size_t capacity_now = std::max(need, 2 * capacity);
        std::unique_ptr<char[]> more(new char[capacity_now]);
        std::memcpy(more.get(), bytes.get(), size);
        bytes = std::move(more);
        capacity = capacity_now;
    }
};
using BatchPtr = std::unique_ptr<Batch>;

template <class T>
T read(const char*& at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

uint32_t read_length(const char*& at) {
    const auto length = read<uint8_t>(at);
    return length != kLongText ? length : read<uint32_t>(at);
}

// Points into the batch, which lives until its events have been played.
const char* read_text(const char*& at) {
    const uint32_t length = read_length(at);
    if (length == ~0u) return nullptr;
    const char* text = at;
    at += length + 1;
    return text;
}

// The key word of a pin property's value of `length` bytes whose Key byte
// was `kind`; `at` stands behind the text. A short text is followed by
// VX_TEXT_BLOCK written bytes, which covers the load of an inline key.
uint64_t key_word(Key kind, const char* text, uint32_t length, const char*& at) {
    if (kind == kKeyInText) return ut_inline_key_word(text, length);
    return kind == kKeyFollows ? read<uint64_t>(at) : 0;
}

// The key word of a pin property's value, read from its Key byte on.
uint64_t read_key(const char*& at) {
    const auto kind = read<Key>(at);
    const uint32_t length = read_length(at);
    const char* text = at;
    at += length + 1;
    return key_word(kind, text, length, at);
}

// The length of a text that sits in a buffer of VX_MAX_TEXT + 1 bytes, as the
// parser's names and property texts do: its terminator is looked for in
// the first VX_TEXT_BLOCK bytes, eight at a time, before a call is made.
std::size_t text_length(const char* text) {
    static_assert(VX_TEXT_BLOCK <= VX_MAX_TEXT + 1);
    const char* zero = UT_STR::FindZero(text, text + VX_TEXT_BLOCK);
    return zero != nullptr ? static_cast<std::size_t>(zero - text) : std::strlen(text);
}

// Unwinds the parsing thread once the playback has stopped.
struct Stopped {};

// The batches between the two threads, with the parsing thread's failure.
class Channel {
  public:
    /// A batch to fill; null once the playback has stopped.
    BatchPtr empty() {
        std::optional<BatchPtr> batch = batches_.acquire([] { return std::make_unique<Batch>(); });
        return batch ? std::move(*batch) : nullptr;
    }
    void send(BatchPtr batch) { batches_.send(std::move(batch)); }
    /// The parsing thread is done, with `error` when it failed. The handoff
    /// publishes the error to the playback, which reads it only after that.
    void finish(std::exception_ptr error) {
        error_ = std::move(error);
        batches_.close();
    }

    /// The next filled batch; null once the parsing thread is done and all
    /// its batches are taken.
    BatchPtr receive() {
        std::optional<BatchPtr> batch = batches_.receive();
        return batch ? std::move(*batch) : nullptr;
    }
    void recycle(BatchPtr batch) {
        batch->size = 0;
        batch->keys.clear();
        batches_.recycle(std::move(batch));
    }
    void stop() { batches_.stop(); }
    /// Only once receive has come back null.
    const std::exception_ptr& error() const { return error_; }

  private:
    UT_HANDOFF<BatchPtr> batches_{kBatches};
    std::exception_ptr error_;
};

// The parsing thread's statements and report sink: each call becomes an event.
class Recording final : public VX_STATEMENTS, public VX_REPORT_SINK {
  public:
    /// `keyed`: the pin property whose values get their key words, or null.
    Recording(Channel& channel, const int32_t& line, const char* keyed)
        : channel_(channel), line_(line), keyed_(keyed) {
        // A keyed name of up to seven bytes is told by one load: its bytes
        // and terminator under a mask.
        const std::size_t length = keyed != nullptr ? std::strlen(keyed) : sizeof(uint64_t);
        if (length >= sizeof(uint64_t)) return;
        keyed_mask_ = ~uint64_t{0} >> (8 * (sizeof(uint64_t) - 1 - length));
        std::memcpy(&keyed_word_, keyed, length);
    }

    void do_library_props(VX_PROP_ARRAY* props) override {
        begin(LIBRARY_PROPS);
        put_props(props);
    }
    void begin_design(const char* name, VX_PROP_ARRAY* props) override {
        begin(BEGIN_DESIGN);
        put_text(name);
        put_props(props);
    }
    void end_design() override { begin(END_DESIGN); }
    void add_alias(const char* name, const char* alias) override {
        begin(ADD_ALIAS);
        put_text(name);
        put_text(alias);
    }
    void begin_block(const char* name, uint16_t width, uint8_t physical,
                     VX_PROP_ARRAY* props) override {
        put_block(BEGIN_BLOCK, name, width, physical, props);
    }
    void begin_prim(const char* type, uint16_t width, uint8_t physical,
                    VX_PROP_ARRAY* props) override {
        put_block(BEGIN_PRIM, type, width, physical, props);
    }
    void end_block() override { begin(END_BLOCK); }
    void do_pin(const char* name, VX_PROP_ARRAY* props) override {
        begin(PIN);
        put_parsed_text(name);
        put_props(props, true);
    }
    void do_signal(const char* name, VX_SIGNAL_TYPE kind, VX_PROP_ARRAY* props) override {
        begin(SIGNAL);
        put(kind);
        put_parsed_text(name);
        put_props(props);
    }
    void do_mapsignal(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        begin(MAPSIGNAL);
        put_text(block);
        put_text(pin);
        put_props(props);
    }
    void add_mapconn(const char* block, const char* pin, VX_PROP_ARRAY* props) override {
        begin(MAPCONN);
        put_text(block);
        put_text(pin);
        put_props(props);
    }
    // Errors are deferred, so the parse's diagnostics never call this.
    void set_parser_status(VX_PARSER_STATUS) override {}

    void report(Kind kind, int32_t, const char* text) override {
        begin(REPORT);
        put(kind);
        put_text(text);
    }
    static void progress(void* self, uint64_t bytes_read) {
        auto* recording = static_cast<Recording*>(self);
        recording->begin(PROGRESS);
        recording->put(bytes_read);
    }
    void finish(int32_t result) {
        begin(FINISHED);
        put(result);
        channel_.send(std::move(batch_));
    }

  private:
    // The event byte and the line go into the slack that a batch keeps
    // behind kBatchBytes, so they need no room of their own.
    void begin(Event event) {
        if (batch_ == nullptr || batch_->size >= kBatchBytes) hand_over();
        static_assert(kBatchSlack >= sizeof(Event) + sizeof(int32_t) + VX_TEXT_BLOCK);
        char* out = batch_->bytes.get() + batch_->size;
        const int32_t line = line_;
        // Unsigned, so that a line behind the last one takes the long form.
        const uint32_t moved = static_cast<uint32_t>(line) - static_cast<uint32_t>(last_line_);
        last_line_ = line;
        if (moved < kLineFollows) {
            out[0] = static_cast<char>(event | moved << 4);
            batch_->size += 1;
            return;
        }
        out[0] = static_cast<char>(event | kLineFollows << 4);
        std::memcpy(out + 1, &line, sizeof line);
        batch_->size += 1 + sizeof line;
    }
    void hand_over() {
        if (batch_ != nullptr) channel_.send(std::move(batch_));
        batch_ = channel_.empty();
        if (batch_ == nullptr) throw Stopped{};
    }
    template <class T>
    void put(const T& value) {
        put_bytes(&value, sizeof value);
    }
    void put_bytes(const void* bytes, std::size_t count) {
        std::memcpy(batch_->room(count), bytes, count);
        batch_->size += count;
    }
    // The length byte, with the long length behind it where it needs one.
    void put_length(uint32_t length) {
        if (length < kLongText) return put(static_cast<uint8_t>(length));
        put(kLongText);
        put(length);
    }
    // Length, then the bytes and their NUL; a null text has the length ~0.
    void put_text(const char* text) {
        if (text == nullptr) return put_length(~0u);
        put_text(text, std::strlen(text));
    }
    void put_text(const char* text, std::size_t length) {
        put_length(static_cast<uint32_t>(length));
        std::memcpy(batch_->room(length + 1), text, length + 1);
        batch_->size += length + 1;
    }
    // put_text of a name or property text of the parser (see text_length).
    // Most are short: one fixed-size block copy, of which the bytes behind
    // the terminator are left for the next text to overwrite.
    void put_parsed_text(const char* text) { put_parsed_text(text, text_length(text)); }
    void put_parsed_text(const char* text, std::size_t length) {
        if (length >= VX_TEXT_BLOCK) return put_text(text, length);
        char* out = batch_->room(1 + VX_TEXT_BLOCK);
        out[0] = static_cast<char>(length);
        std::memcpy(out + 1, text, VX_TEXT_BLOCK);
        batch_->size += 1 + length + 1;
    }
    // Whether a pin property's name is the keyed one.
    bool is_keyed(const VX_PROP& prop) const {
        if (keyed_word_ != 0) return (vrx_load8(prop.name) & keyed_mask_) == keyed_word_;
        // The first byte tells most names apart without a call.
        return keyed_ != nullptr && prop.name[0] == keyed_[0] &&
               std::strcmp(prop.name, keyed_) == 0;
    }
    // The count, then each name and value; a pin's value behind its Key byte.
    void put_props(const VX_PROP_ARRAY* props, bool pin = false) {
        const int32_t count = props != nullptr ? props->count : -1;
        put_count(count);
        for (int32_t i = 0; i < count; ++i) {
            const VX_PROP& prop = props->entries[i];
            put_parsed_text(prop.name);
            if (pin) {
                put_keyed_value(prop);
            } else {
                put_parsed_text(prop.value);
            }
        }
    }
    // A long value of the keyed property has its key word worked out here;
    // a short one is its own.
    void put_keyed_value(const VX_PROP& prop) {
        if (!is_keyed(prop)) {
            put(kNoKey);
            return put_parsed_text(prop.value);
        }
        // A batch is never much longer than kBatchBytes: one event at most.
        batch_->keys.push_back(static_cast<uint32_t>(batch_->size));
        const std::size_t length = text_length(prop.value);
        if (length <= UT_INLINE_KEY_BYTES) {
            put(kKeyInText);
            return put_parsed_text(prop.value, length);
        }
        put(kKeyFollows);
        put_parsed_text(prop.value, length);
        put(ut_key_word(prop.value));
    }
    void put_count(int32_t count) {
        if (count >= 0 && count < kNoList) return put(static_cast<uint8_t>(count));
        if (count < 0) return put(kNoList);
        put(kLongCount);
        put(count);
    }
    void put_block(Event event, const char* name, uint16_t width, uint8_t physical,
                   const VX_PROP_ARRAY* props) {
        begin(event);
        put(width);
        put(physical);
        put_parsed_text(name);
        put_props(props);
    }

    Channel& channel_;
    const int32_t& line_;
    const char* keyed_;
    uint64_t keyed_word_ = 0;  // keyed_'s bytes when it has up to seven, else 0
    uint64_t keyed_mask_ = 0;  // over those bytes and the terminator
    int32_t last_line_ = 1;    // the line of the last event, as the playback starts
    BatchPtr batch_;
};

// The caller's side: plays the events back into the statements and the
// diagnostics, whose line counter it moves.
class Playback {
  public:
    Playback(VX_DIAGNOSTICS& diag, VX_STATEMENTS& statements, VX_SCANNER& scanner)
        : diag_(diag),
          statements_(statements),
          progress_fn_(scanner.progress_fn()),
          progress_context_(scanner.progress_context()),
          props_(new VX_PROP_ARRAY) {}

    const int32_t& line() const { return line_; }

    /// Plays `batch` back; false once the parse is over (`result` then set).
    bool play(const Batch& batch, int32_t& result) {
        const char* start = batch.bytes.get();
        const char* end = start + batch.size;
        std::size_t previewed = 0;
        at_ = start;
        while (at_ < end) {
            previewed = preview(batch, previewed, at_ - start + kPreviewBytes);
            const auto head = take<uint8_t>();
            const auto event = static_cast<Event>(head & 0xF);
            const auto moved = static_cast<uint8_t>(head >> 4);
            line_ = moved < kLineFollows ? line_ + moved : take<int32_t>();
            if (event == FINISHED) {
                result = take<int32_t>();
                return false;
            }
            play_event(event);
            if (diag_.run_ended()) {
                result = 1;
                return false;
            }
        }
        return true;
    }

  private:
    // Previews the keys from the `first` one on that sit before `limit`;
    // returns the next one to preview.
    std::size_t preview(const Batch& batch, std::size_t first, std::size_t limit) {
        std::size_t key = first;
        for (; key < batch.keys.size() && batch.keys[key] < limit; ++key) {
            const char* at = batch.bytes.get() + batch.keys[key];
            statements_.preview_pin_key(read_key(at));
        }
        return key;
    }

    void play_event(Event event) {
        switch (event) {
            case LIBRARY_PROPS:
                return statements_.do_library_props(take_props());
            case BEGIN_DESIGN: {
                const char* name = take_text();
                return statements_.begin_design(name, take_props());
            }
            case END_DESIGN:
                return statements_.end_design();
            case ADD_ALIAS: {
                const char* name = take_text();
                return statements_.add_alias(name, take_text());
            }
            case BEGIN_BLOCK:
            case BEGIN_PRIM:
                return play_block(event);
            case END_BLOCK:
                return statements_.end_block();
            case PIN: {
                const char* name = take_text();
                return statements_.do_pin(name, take_props(true));
            }
            case SIGNAL:
                return play_signal();
            case MAPSIGNAL:
            case MAPCONN:
                return play_map(event);
            case REPORT:
                return play_report();
            case PROGRESS:
                return progress_fn_(progress_context_, take<uint64_t>());
            case FINISHED:
                return;
        }
    }
    void play_block(Event event) {
        const auto width = take<uint16_t>();
        const auto physical = take<uint8_t>();
        const char* name = take_text();
        VX_PROP_ARRAY* props = take_props();
        if (event == BEGIN_PRIM)
            statements_.begin_prim(name, width, physical, props);
        else
            statements_.begin_block(name, width, physical, props);
    }
    void play_signal() {
        const auto kind = take<VX_SIGNAL_TYPE>();
        const char* name = take_text();
        statements_.do_signal(name, kind, take_props());
    }
    void play_map(Event event) {
        const char* block = take_text();
        const char* pin = take_text();
        VX_PROP_ARRAY* props = take_props();
        if (event == MAPSIGNAL)
            statements_.do_mapsignal(block, pin, props);
        else
            statements_.add_mapconn(block, pin, props);
    }
    void play_report() {
        const auto kind = take<VX_REPORT_SINK::Kind>();
        const char* text = take_text();
        if (kind == VX_REPORT_SINK::ERROR)
            diag_.error(text);
        else if (kind == VX_REPORT_SINK::WARNING)
            diag_.warning(text);
        else
            diag_.fatal(text);
    }

    template <class T>
    T take() {
        return read<T>(at_);
    }
    const char* take_text() { return read_text(at_); }
    // Most texts are short: one fixed-size block copy (the batch keeps that
    // many bytes allocated behind its events; `out` holds any text).
    uint32_t take_text_into(char* out) {
        static_assert(VX_TEXT_BLOCK <= VX_MAX_TEXT + 1);
        const uint32_t length = read_length(at_);
        if (length < VX_TEXT_BLOCK)
            std::memcpy(out, at_, VX_TEXT_BLOCK);
        else
            std::memcpy(out, at_, length + 1);
        at_ += length + 1;
        return length;
    }
    void take_keyed_value(VX_PROP& prop) {
        const auto kind = take<Key>();
        const uint32_t length = take_text_into(prop.value);
        prop.key = key_word(kind, prop.value, length, at_);
    }
    int32_t take_count() {
        const auto count = take<uint8_t>();
        if (count == kNoList) return -1;
        return count != kLongCount ? count : take<int32_t>();
    }
    VX_PROP_ARRAY* take_props(bool pin = false) {
        const int32_t count = take_count();
        if (count < 0) return nullptr;
        for (int32_t i = 0; i < count; ++i) {
            VX_PROP& prop = props_->entries[i];
            take_text_into(prop.name);
            if (pin) {
                take_keyed_value(prop);
            } else {
                take_text_into(prop.value);
                prop.key = 0;
            }
        }
        props_->count = count;
        return props_.get();
    }

    VX_DIAGNOSTICS& diag_;
    VX_STATEMENTS& statements_;
    VX_SCAN_PROGRESS_FN progress_fn_;
    void* progress_context_;
    std::unique_ptr<VX_PROP_ARRAY> props_;  // half a megabyte: on the heap
    const char* at_ = nullptr;
    int32_t line_ = 1;
};

void parse_ahead(VX_SCANNER& scanner, Channel& channel, const char* keyed) {
    std::exception_ptr error;
    try {
        Recording recording(channel, scanner.line(), keyed);
        VX_DIAGNOSTICS diag(scanner.line(), recording);
        diag.defer_to(&recording);
        if (scanner.progress_fn() != nullptr) scanner.set_progress(Recording::progress, &recording);
        recording.finish(vrx_parse(scanner, diag, recording));
    } catch (const Stopped&) {
    } catch (...) {
        error = std::current_exception();
    }
    channel.finish(error);
}

// The parsing thread, started with the asynchronous signals blocked so that
// they go to the caller's threads (faults stay its own); joined on every way
// out, after being told to stop.
class ParseThread {
  public:
    ParseThread(VX_SCANNER& scanner, Channel& channel, const char* keyed) : channel_(channel) {
        sigset_t all;
        sigset_t former;
        sigfillset(&all);
        for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS})
            sigdelset(&all, fault);
        pthread_sigmask(SIG_SETMASK, &all, &former);
        try {
            thread_ = std::thread(parse_ahead, std::ref(scanner), std::ref(channel), keyed);
        } catch (const std::system_error&) {
        }
        pthread_sigmask(SIG_SETMASK, &former, nullptr);
    }
    ~ParseThread() {
        if (!thread_.joinable()) return;
        channel_.stop();
        thread_.join();
    }
    ParseThread(const ParseThread&) = delete;
    ParseThread& operator=(const ParseThread&) = delete;
    bool started() const { return thread_.joinable(); }

  private:
    Channel& channel_;
    std::thread thread_;
};

// Puts the scanner's progress hook and the diagnostics' line counter back.
class Restore {
  public:
    Restore(VX_SCANNER& scanner, VX_DIAGNOSTICS& diag)
        : scanner_(scanner),
          diag_(diag),
          fn_(scanner.progress_fn()),
          context_(scanner.progress_context()),
          line_(diag.line_source()) {}
    ~Restore() {
        scanner_.set_progress(fn_, context_);
        diag_.read_line_from(line_);
    }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    VX_SCANNER& scanner_;
    VX_DIAGNOSTICS& diag_;
    VX_SCAN_PROGRESS_FN fn_;
    void* context_;
    const int32_t& line_;
};

int32_t play_all(Channel& channel, Playback& playback) {
    int32_t result = 1;
    while (BatchPtr batch = channel.receive()) {
        const bool more = playback.play(*batch, result);
        channel.recycle(std::move(batch));
        if (!more) return result;
    }
    // The parsing thread failed before it finished.
    if (const std::exception_ptr& error = channel.error()) std::rethrow_exception(error);
    return result;
}

}  // namespace

int32_t vrx_parse_overlapped(VX_SCANNER& scanner, VX_DIAGNOSTICS& diagnostics,
                             VX_STATEMENTS& statements) {
    diagnostics.clear_run_ended();
    const Restore restore(scanner, diagnostics);
    Playback playback(diagnostics, statements, scanner);
    Channel channel;
    // Declared last: joined first, before what it uses is gone.
    const ParseThread thread(scanner, channel, statements.keyed_pin_prop());
    if (!thread.started()) return vrx_parse(scanner, diagnostics, statements);
    diagnostics.read_line_from(playback.line());
    return play_all(channel, playback);
}
