// The output layer: every byte of a written netlist passes through here.
//
// Lines end in "\r\n". An item that would carry a line past column 79 starts
// a new line instead; the writer never breaks inside an item. A pair (two
// texts written together) may reach column 80. Constructs open with " {" and
// close with "}" on a line of its own, indented three spaces per level.
//
// Progress is reported every few thousand constructs closed, as the bytes
// that reached the file so far; nothing is counted per byte.
//
// Names become tokens that read back as the same name: quoted when they are
// a statement keyword or hold a byte that would end or split a bare word,
// invented ("OBJ_$" and the object's identity) when absent or empty.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstring>
#include <system_error>

#include "hx_property.h"
#include "vx_limits.h"
#include "vx_write_ahead.h"
#include "vx_write_internal.h"
#include "vx_writer.h"

namespace {

constexpr std::string_view kLineEnd = "\r\n";
// Constructs closed between two progress reports (a power of two): some
// hundred kilobytes of text.
constexpr uint32_t kConstructsPerReport = 4096;
// The longest name or value text that the reader takes.
constexpr std::size_t kReadLimit = VX_MAX_TEXT;

// The statement keywords that the writer emits, exact case, by length.
bool is_keyword(const char* name, std::size_t length) {
    // Every keyword starts with one of these letters and has 3 to 10 bytes;
    // most names fail this test at once.
    switch (name[0]) {
        case 'B':
        case 'D':
        case 'M':
        case 'P':
        case 'S':
            break;
        default:
            return false;
    }
    static constexpr std::string_view kKeywords[] = {"DESIGN",    "BLOCK",  "PHYSBLOCK",  "PRIM",
                                                     "PHYSPRIM",  "SIGNAL", "PHYSSIGNAL", "PIN",
                                                     "MAPSIGNAL", "MAPCONN"};
    const std::string_view text(name, length);
    for (std::string_view keyword : kKeywords)
        if (keyword == text) return true;
    return false;
}

// Byte classes for names. A bare word cannot hold blanks, line feeds or
// separators: they end or split it. The first four of those are the
// format's own quoting rule; the others would otherwise break the file.
// A carriage return cannot stand in a bare word either. A double quote can
// stand nowhere: such a name is written bare as ever, and noted.
enum : unsigned char { kStop = 1, kNotDigit = 2, kUnreadable = 4 };
struct NameBytes {
    unsigned char table[256] = {};
    constexpr NameBytes() {
        for (int c = 0; c < 256; ++c)
            table[c] = (c >= '0' && c <= '9') ? 0 : kNotDigit;
        table[0] |= kStop;
        for (unsigned char c : {' ', '(', ')', '=', '\t', '\n', '{', '}', '\r'})
            table[c] |= kStop;
        table[static_cast<unsigned char>('"')] |= kUnreadable;
    }
};
constexpr NameBytes kNameBytes;

// What one pass over a present name finds.
struct NameScan {
    std::size_t length;
    bool needs_quotes;
    bool unreadable;  // as a bare word
};

NameScan scan_name(const char* name) {
    const auto* p = reinterpret_cast<const unsigned char*>(name);
    unsigned char seen = 0;
    std::size_t n = 0;
    while (!(kNameBytes.table[p[n]] & kStop))
        seen |= kNameBytes.table[p[n++]];
    if (p[n] != 0) return {n + std::strlen(name + n), true, false};
    // "//" would start a comment; a digit run with a leading zero would read
    // back as a number without it.
    const bool quotes =
        (name[0] == '/' && name[1] == '/') || (!(seen & kNotDigit) && n > 1 && name[0] == '0');
    return {n, quotes, (seen & kUnreadable) != 0 || n > kReadLimit};
}

// Whether the quoted text reads back as `name`: no quote can sit inside
// one, a CR LF inside one reads as LF, and the reader takes 1024 bytes.
bool readable_quoted(const char* name, std::size_t length) {
    if (length + 2 > kReadLimit) return false;
    const std::string_view text(name, length);
    return text.find('"') == std::string_view::npos &&
           text.find(kLineEnd) == std::string_view::npos;
}

std::string quoted(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    out += name;
    out += '"';
    return out;
}

// The decimal digits of `value` end at `end`; returns where they begin.
char* format_decimal(char* end, unsigned long long value) {
    do {
        *--end = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    return end;
}

}  // namespace

// --- shared helpers ------------------------------------------------------------

void vx_append_invented(std::string& out, uint32_t identity) {
    char digits[16];
    const auto r = std::to_chars(digits, digits + sizeof digits, identity, 16);
    out += "OBJ_$";
    out.append(digits, r.ptr);
}

void vx_append_int(std::string& out, long long value) {
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, r.ptr);
}

// --- the writer ------------------------------------------------------------------

VX_WRITER::VX_WRITER(Port::Stream& out, Hxb_PropFilter* filter, bool omit_user)
    : out_(&out), buffer_(new char[kBufferSize]), prop_filter_(filter), omit_user_(omit_user) {}

// Text still buffered is dropped: a public call that returned handed on all
// of its own.
VX_WRITER::~VX_WRITER() = default;

// The report ends the run; when the host's exit handler returns instead, the
// text is known to be incomplete and the caller refuses it.
void VX_WRITER::fatal(int line, const char* format, ...) {
    if (give_up()) return;
    // The exit handler may end the process: the database is not to be read
    // by another thread then.
    if (ahead_ != nullptr) ahead_->finish();
    fatal_seen_ = true;
    std::va_list args;
    va_start(args, format);
    const std::string text = UT_STR::VFormat(format, args);
    va_end(args);
    vx_write_msg(line).issueFatal(2, "%s", text.c_str());
}

// --- bytes and columns -----------------------------------------------------------

void VX_WRITER::drain() {
    pass_on();
    if (behind_ != nullptr) behind_->wait();
}

// A scratch section is written in line: the thread serves the text's own
// stream only.
void VX_WRITER::pass_on() {
    if (used_ == 0) return;
    if (part_) {
        part_text_.append(buffer_.get(), used_);
        used_ = 0;
        return;
    }
    if (behind_ == nullptr && !behind_failed_ && !scratch_write_) {
        try {
            behind_ = std::make_unique<VX_WRITE_BEHIND>(*out_);
        } catch (const std::system_error&) {
            behind_failed_ = true;
        }
    }
    if (behind_ != nullptr && behind_->stream() == out_)
        buffer_ = behind_->hand_over(std::move(buffer_), used_, kBufferSize);
    else
        out_->write(buffer_.get(), used_);
    used_ = 0;
}

void VX_WRITER::append_large(const char* bytes, std::size_t count) {
    pass_on();
    if (count <= kBufferSize) {
        std::memcpy(buffer_.get(), bytes, count);
        used_ = count;
    } else if (part_) {
        part_text_.append(bytes, count);
    } else {
        drain();
        out_->write(bytes, count);
    }
}

void VX_WRITER::write_pair(std::string_view first, std::string_view second) {
    break_before(first.size() + second.size(), true);
    put(first);
    if (second == kLineEnd)
        write_line_end();
    else
        put(second);
}

void VX_WRITER::write_number(long long value) {
    char digits[24];
    char* end = digits + sizeof digits;
    const auto magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value)
                                     : static_cast<unsigned long long>(value);
    char* begin = format_decimal(end, magnitude);
    if (value < 0) *--begin = '-';
    *--begin = ' ';
    write_item(std::string_view(begin, static_cast<std::size_t>(end - begin)));
}

void VX_WRITER::write_string(const char* first, const char* second) {
    put_strings(first, second);
    drain();
}

void VX_WRITER::put_strings(const char* first, const char* second) {
    if (first == nullptr) {
        if (second != nullptr) put(second);
        return;
    }
    if (first == kLineEnd) {
        write_line_end();
        if (second != nullptr) put(second);
        return;
    }
    if (second == nullptr)
        write_item(first);
    else
        write_pair(first, second);
}

void VX_WRITER::write_indent(int32_t count, std::string_view word1, std::string_view word2,
                             std::string_view word3, std::string_view word4) {
    put_words(count, word1, word2, word3, word4);
    drain();
}

// One indented line, or the start of one: the indentation, then the present
// words, each after one space unless it stands first. A last word "\r\n" ends
// the line (the pair rule); otherwise the line stays open for the caller.
// The wrap decision is that of the whole line.
void VX_WRITER::put_words(int32_t count, std::string_view word1, std::string_view word2,
                          std::string_view word3, std::string_view word4) {
    const std::string_view words[4] = {word1, word2, word3, word4};
    count = std::clamp(count, 0, 4);
    const int levels = indent_ > 0 ? indent_ : 0;
    std::size_t length = static_cast<std::size_t>(levels) * kIndentUnit;
    auto skipped = [](std::string_view w) { return w.data() == nullptr || w == kLineEnd; };
    for (int32_t i = 0; i < count; ++i)
        if (!skipped(words[i])) length += words[i].size() + (i > 0 ? 1 : 0);
    const bool ends =
        count > 0 && words[count - 1].data() != nullptr && words[count - 1] == kLineEnd;
    break_before(length + (ends ? kLineEnd.size() : 0), ends);
    put_indent(levels);
    for (int32_t i = 0; i < count; ++i) {
        if (skipped(words[i])) continue;
        if (i > 0) put(" ");
        put(words[i]);
    }
    if (ends) write_line_end();
}

void VX_WRITER::begin_statement(std::string_view keyword, std::string_view word) {
    const int levels = indent_ > 0 ? indent_ : 0;
    break_before(static_cast<std::size_t>(levels) * kIndentUnit + keyword.size() + 1 + word.size(),
                 false);
    put_indent(levels);
    put(keyword);
    put(" ");
    put(word);
}

void VX_WRITER::begin_statement(std::string_view keyword, const TOKEN& token) {
    const int levels = indent_ > 0 ? indent_ : 0;
    break_before(static_cast<std::size_t>(levels) * kIndentUnit + keyword.size() + 1 + token.size(),
                 false);
    put_indent(levels);
    put(keyword);
    put(" ");
    put_token(token);
}

void VX_WRITER::begin_construct() {
    open_construct();
    drain();
}

void VX_WRITER::end_construct() {
    close_construct();
    drain();
}

void VX_WRITER::open_construct() {
    write_item(" ");
    end_line("{");
    ++indent_;
}

void VX_WRITER::close_construct() {
    --indent_;
    const int levels = indent_ > 0 ? indent_ : 0;
    break_before(static_cast<std::size_t>(levels) * kIndentUnit + 1 + kLineEnd.size(), true);
    put_indent(levels);
    put("}");
    write_line_end();
    if ((++constructs_written_ & (kConstructsPerReport - 1)) == 0) report_progress();
}

// Constructs closed elsewhere (by a part writer): a report when they reach
// the next step.
void VX_WRITER::count_constructs(uint32_t count) {
    const uint32_t before = constructs_written_;
    constructs_written_ += count;
    if ((before ^ constructs_written_) >= kConstructsPerReport) report_progress();
}

bool VX_WRITER::give_up() {
    if (part_) bailed_ = true;
    return part_;
}

// The size is what left the stream's buffer so far; text being written
// behind is not waited for.
void VX_WRITER::report_progress() {
    if (progress_fn_ == nullptr) return;
    uint64_t done = 0;
    if (behind_ != nullptr && behind_->stream() == out_) {
        done = behind_->bytes_written();
    } else {
        drain();
        done = out_->bytes_written();
    }
    progress_fn_(progress_context_, done, 0);
}

// --- names -----------------------------------------------------------------------

VX_LEGALNAME VX_WRITER::quote_kwd(const char* name) {
    if (name != nullptr && is_keyword(name, std::strlen(name)))
        return VX_LEGALNAME::own(quoted(name));
    return VX_LEGALNAME::refer(vx_text(name));
}

// The text of such a name is written all the same (the rest of the file is
// good); vrx_write tells how many there were and the first, once.
void VX_WRITER::note_unreadable(std::string_view text) {
    if (give_up()) return;
    if (unreadable_names_++ == 0) first_unreadable_ = text;
}

// The one place that decides how a name is written.
void VX_WRITER::name_token(const char* name, const void* object, TOKEN& token) {
    if (vx_present(name)) {
        const NameScan scan = scan_name(name);
        token.text = std::string_view(name, scan.length);
        if (scan.needs_quotes) {
            if (!readable_quoted(name, scan.length)) note_unreadable(name);
            token.quoted = true;
            return;
        }
        if (scan.unreadable) note_unreadable(name);
        token.quoted = is_keyword(name, scan.length);
        return;
    }
    if (object == nullptr) {
        token.text = {};
        token.quoted = true;
        return;
    }
    std::memcpy(token.invented, "OBJ_$", 5);
    const auto r = std::to_chars(token.invented + 5, token.invented + sizeof token.invented,
                                 invented_identity(object), 16);
    token.text = std::string_view(token.invented, static_cast<std::size_t>(r.ptr - token.invented));
}

VX_LEGALNAME VX_WRITER::vrx_legal(const char* name, const void* object) {
    TOKEN token;
    name_token(name, object, token);
    if (token.quoted) return VX_LEGALNAME::own(quoted(token.text));
    if (token.text.data() == token.invented) return VX_LEGALNAME::own(std::string(token.text));
    return VX_LEGALNAME::refer(token.text);
}

// Numbered in the order first named: unique within one vrx_write and the
// same on every run over the same database, which addresses are not.
// An identity whose name an object already has as its own ("OBJ_$<id>", or
// "OBJ_$<id>_..." as a block named like its root is labelled) is skipped:
// reading would take the two objects for one.
uint32_t VX_WRITER::invented_identity(const void* object) {
    if (give_up()) return 0;
    const auto found = invented_ids_.find(object);
    if (found != invented_ids_.end()) return found->second;
    if (!identities_taken_) note_taken_identities();
    do
        ++last_identity_;
    while (taken_identities_.count(last_identity_) != 0);
    invented_ids_.emplace(object, last_identity_);
    return last_identity_;
}

namespace {

// The identity in a name of the invented form, in any letter case, or 0.
uint32_t identity_in(const char* name) {
    if (name == nullptr) return 0;
    const std::size_t length = std::strlen(name);
    if (!HX_DESIGN::starts_invented_form(name, length)) return 0;
    const char* digits = name + 5;
    const char* end = name + length;
    uint32_t value = 0;
    const auto [stop, error] = std::from_chars(digits, end, value, 16);
    if (error != std::errc() || stop == digits || (stop != end && *stop != '_')) return 0;
    return value;
}

}  // namespace

// The identities that the names of the objects being written hold, found
// when the first identity is invented: a text written by this writer and
// read back holds such names, and its objects may since have been joined by
// unnamed ones.
void VX_WRITER::note_taken_identities() {
    identities_taken_ = true;
    const auto take = [&](const char* name) {
        if (const uint32_t identity = identity_in(name)) taken_identities_.insert(identity);
    };
    const auto take_design = [&](const HX_DESIGN* design) {
        take(design->get_name());
        if (!design->holds_invented_form()) return;
        for (std::size_t i = 0; i < design->block_count(); ++i) {
            const HX_BLOCK* block = design->block_at(i);
            if (block == nullptr) continue;
            take(block->get_name());
            for (uint16_t p = 0; p < block->get_pin_count(); ++p) {
                const HX_PIN* pin = block->get_pin(p);
                take(pin->get_name());
                if (const HX_SIGNAL* outer = pin->get_outer_signal()) take(outer->get_name());
                if (const HX_MAPSIGNAL* map = pin->get_map_signal()) take(map->get_name());
            }
            const std::unique_ptr<UT_BLISTS_ITER<HX_SIGNAL>> signals(block->create_signal_iter());
            if (signals == nullptr) continue;
            while (const HX_SIGNAL* signal = signals->l_next())
                take(signal->get_name());
        }
    };
    if (library_ != nullptr) {
        const std::unique_ptr<UT_BLIST_ITER<HX_LIBLINK>> links(library_->create_liblink_iter());
        while (HX_LIBLINK* link = links->l_next())
            take_design(link->get_design());
        for (const auto& [alias, target] : library_->aliases())
            take(alias.c_str());
    } else if (design_ != nullptr) {
        take_design(design_);
    }
}

const char* VX_WRITER::build_hiername(HX_BLOCK* block) {
    if (give_up()) return "";  // the names are the design's, made in one buffer
    HX_PROPERTY* transparent = block->find_prop("TRANSPARENT");
    if (transparent == nullptr) return block->get_hiername();
    // The name is taken while the block carries no TRANSPARENT; the property
    // comes back as a flag.
    block->delete_prop(transparent);
    hiername_ = block->get_hiername();
    hiername_ += ".TRANSPARENT";
    block->create_prop("TRANSPARENT", HX_PROP_FLAG);
    return hiername_.c_str();
}
