// BLIF to the module view.
//
// Read: .model, .inputs, .outputs, .names with its cover, .latch, .subckt,
// .blackbox, .end, yosys's .conn (a buffer) and .cname (names the cell just
// read); comments and continuation lines. The first model is the top; the
// modules come out with each after those it instantiates.
//
// A .names cover becomes, when it is one, a BUF, AND, OR, XOR or MUX (the
// cover the writer gives each) with INV flags for complemented literals and
// for an off-set cover (output column 0); a constant becomes ONE or ZERO;
// any other cover a sum of products: an AND per cube of two or more
// literals, ORed (the added nets are invented). .latch with re/fe becomes a
// FF (fe: inverted clock), with ah/al a LATCH, without a clock a FF whose
// clock is unconnected; an initial value of 0, 1 or 2 becomes the parameter
// INIT. .subckt of a model named "$<TYPE>[<width>][!<pin>...]" (what the
// writer gives other primitives) becomes that primitive; definitions of such
// models are skipped.
//
// Timing directives and yosys's .attr and .param are skipped with a warning;
// any other directive (.gate, .mlatch, .exdc, .search...) is an error.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "br_names.h"
#include "br_netlist.h"
#include "hx_types.h"
#include "vx_typenames.h"

namespace {

// xor_cover keeps one flag per minterm, 2^inputs of them, so this bound caps that table at 65536
// entries.
constexpr size_t kMaxXorInputs = 16;

// One word of a logical line: a view into the reader's text, so the text must outlive it, with its
// 1-based physical line and column.
struct WORD {
    std::string_view text;
    uint32_t line = 0;
    uint32_t column = 0;
    // fetch_slots fills this with what the index's fetch_slot returns, and find_or_add then uses
    // it in place of hashing the text again.
    uint64_t hash = 0;  // of the text as a net name, once fetched; 0: not yet
};

// Logical lines: words, with continuation lines joined and comments dropped.
class BLIF_LINES {
  public:
    // Only a view is kept; every WORD handed out points into `text`.
    explicit BLIF_LINES(std::string_view text) : text_(text) {}

    /// The next line with words; false at the end of the text.
    bool next(std::vector<WORD>& words, std::string& bad) {
        words.clear();
        while (pos_ < text_.size()) {
            const bool continues = scan_physical_line(words, bad);
            if (!bad.empty() || (!continues && !words.empty())) return true;
        }
        return !words.empty();
    }
    uint32_t line() const { return line_; }

  private:
    // Words of one physical line; true when it continues on the next.
    bool scan_physical_line(std::vector<WORD>& words, std::string& bad) {
        // Counts physical lines, so line() and every WORD's line refer to the file as written,
        // continuations included.
        ++line_;
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '\n') {
                ++pos_;
                return false;
            }
            if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
                ++pos_;
            } else if (c == '#') {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
            } else if (c == '\\' && rest_is_blank(pos_ + 1)) {
                while (pos_ < text_.size() && text_[pos_] != '\n')
                    ++pos_;
                if (pos_ < text_.size()) ++pos_;
                return true;
            } else if (static_cast<unsigned char>(c) < ' ' || c == 0x7F) {
                bad = "a control character";
                bad_column_ = static_cast<uint32_t>(pos_ - start + 1);
                words.push_back(WORD{{}, line_, bad_column_});
                skip_line();
                return false;
            } else {
                const size_t from = pos_;
                while (pos_ < text_.size() && word_char(text_[pos_]))
                    ++pos_;
                // Field by field: a whole WORD built aside and copied stalls
                // on its own stores, word after word.
                WORD& word = words.emplace_back();
                word.text = text_.substr(from, pos_ - from);
                word.line = line_;
                // Columns count from 1 at the start of this physical line; a continued line
                // restarts them.
                word.column = static_cast<uint32_t>(from - start + 1);
            }
        }
        return false;
    }
    bool rest_is_blank(size_t at) const {
        for (; at < text_.size() && text_[at] != '\n'; ++at)
            if (text_[at] != ' ' && text_[at] != '\t' && text_[at] != '\r') return false;
        return true;
    }
    // Any byte above space except DEL and '#', bytes of 0x80 and up included; a '#' ends a word
    // and opens a comment.
    static bool word_char(char c) {
        const auto u = static_cast<unsigned char>(c);
        return u > ' ' && u != 0x7F && c != '#';
    }
    void skip_line() {
        while (pos_ < text_.size() && text_[pos_] != '\n')
            ++pos_;
        if (pos_ < text_.size()) ++pos_;
    }

    std::string_view text_;
    // Offset of the next byte not yet scanned.
    size_t pos_ = 0;
    uint32_t line_ = 0;
    uint32_t bad_column_ = 0;
};

// A model's nets by name, the names themselves in the module's nets.
class NET_NAMES {
  public:
    /// The net called `name` in `nets`, added when new.
    uint32_t find_or_add(std::string_view name, BR_NETS& nets) {
        return find_or_add(name, BR_NAME_INDEX::hash_of(name), nets);
    }
    // A word whose hash was fetched ahead by fetch_batch skips hashing here; a hash of 0 means not
    // fetched, and the text is hashed.
    uint32_t find_or_add(const WORD& word, BR_NETS& nets) {
        return find_or_add(word.text,
                           word.hash != 0 ? word.hash : BR_NAME_INDEX::hash_of(word.text), nets);
    }
    // The lookups of words[from...] started: their slots, then their names.
    void fetch_slots(std::vector<WORD>& words, size_t from) const {
        for (size_t i = from; i < words.size(); ++i)
            words[i].hash = index_.fetch_slot(words[i].text);
    }
    // Each prefetch only asks for the BR_NET at the slot's index to be brought into cache ahead of
    // find_or_add; results do not depend on it.
    void fetch_names(const std::vector<WORD>& words, size_t from, const BR_NETS& nets) const {
        for (size_t i = from; i < words.size(); ++i)
            index_.fetch_name(words[i].hash, [&](uint32_t at) { __builtin_prefetch(&nets[at]); });
    }
    // Invented nets are never entered in the index, so this finds only names taken from the text.
    bool contains(std::string_view name, const BR_NETS& nets) const {
        return index_.find(name, NameIn{nets}) != BR_NAME_INDEX::kAbsent;
    }
    void reserve(size_t more) { index_.reserve(more); }
    void clear() { index_.clear(); }

  private:
    struct NameIn {
        const BR_NETS& nets;
        std::string_view operator()(uint32_t i) const { return nets[i].name; }
    };
    uint32_t find_or_add(std::string_view name, uint64_t hash, BR_NETS& nets) {
        bool added = false;
        // A new net takes the index the nets vector is about to give it, so the index entry and
        // the pushed net agree.
        const auto next = static_cast<uint32_t>(nets.size());
        const uint32_t index = index_.find_or_add(name, hash, next, NameIn{nets}, added);
        if (added) nets.push_back(BR_NET{BR_NAME(name), false, {}});
        return index;
    }
    BR_NAME_INDEX index_;
};

// A .names directive waiting for its cover; its cubes are views of the text.
// The vectors keep their room from one directive to the next.
struct PENDING_NAMES {
    // The output is last, which finish_names and the cover patterns rely on. cube[i] is the
    // literal of nets[i].
    std::vector<uint32_t> nets;  // inputs, then the output
    std::vector<std::string_view> cubes;
    // 0 until the first cover line, then '1' for an on-set or '0' for an off-set; cover_line
    // rejects any later line with the other value.
    char out_value = 0;
    // Set by reset at each .names and cleared by finish_names, which the next directive or
    // end_model triggers.
    bool open = false;

    void reset() {
        nets.clear();
        cubes.clear();
        out_value = 0;
        open = true;
    }
};

// Directive lines of the text, an upper bound on the cells and nets of most
// models; capped, as what it reserves beyond the need is only address space.
size_t directive_lines(std::string_view text) {
    // Caps the count at 2^22, about 4.2 million lines.
    constexpr size_t kMaxReserve = size_t{1} << 22;
    // Counts lines whose first byte is '.': the first line here, then each newline followed by
    // '.'. For "a\n.b\n.c" the count is 2. Indented directives are not counted.
    size_t count = !text.empty() && text[0] == '.';
    for (size_t at = text.find('\n'); at != std::string_view::npos && count < kMaxReserve;
         at = text.find('\n', at + 1))
        count += at + 1 < text.size() && text[at + 1] == '.';
    return count;
}

// A .subckt of a user model, checked once every model is known.
struct SUBCKT_USE {
    size_t module;
    size_t cell;
    WORD model;
    std::vector<WORD> formals;
};

// Parses BLIF into BR_MODULEs held aside. The netlist receives them only at the end of run, and
// only with no error reported.
class BLIF_READER {
  public:
    BLIF_READER(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag)
        : lines_(text), out_(netlist), diag_(diag), first_model_room_(directive_lines(text)) {}

    // The pending .names of the last model is finished and the model closed even without .end. "no
    // .model" is reported only when nothing else failed. Each later check runs only on a clean
    // result so far, so order_modules can assume every used model exists.
    bool run() {
        while (!stopped()) {
            const size_t lines = read_batch();
            if (lines == 0) break;
            fetch_batch(lines);
            for (size_t k = 0; k < lines && !stopped(); ++k)
                handle_line(batch_[k]);
        }
        if (stopped()) return false;
        end_model();
        if (modules_.empty() && diag_.error_count() == 0)
            diag_.error(lines_.line(), 0, "no .model in the file");
        if (diag_.error_count() == 0) check_subckts();
        if (diag_.error_count() == 0) order_modules();
        return diag_.error_count() == 0;
    }

  private:
    // Lines are scanned a batch ahead of their handling, so that the lookups
    // of the nets of their .names start together rather than one by one.
    static constexpr size_t kBatch = 32;
    // A logical line. A non-empty `bad` means words.back() marks where the problem is.
    struct LINE {
        std::vector<WORD> words;
        std::string bad;
    };

    // The LINE objects are reused from batch to batch, so their vectors keep their room. Fewer
    // than kBatch lines means the text has ended.
    size_t read_batch() {
        size_t lines = 0;
        for (; lines < kBatch; ++lines) {
            LINE& line = batch_[lines];
            line.bad.clear();
            if (!lines_.next(line.words, line.bad)) break;
        }
        return lines;
    }

    // Only .names lines with operands are fetched, and nothing is fetched outside a model, as
    // there are no nets to look in. The slots of the whole batch are fetched first, then the
    // names, so each step runs over all lines before the next begins.
    void fetch_batch(size_t lines) {
        if (current_ == nullptr) return;
        auto names = [](const LINE& line) {
            return line.words.size() > 1 && line.words[0].text == ".names";
        };
        for (size_t k = 0; k < lines; ++k)
            if (names(batch_[k])) nets_.fetch_slots(batch_[k].words, 1);
        for (size_t k = 0; k < lines; ++k)
            if (names(batch_[k])) nets_.fetch_names(batch_[k].words, 1, current_->nets);
    }

    void handle_line(const LINE& line) {
        if (!line.bad.empty())
            error(line.words.back(), line.bad + " is not allowed in BLIF");
        else if (!line.words.empty())
            handle(line.words);
    }

    bool stopped() const { return diag_.run_ended(); }
    void error(const WORD& at, const std::string& text) { diag_.error(at.line, at.column, text); }

    // --- directives -------------------------------------------------------------

    void handle(const std::vector<WORD>& words) {
        // A line not starting with '.' is a cover line of the pending .names. Every directive
        // first finishes that .names, so a cover ends at the next directive.
        const std::string_view head = words[0].text;
        if (head.empty() || head[0] != '.') {
            cover_line(words);
            return;
        }
        finish_names();
        // .model is handled even while skipping: a new model ends the skipped one without an .end.
        if (head == ".model") return begin_model(words);
        // Inside a primitive's skipped definition, every directive but .model and .end is dropped
        // silently, unknown ones included.
        if (skipping_) {
            if (head == ".end") skipping_ = false;
            return;
        }
        if (head == ".end") return end_model();
        if (!in_model(words[0])) return;
        if (head == ".inputs" || head == ".outputs") return ports(words, head == ".inputs");
        if (head == ".names") return begin_names(words);
        if (head == ".latch") return latch(words);
        if (head == ".subckt") return subckt(words);
        if (head == ".conn") return conn(words);
        if (head == ".cname") return cname(words);
        // A black box keeps only its ports; its cells stay empty.
        if (head == ".blackbox") return;
        if (ignored(head)) {
            diag_.warning(words[0].line, words[0].column,
                          std::string(head) + " is not read; skipped");
            return;
        }
        error(words[0], "the directive " + std::string(head) + " is not read");
    }

    static bool ignored(std::string_view head) {
        static constexpr std::string_view kSkipped[] = {".attr",
                                                        ".param",
                                                        ".area",
                                                        ".delay",
                                                        ".wire_load_slope",
                                                        ".input_arrival",
                                                        ".output_required",
                                                        ".default_input_arrival",
                                                        ".default_output_required",
                                                        ".input_drive",
                                                        ".default_input_drive",
                                                        ".output_load",
                                                        ".default_output_load",
                                                        ".max_input_load",
                                                        ".default_max_input_load",
                                                        ".clock"};
        for (std::string_view s : kSkipped)
            if (head == s) return true;
        return false;
    }

    bool in_model(const WORD& at) {
        if (current_ != nullptr) return true;
        error(at, std::string(at.text) + " outside a .model");
        return false;
    }

    void begin_model(const std::vector<WORD>& words) {
        // Closing the previous model here makes .end optional between models.
        end_model();
        if (words.size() != 2) {
            error(words[0], ".model takes one name");
            return;
        }
        if (is_prim_model(words[1].text)) {
            skipping_ = true;  // a primitive's black box, written by the writer
            return;
        }
        if (!model_index_.emplace(words[1].text, modules_.size()).second) {
            error(words[1], "model " + std::string(words[1].text) + " is defined twice");
            return;
        }
        modules_.emplace_back();
        model_words_.push_back(words[1]);
        // current_ points into modules_, and this is safe because no module is added until
        // end_model resets it.
        current_ = &modules_.back();
        current_->name = words[1].text;
        // Net indices are per module, so the name index starts empty with each model.
        nets_.clear();
        port_names_.clear();
        if (modules_.size() == 1) reserve_first_model();
    }

    // The first model is the top, most often the bulk of the file: room for
    // it from the start spares the growth of its tables.
    void reserve_first_model() {
        // Beside a net per cell, the inputs: a quarter more is plenty.
        current_->nets.reserve(first_model_room_ + first_model_room_ / 4 + 1024);
        current_->cells.reserve(first_model_room_);
        nets_.reserve(first_model_room_);
    }

    // A model that used little of the room reserved gives it back.
    void trim_model() {
        // Shrinks only when under half the capacity is used: 1000 nets of the 2274 reserved gives
        // the room back.
        if (current_->nets.size() < current_->nets.capacity() / 2) current_->nets.shrink_to_fit();
        if (current_->cells.size() < current_->cells.capacity() / 2)
            current_->cells.shrink_to_fit();
    }

    void end_model() {
        finish_names();
        skipping_ = false;
        if (current_ == nullptr) return;
        // Naming comes after the model's last cover, so every invented net exists by then and its
        // name can be checked against all of the model's text names.
        name_invented_nets();
        trim_model();
        current_ = nullptr;
    }

    uint32_t net(std::string_view name) { return nets_.find_or_add(name, current_->nets); }

    uint32_t invented_net() {
        const auto index = static_cast<uint32_t>(current_->nets.size());
        // Unnamed and absent from the name index, so no lookup from the text can return it.
        current_->nets.push_back(BR_NET{{}, true, {}});
        return index;
    }

    void name_invented_nets() {
        // One counter for the whole model keeps the invented names distinct from each other. Names
        // already in the text are skipped: with a net _n0 in the file, the first invented net
        // becomes _n1.
        uint64_t k = 0;
        for (BR_NET& n : current_->nets) {
            if (!n.invented) continue;
            std::string name;
            do {
                name = "_n" + std::to_string(k++);
            } while (nets_.contains(name, current_->nets));
            n.name = std::move(name);
        }
    }

    void ports(const std::vector<WORD>& words, bool inputs) {
        for (size_t i = 1; i < words.size(); ++i) {
            const std::string_view name = words[i].text;
            // port_names_ is shared by .inputs and .outputs, so a name cannot be both. The first
            // duplicate stops the line, and the ports before it stay declared.
            if (!port_names_.insert(name).second) {
                error(words[i], "port " + std::string(name) + " is declared twice");
                return;
            }
            // The port's net is found or made under the same name, so a port and a net of that
            // name are one net.
            current_->ports.push_back(
                BR_PORT{std::string(name), uint8_t(inputs ? HX_PIN_IN : HX_PIN_OUT), net(name)});
        }
    }

    // --- .names and covers ---------------------------------------------------------

    void begin_names(const std::vector<WORD>& words) {
        if (words.size() < 2) {
            error(words[0], ".names needs an output");
            return;
        }
        names_.reset();
        // Kept so that add_gate's errors, raised at finish_names, point at this .names.
        names_at_ = words[0];
        for (size_t i = 1; i < words.size(); ++i)
            names_.nets.push_back(nets_.find_or_add(words[i], current_->nets));
    }

    void cover_line(const std::vector<WORD>& words) {
        if (!names_.open) {
            error(words[0], "'" + std::string(words[0].text) + "' is not a BLIF directive");
            return;
        }
        // For example, after ".names a b y", inputs is 2, and a line "1- 1" gives the plane "1-"
        // and the value "1". A constant (".names y") takes one word, "0" or "1", and an empty
        // plane.
        const size_t inputs = names_.nets.size() - 1;
        const bool constant = inputs == 0;
        if (words.size() != (constant ? 1u : 2u)) {
            error(words[0], constant ? "a constant's cover line is one 0 or 1"
                                     : "a cover line is the input plane and the output value");
            return;
        }
        const std::string_view plane = constant ? std::string_view() : words[0].text;
        const WORD& value = words.back();
        if (plane.size() != inputs || plane.find_first_not_of("01-") != std::string_view::npos) {
            error(words[0], "the input plane must have " + std::to_string(inputs) +
                                " characters of 0, 1 and -");
            return;
        }
        if (value.text != "0" && value.text != "1") {
            error(value, "the output value must be 0 or 1");
            return;
        }
        if (names_.out_value != 0 && names_.out_value != value.text[0]) {
            error(value, "a cover mixes on-set and off-set lines");
            return;
        }
        names_.out_value = value.text[0];
        // The cube is a view of the text; nothing is built until finish_names.
        names_.cubes.push_back(plane);
    }

    void finish_names() {
        if (!names_.open || current_ == nullptr) return;
        names_.open = false;
        // An off-set cover is built as its on-set function with the output inverted.
        const bool off_set = names_.out_value == '0';
        const uint32_t out = names_.nets.back();
        // An empty cover is constant 0.
        if (names_.cubes.empty()) return add_source(HX_PRIM_ZERO, out);
        // A cube of dashes only, the constant's empty plane included, makes the output constant:
        // ONE for an on-set, ZERO for an off-set.
        for (const std::string_view cube : names_.cubes)
            if (cube.find_first_not_of('-') == std::string_view::npos)
                return add_source(off_set ? HX_PRIM_ZERO : HX_PRIM_ONE, out);
        // The patterns are tried in this order, and the first that matches builds the cell. Any
        // cover none of them fits is built as a sum of products.
        if (single_cube(off_set) || or_cover(off_set) || xor_cover(off_set) || mux_cover(off_set))
            return;
        sum_of_products(off_set);
    }

    void add_source(int32_t type, uint32_t out) {
        // As in add_gate, the output is the last pin.
        new_prim(type, HX_NO_INDEX).conns.back().net = out;
    }

    // A primitive made in place at the end of the model, its pins unconnected
    // and left with their default names: a million gates copy no pin name.
    BR_CELL& new_prim(int32_t type, uint16_t width) {
        // The returned reference points into the cells and holds only until the next cell is
        // added.
        BR_CELL& cell = current_->cells.emplace_back();
        cell.prim = type;
        cell.width = width;
        cell.conns.resize(prim_pins_.of(type, width).size());
        return cell;
    }

    // Unlike new_prim, this fills in pin names, for latch and subckt, which match pins by role or
    // by name.
    BR_CELL prim_cell(int32_t type, uint16_t width) {
        BR_CELL cell;
        cell.prim = type;
        cell.width = width;
        const std::vector<BR_PRIM_PIN>& pins = prim_pins_.of(type, width);
        cell.conns.reserve(pins.size());
        for (const BR_PRIM_PIN& pin : pins)
            cell.conns.push_back(BR_CONN{pin.name, BR_NO_NET, false});
        return cell;
    }

    void push_cell(BR_CELL cell) { current_->cells.push_back(std::move(cell)); }

    // A gate over `inputs` literal nets (with inversions) driving `out`.
    void add_gate(int32_t type, const std::vector<std::pair<uint32_t, bool>>& inputs, uint32_t out,
                  bool out_inverted) {
        // BUF takes no width. Other gates take their input count, e.g. 3 for an AND of three
        // literals, which must then have 4 pins; a count that does not fit below HX_NO_INDEX fails
        // the check below.
        const bool wide = type != HX_PRIM_BUF;
        const uint16_t width = wide && inputs.size() < HX_NO_INDEX
                                   ? static_cast<uint16_t>(inputs.size())
                                   : HX_NO_INDEX;
        if (prim_pins_.of(type, width).size() != inputs.size() + 1) {
            error(names_at_, "a gate of " + std::to_string(inputs.size()) +
                                 " inputs is more than a primitive takes");
            return;
        }
        BR_CELL& cell = new_prim(type, width);
        for (size_t i = 0; i < inputs.size(); ++i) {
            cell.conns[i].net = inputs[i].first;
            cell.conns[i].inverted = inputs[i].second;
        }
        cell.conns.back().net = out;
        cell.conns.back().inverted = out_inverted;
    }

    // The cube's literals, in a vector kept for the next cube.
    const std::vector<std::pair<uint32_t, bool>>& literals_of(std::string_view cube) {
        literals_.clear();
        for (size_t i = 0; i < cube.size(); ++i)
            if (cube[i] != '-') literals_.emplace_back(names_.nets[i], cube[i] == '0');
        return literals_;
    }

    bool single_cube(bool off_set) {
        if (names_.cubes.size() != 1) return false;
        const std::string_view cube = names_.cubes[0];
        // A cube with a dash falls through. A single cube such as "1-" over a, b reaches
        // sum_of_products and becomes a BUF of a.
        if (cube.find('-') != std::string_view::npos) return false;
        add_gate(cube.size() == 1 ? HX_PRIM_BUF : HX_PRIM_AND, literals_of(cube),
                 names_.nets.back(), off_set);
        return true;
    }

    // One cube per input, each with that input's literal alone.
    bool or_cover(bool off_set) {
        const size_t inputs = names_.nets.size() - 1;
        if (inputs < 2 || names_.cubes.size() != inputs) return false;
        std::vector<std::pair<uint32_t, bool>> literals(inputs);
        for (size_t c = 0; c < inputs; ++c) {
            const std::string_view cube = names_.cubes[c];
            if (cube[c] == '-' || std::count(cube.begin(), cube.end(), '-') != long(inputs - 1))
                return false;
            literals[c] = {names_.nets[c], cube[c] == '0'};
        }
        add_gate(HX_PRIM_OR, literals, names_.nets.back(), off_set);
        return true;
    }

    // Every minterm of one parity.
    bool xor_cover(bool off_set) {
        const size_t inputs = names_.nets.size() - 1;
        // 2^(n-1) distinct full minterms of one parity are every minterm of that parity, so the
        // cover is XOR (odd) or XNOR (even).
        if (inputs < 2 || inputs > kMaxXorInputs ||
            names_.cubes.size() != (size_t{1} << (inputs - 1)))
            return false;
        std::vector<bool> seen(size_t{1} << inputs, false);
        int parity = -1;
        for (const std::string_view cube : names_.cubes) {
            if (cube.find('-') != std::string_view::npos) return false;
            size_t minterm = 0;
            int ones = 0;
            for (size_t i = 0; i < inputs; ++i)
                if (cube[i] == '1') {
                    minterm |= size_t{1} << i;
                    ++ones;
                }
            if (seen[minterm] || (parity >= 0 && (ones & 1) != parity)) return false;
            seen[minterm] = true;
            parity = ones & 1;
        }
        std::vector<std::pair<uint32_t, bool>> literals;
        for (size_t i = 0; i < inputs; ++i)
            literals.emplace_back(names_.nets[i], false);
        // Even parity inverts the output, and an off-set inverts it again. "01 1" and "10 1" give
        // a plain XOR; "00 1" and "11 1" give an inverted one.
        add_gate(HX_PRIM_XOR, literals, names_.nets.back(), off_set != (parity == 0));
        return true;
    }

    // "a-s" and "-bs'" over INA, INB, SEL.
    bool mux_cover(bool off_set) {
        if (names_.nets.size() != 4 || names_.cubes.size() != 2) return false;
        const std::string_view* a = &names_.cubes[0];
        const std::string_view* b = &names_.cubes[1];
        // The cube with a literal in the first position becomes `a`; the checks below then require
        // `b` to have a dash there.
        if ((*a)[0] == '-') std::swap(a, b);
        if ((*a)[0] == '-' || (*a)[1] != '-' || (*b)[0] != '-' || (*b)[1] == '-' ||
            (*a)[2] == '-' || (*b)[2] == '-' || (*a)[2] == (*b)[2])
            return false;
        BR_CELL& cell = new_prim(HX_PRIM_MUX, HX_NO_INDEX);
        // The cube whose select literal is 0 goes to INA with SEL plain. "1-0" and "-11" give a, b
        // and s uninverted; "1-1" and "-10" invert SEL.
        const bool inputs_inverted[3] = {(*a)[0] == '0', (*b)[1] == '0', (*a)[2] == '1'};
        for (size_t i = 0; i < 3; ++i) {
            cell.conns[i].net = names_.nets[i];
            cell.conns[i].inverted = inputs_inverted[i];
        }
        cell.conns.back().net = names_.nets.back();
        cell.conns.back().inverted = off_set;
        return true;
    }

    void sum_of_products(bool off_set) {
        std::vector<std::pair<uint32_t, bool>> terms;
        // A single cube reaching here has dashes. Its literals go straight to the output, with the
        // off-set inversion on it.
        const bool single = names_.cubes.size() == 1;
        for (const std::string_view cube : names_.cubes) {
            const auto& literals = literals_of(cube);
            // With several cubes, a one-literal cube feeds the OR directly, needing no gate of its
            // own.
            if (literals.size() == 1 && !single) {
                terms.push_back(literals[0]);
                continue;
            }
            const uint32_t out = single ? names_.nets.back() : invented_net();
            add_gate(literals.size() == 1 ? HX_PRIM_BUF : HX_PRIM_AND, literals, out,
                     single && off_set);
            terms.emplace_back(out, false);
        }
        // For example, "11-" and "--1" over a, b, c make an AND(a, b) to an invented net, then an
        // OR of that net and c. For an off-set the OR's output is inverted.
        if (!single) add_gate(HX_PRIM_OR, terms, names_.nets.back(), off_set);
    }

    // --- .latch, .subckt, .conn, .cname ------------------------------------------------

    void latch(const std::vector<WORD>& words) {
        if (words.size() < 3 || words.size() > 6) {
            error(words[0], ".latch takes input, output, [type control] and [initial value]");
            return;
        }
        // With 5 or 6 words, words[3] is the type and words[4] the control. With 4 words, words[3]
        // is the initial value and the type defaults to "re".
        const bool typed = words.size() >= 5;
        std::string_view type = typed ? words[3].text : std::string_view("re");
        if (type == "as" || (type != "re" && type != "fe" && type != "ah" && type != "al")) {
            error(words[3], "the latch type " + std::string(type) + " is not read");
            return;
        }
        // An untyped latch becomes a FF whose clock stays unconnected, since `typed` guards the
        // clock pin below.
        const bool ff = type == "re" || type == "fe";
        BR_CELL cell = prim_cell(ff ? HX_PRIM_FF : HX_PRIM_LATCH, HX_NO_INDEX);
        const std::vector<BR_PRIM_PIN>& pins = prim_pins_.of(cell.prim, HX_NO_INDEX);
        for (size_t i = 0; i < pins.size(); ++i) {
            BR_CONN& c = cell.conns[i];
            if (pins[i].role == HX_PPIN_IN) c.net = net(words[1].text);
            if (pins[i].role == HX_PPIN_OUT) c.net = net(words[2].text);
            // The control NIL leaves the pin unconnected. fe and al invert it.
            if ((pins[i].role == HX_PPIN_CLK || pins[i].role == HX_PPIN_CTL) && typed &&
                words[4].text != "NIL") {
                c.net = net(words[4].text);
                c.inverted = type == "fe" || type == "al";
            }
        }
        if (words.size() == 4 || words.size() == 6) {
            const WORD& init = words.back();
            if (init.text.size() != 1 || init.text[0] < '0' || init.text[0] > '3') {
                error(init, "the initial value must be 0, 1, 2 or 3");
                return;
            }
            // 3 adds no INIT: ".latch d q re clk 2" gets INIT "2", while a final "3" gets none.
            if (init.text != "3")
                cell.attrs.push_back(BR_ATTR{"INIT", HX_PROP_PARAM, std::string(init.text)});
        }
        push_cell(std::move(cell));
    }

    // "$<TYPE>[<width>][!<pin>...]": type, width and inverted pins, or false.
    bool parse_prim_model(std::string_view name, BR_CELL& cell,
                          std::vector<std::string>* inverted) {
        if (name.size() < 2 || name[0] != '$') return false;
        // The type is the uppercase run after '$'. The found row's keyword must equal it exactly,
        // so a lookup matching anything else is refused.
        size_t end = 1;
        while (end < name.size() && std::isupper(static_cast<unsigned char>(name[end])))
            ++end;
        const VX_PRIM_TYPE_ROW* row =
            vx_find_prim_type(std::string(name.substr(1, end - 1)).c_str());
        if (row == nullptr || std::string_view(row->keyword) != name.substr(1, end - 1))
            return false;
        size_t digits = end;
        while (digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits])))
            ++digits;
        uint32_t width = HX_NO_INDEX;
        if (digits > end) {
            // At most five digits are read.
            if (digits - end > 5) return false;
            width = static_cast<uint32_t>(std::stoul(std::string(name.substr(end, digits - end))));
        }
        // A width is required exactly when the type needs one, and must then be at least 2.
        if ((width == HX_NO_INDEX) == (row->needs_width != 0) || (row->needs_width && width < 2))
            return false;
        if (digits < name.size() && name[digits] != '!') return false;
        // Each '!' starts a pin name running to the next '!' or to the end: "$<T>12!p!q" gives
        // width 12 and inverted pins p and q.
        for (size_t at = digits; at < name.size();) {
            const size_t next = name.find('!', at + 1);
            if (inverted)
                inverted->emplace_back(name.substr(at + 1, next == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : next - at - 1));
            at = next == std::string_view::npos ? name.size() : next;
        }
        cell = prim_cell(row->value, static_cast<uint16_t>(width));
        // A type that has no pins at this width is not a primitive model.
        return !cell.conns.empty();
    }

    // begin_model uses this to skip definitions the writer emitted for primitives.
    bool is_prim_model(std::string_view name) {
        BR_CELL cell;
        return parse_prim_model(name, cell, nullptr);
    }

    void subckt(const std::vector<WORD>& words) {
        if (words.size() < 2) {
            error(words[0], ".subckt needs a model");
            return;
        }
        BR_CELL cell;
        std::vector<std::string> inverted;
        const bool prim = parse_prim_model(words[1].text, cell, &inverted);
        if (!prim) cell.module = words[1].text;
        // The current model is the last one in modules_, and the cell's index is taken before it
        // is pushed.
        SUBCKT_USE use{modules_.size() - 1, current_->cells.size(), words[1], {}};
        for (size_t i = 2; i < words.size(); ++i) {
            // The split is at the first '=', so "a=b=c" connects formal a to the net "b=c".
            const size_t eq = words[i].text.find('=');
            if (eq == std::string_view::npos || eq == 0 || eq + 1 == words[i].text.size()) {
                error(words[i], "a .subckt connection is formal=actual");
                return;
            }
            const std::string_view formal = words[i].text.substr(0, eq);
            // The actual net is created before any error below, so a rejected .subckt can still
            // leave new nets in the model.
            const uint32_t actual = net(words[i].text.substr(eq + 1));
            if (!prim) {
                cell.conns.push_back(BR_CONN{BR_NAME(formal), actual, false});
                use.formals.push_back(WORD{formal, words[i].line, words[i].column});
            } else if (!connect_prim_pin(cell, formal, actual)) {
                error(words[i], "primitive " + std::string(words[1].text) + " has no pin " +
                                    std::string(formal));
                return;
            }
        }
        // Inversions are applied after all connections, whatever their order in the name.
        for (const std::string& pin : inverted)
            if (!invert_prim_pin(cell, pin)) {
                error(words[1], "primitive " + std::string(words[1].text) + " has no pin " + pin);
                return;
            }
        // On any error above, neither the cell nor its use is recorded.
        if (!prim) subckts_.push_back(std::move(use));
        push_cell(std::move(cell));
    }

    static bool connect_prim_pin(BR_CELL& cell, std::string_view pin, uint32_t net) {
        for (BR_CONN& c : cell.conns)
            if (c.pin == pin) {
                c.net = net;
                return true;
            }
        return false;
    }

    static bool invert_prim_pin(BR_CELL& cell, std::string_view pin) {
        for (BR_CONN& c : cell.conns)
            if (c.pin == pin) {
                c.inverted = true;
                return true;
            }
        return false;
    }

    void conn(const std::vector<WORD>& words) {
        if (words.size() != 3) {
            error(words[0], ".conn takes two nets");
            return;
        }
        names_at_ = words[0];
        // A .conn is a plain buffer from the first net to the second.
        add_gate(HX_PRIM_BUF, {{net(words[1].text), false}}, net(words[2].text), false);
    }

    void cname(const std::vector<WORD>& words) {
        if (words.size() != 2 || current_->cells.empty()) {
            error(words[0], ".cname takes one name and follows a cell");
            return;
        }
        // handle finishes a pending .names before this runs, so a .cname right after a cover names
        // the last gate built from it, the final OR for a sum of products.
        current_->cells.back().name = words[1].text;
    }

    // --- after the last model ---------------------------------------------------------

    void check_subckts() {
        // Every .subckt is checked, so all of them are reported in one pass, unless the
        // diagnostics end the run.
        for (const SUBCKT_USE& use : subckts_) {
            const auto found = model_index_.find(use.model.text);
            if (found == model_index_.end()) {
                error(use.model, "model " + std::string(use.model.text) + " is not defined");
                continue;
            }
            const BR_MODULE& used = modules_[found->second];
            for (const WORD& formal : use.formals) {
                bool known = false;
                for (const BR_PORT& port : used.ports)
                    known = known || port.name == formal.text;
                if (!known)
                    error(formal,
                          "model " + used.name + " has no port " + std::string(formal.text));
            }
            if (stopped()) return;
        }
    }

    // Each module after those it instantiates, the first model last; a
    // model that instantiates itself, directly or not, is an error.
    void order_modules() {
        // The walk places each module after those it uses. For modules_ [top, A, B] where top uses
        // A and A uses B, the order is B, A, top.
        const size_t count = modules_.size();
        std::vector<uint8_t> state(count, 0);  // 0 new, 1 on the path, 2 placed
        std::vector<size_t> order;
        const std::vector<std::vector<size_t>> uses = uses_by_module();
        for (size_t i = 1; i < count; ++i)
            if (state[i] == 0 && !visit(i, uses, state, order)) return;
        // Every other module has been walked already, so a top that is already marked must be used
        // by one of them.
        if (state[0] != 0) {
            error(model_words_[0], "model " + modules_[0].name +
                                       ", the first and so the top, is instantiated by another");
            return;
        }
        if (!visit(0, uses, state, order)) return;
        // Modules are appended to the netlist only here, after every check has passed.
        for (size_t index : order)
            out_.modules.push_back(std::move(modules_[index]));
    }

    // Each module's instances of models, in cell order, as used modules: the
    // walk then passes over a million gates without touching them.
    std::vector<std::vector<size_t>> uses_by_module() const {
        std::vector<std::vector<size_t>> uses(modules_.size());
        for (const SUBCKT_USE& use : subckts_)
            uses[use.module].push_back(model_index_.at(use.model.text));
        return uses;
    }

    bool visit(size_t start, const std::vector<std::vector<size_t>>& uses,
               std::vector<uint8_t>& state, std::vector<size_t>& order) {
        // An explicit stack of (module, next use to follow) avoids recursion on deep hierarchies.
        std::vector<std::pair<size_t, size_t>> stack{{start, 0}};
        state[start] = 1;
        while (!stack.empty()) {
            auto& [module, next] = stack.back();
            if (next == uses[module].size()) {
                state[module] = 2;
                order.push_back(module);
                stack.pop_back();
                continue;
            }
            // `next` is advanced before emplace_back, which can move the stack and leave `module`
            // and `next` dangling.
            const size_t used = uses[module][next++];
            // A module still on the path is reached again only through a cycle.
            if (state[used] == 1) {
                error(model_words_[used], "model " + modules_[used].name + " instantiates itself");
                return false;
            }
            if (state[used] == 0) {
                state[used] = 1;
                stack.emplace_back(used, 0);
            }
        }
        return true;
    }

    BLIF_LINES lines_;
    BR_NETLIST& out_;
    BR_DIAGNOSTICS& diag_;
    BR_PRIM_PINS prim_pins_;
    std::vector<BR_MODULE> modules_;
    // Parallel to modules_: each model's name word, kept for error positions.
    std::vector<WORD> model_words_;
    // Keys view the text; values index modules_.
    std::unordered_map<std::string_view, size_t> model_index_;
    BR_MODULE* current_ = nullptr;
    bool skipping_ = false;
    NET_NAMES nets_;
    // Ports of the current model only; cleared at each .model.
    std::unordered_set<std::string_view> port_names_;
    PENDING_NAMES names_;
    WORD names_at_;  // where the pending .names is
    std::vector<SUBCKT_USE> subckts_;
    // Scratch for literals_of, reused from cube to cube.
    std::vector<std::pair<uint32_t, bool>> literals_;
    size_t first_model_room_;
    std::vector<LINE> batch_ = std::vector<LINE>(kBatch);
};

}  // namespace

// Returns true only when no error was reported; only then are the modules appended to the netlist.
bool br_read_blif(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag) {
    return BLIF_READER(text, netlist, diag).run();
}
