// The text writer: headers, pins, signals, map signals and the walk of a
// design's hierarchy.
//
// A design becomes a flat sequence of DESIGN sections. Every block that has
// children gets a section of its own, written before the section that
// instantiates it (deepest first); the design's own section comes last. A
// section holds its block's header and pins, one statement group per child,
// then the statements of signals that carry what pins cannot (global
// signals, signal and network properties), and in the design's own section
// the map signals.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "hx_property.h"
#include "hxb_util.h"
#include "ut_touch.h"
#include "vx_typenames.h"
#include "vx_write_ahead.h"
#include "vx_write_internal.h"
#include "vx_writer.h"

namespace {

constexpr uint16_t kNoNumber = 0xFFFF;
constexpr uint8_t kPadRole = 7;  // the PAD role of a primitive pin

// Calls `fn` for every block below `top`, each after the blocks below it,
// siblings in order. The walk keeps its own stack: a hierarchy may be far
// deeper than the call stack would allow.
template <class Fn>
void for_each_below(const HX_BLOCK* top, Fn&& fn) {
    using Children = std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>>;
    std::vector<std::pair<HX_BLOCK*, Children>> stack;
    stack.emplace_back(nullptr, Children(top->create_child_iter()));
    while (!stack.empty()) {
        HX_BLOCK* child = stack.back().second->l_next();
        if (child != nullptr && child->child_count() != 0) {
            stack.emplace_back(child, Children(child->create_child_iter()));
        } else if (child != nullptr) {
            fn(child);
        } else {
            HX_BLOCK* done = stack.back().first;
            stack.pop_back();
            if (done != nullptr) fn(done);
        }
    }
}

// Child statements name the signals on the children's pins, which lie
// anywhere in the design, and their names lie elsewhere again. Waiting for
// each of those reads in turn would dominate the writing of a large
// netlist. The walk over children therefore takes them in batches and reads
// the signals, then the names, of a whole batch before writing it: reads
// that do not depend on each other overlap.
constexpr int kBatch = 16;          // children per batch
constexpr uint16_t kPinsAhead = 8;  // pins per child read ahead

void read_ahead(HX_BLOCK* const* children, int count) {
    const char* names[kBatch * kPinsAhead];
    int n = 0;
    for (int c = 0; c < count; ++c) {
        const uint16_t pins = std::min<uint16_t>(children[c]->get_pin_count(), kPinsAhead);
        for (uint16_t i = 0; i < pins; ++i)
            if (const HX_SIGNAL* signal = children[c]->get_pin(i)->get_outer_signal())
                names[n++] = signal->get_name();
    }
    for (int i = 0; i < n; ++i)
        if (names[i] != nullptr) ut_touch(*names[i]);
}

template <class Fn>
void for_each_child_ahead(const HX_BLOCK* block, Fn&& fn) {
    if (block->child_count() == 0) return;
    HX_BLOCK* batch[kBatch];
    // Owned, so that an exception of the host's progress hook leaks nothing.
    const std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>> iter(block->create_child_iter());
    for (;;) {
        int count = 0;
        while (count < kBatch) {
            HX_BLOCK* next = iter->l_next();
            if (next == nullptr) break;
            batch[count++] = next;
        }
        if (count == 0) break;
        read_ahead(batch, count);
        for (int c = 0; c < count; ++c)
            fn(batch[c]);
    }
}

}  // namespace

// --- type names and headers -------------------------------------------------------

std::string_view VX_WRITER::pin_type(const HX_PIN* pin) {
    const std::string_view keyword = keyword_of(pin_types_, pin->get_dir(), vx_pin_type_name);
    if (keyword.data() != nullptr) return keyword;
    fatal(__LINE__, "cannot find pin type name for pin '%s'\n", vx_text(pin->get_name()));
    return "";
}

std::string_view VX_WRITER::prim_name(const HX_PRIMITIVE* prim) {
    const std::string_view keyword = keyword_of(prim_types_, prim->get_type(), vx_prim_type_name);
    if (keyword.data() != nullptr) return keyword;
    fatal(__LINE__, "cannot find prim type name for block '%s'\n",
          vx_text(prim->get_block()->get_name()));
    return "";
}

// The keyword of the role of `pin`, the primitive's pin `index`.
std::string_view VX_WRITER::prim_pin_name(const HX_PRIMITIVE* prim, const HX_PIN_PRIMITIVE* pin,
                                          uint16_t index) {
    const std::string_view keyword = pin != nullptr
                                         ? keyword_of(pin_roles_, pin->get_role(), vx_prim_pin_name)
                                         : std::string_view();
    if (keyword.data() != nullptr) return keyword;
    fatal(__LINE__, "cannot find prim pin name for block '%s' pin %d\n",
          vx_text(prim->get_block()->get_name()), index);
    return "";
}

// The database keeps no name common to all objects, so the caller passes the
// object's name beside the object.
void VX_WRITER::write_object_header(const char* keyword, const HX_OBJECT* object,
                                    const char* object_name, std::string_view given_name,
                                    uint16_t number, uint8_t no_name, uint8_t no_props) {
    // The label is made even when not written: an unnamed object gets its
    // identity, and an unreadable name is counted, in the same order always.
    TOKEN label;
    name_token(object_name, object, label);
    if (given_name.data() != nullptr)
        begin_statement(keyword, given_name);
    else
        begin_statement(keyword, label);
    if (number != kNoNumber) write_number(number);
    uint8_t opened = 0;
    if (!no_name) {
        write_named(" (NAME=", label, false);
        opened = 1;
    }
    if (!no_props) write_prop_list(object, &opened, nullptr, VX_PROP_LIST::kDesign);
    if (opened) write_item(")");
}

// "OBJ_$<identity>_<name>": the label of a block named like its root.
VX_LEGALNAME VX_WRITER::root_clash_label(const HX_BLOCK* block, const char* plain) {
    std::string text;
    vx_append_invented(text, invented_identity(block));
    (text += '_') += plain;
    return vrx_legal(text.c_str(), block).keep();
}

void VX_WRITER::write_user_flag(const HX_BLOCK* block) {
    if (!omit_user_ && !block->is_physical() && block->get_user()) write_item(" USER");
}

void VX_WRITER::write_blk_header(HX_BLOCK* block, uint8_t root, uint8_t pin_count) {
    const char* plain = block->get_name();
    const char* hier = build_hiername(block);
    // A root compared as a section labels its children as a section does.
    const bool in_root = sits_in_root(block) && block->get_parent() != scratch_top_;
    VX_LEGALNAME label;
    if (!vx_present(plain) || !vx_present(hier))
        label = vrx_legal(nullptr, block);
    else if (root)
        label = vrx_legal(plain, block);
    else if (in_root && named_like_its_root(block, plain))
        label = root_clash_label(block, plain);
    else if (in_root || !block->isempty())
        label = vrx_legal(hier, block).keep();
    else
        label = vrx_legal(plain, block);
    begin_statement(block->is_physical() ? "PHYSBLOCK" : "BLOCK", label.view());
    if (root || pin_count) write_number(block->get_pin_count());
    write_named(" (NAME=", plain, block, false);
    write_user_flag(block);
    uint8_t opened = 1;
    if (!root) write_prop_list(block, &opened, nullptr, VX_PROP_LIST::kBlock);
    write_item(")");
}

void VX_WRITER::write_prim_header(HX_PRIMITIVE* prim, uint8_t physical, uint8_t no_props) {
    HX_BLOCK* block = prim->get_block();
    begin_statement(physical ? "PHYSPRIM" : "PRIM", prim_name(prim));
    if (prim->get_width() != kNoNumber) write_number(prim->get_width());
    write_named(" (NAME=", block->get_name(), block, false);
    write_user_flag(block);
    uint8_t opened = 1;
    if (!no_props) write_prop_list(block, &opened, nullptr, VX_PROP_LIST::kBlock);
    write_item(")");
}

// --- pins --------------------------------------------------------------------------

void VX_WRITER::write_root_pins(HX_BLOCK* block) {
    open_construct();
    if (!block->is_primitive()) {
        for (uint16_t i = 0; i < block->get_pin_count(); ++i) {
            const HX_PIN* pin = block->get_pin(i);
            begin_statement("PIN", pin->get_name(), pin);
            write_pin_props(pin, block, 1, 0);
        }
    } else {
        const HX_PRIMITIVE* prim = block->get_primitive();
        for (uint16_t i = 0; i < prim->get_pin_count(); ++i)
            write_prim_pin(prim, i, 1);
    }
    close_construct();
}

// A pin statement finds its pin by name: of two pins of one name, reading
// gives the first the entries of both.
void VX_WRITER::note_shared_pin_names(const HX_BLOCK* block) {
    if (block->is_primitive() || block->check_pins(0)) return;
    for (uint16_t i = 0; i < block->get_pin_count(); ++i) {
        const char* name = block->get_pin(i)->get_name();
        if (vx_present(name) && block->find_pin(name, 0) != i) return note_unreadable(name);
    }
}

void VX_WRITER::write_blk_pins(HX_BLOCK* block, uint8_t with_types) {
    note_shared_pin_names(block);
    open_construct();
    for (uint16_t i = 0; i < block->get_pin_count(); ++i) {
        const HX_PIN* pin = block->get_pin(i);
        begin_statement("PIN", pin->get_name(), pin);
        write_pin_props(pin, block, 0, with_types);
    }
    close_construct();
}

void VX_WRITER::write_prim_pins(HX_PRIMITIVE* prim) {
    open_construct();
    for (uint16_t i = 0; i < prim->get_pin_count(); ++i)
        write_prim_pin(prim, i, 0);
    close_construct();
}

void VX_WRITER::write_prim_pin(const HX_PRIMITIVE* prim, uint16_t index, uint8_t root) {
    const HX_PIN_PRIMITIVE* pin = prim->get_prim_pin(index);
    begin_statement("PIN", prim_pin_name(prim, pin, index));
    write_primpin_props(pin, prim->get_block(), root);
}

void VX_WRITER::write_pin_props(const HX_PIN* pin, const HX_BLOCK* block, uint8_t root,
                                uint8_t with_types) {
    if (root) {
        write_joined(" (", true);
        write_entry("TYPE=", pin_type(pin), false);
        if (const HX_SIGNAL* inner = pin->get_inner_signal())
            write_named(" CONN=", inner->get_name(), inner, false);
        end_line(")");
        return;
    }
    uint8_t opened = 0;
    if (with_types) {
        write_joined(" (", true);
        opened = 1;
        write_entry("TYPE=", pin_type(pin), false);
    }
    const HX_SIGNAL* outer = pin->get_outer_signal();
    if (section_globals_ != nullptr) section_globals_->note(outer);
    if (outer != nullptr) {
        if (opened) {
            write_item(" ");
        } else {
            write_joined(" (", true);
            opened = 1;
        }
        write_named("CONN=", outer->get_name(), outer, false);
    }
    write_prop_list(pin, &opened, block, VX_PROP_LIST::kBlockPin);
    if (opened)
        end_line(")");
    else
        write_line_end();
}

void VX_WRITER::write_primpin_props(const HX_PIN_PRIMITIVE* pin, const HX_BLOCK* block,
                                    uint8_t root) {
    write_joined(" (", true);
    write_named("NAME=", pin->get_name(), pin, false);
    if (pin->get_inverted()) write_joined(" INV", true);
    const HX_SIGNAL* signal = root ? pin->get_inner_signal() : pin->get_outer_signal();
    if (!root && section_globals_ != nullptr) section_globals_->note(signal);
    if (root || pin->get_role() == kPadRole) write_entry(" TYPE=", pin_type(pin), true);
    if (signal != nullptr) write_named(" CONN=", signal->get_name(), signal, true);
    if (!root) {
        uint8_t opened = 1;
        write_prop_list(pin, &opened, block, VX_PROP_LIST::kPrimPin);
    }
    end_line(")");
}

// --- signals and map signals ---------------------------------------------------------

// The global signals of a section in the database's order (those on its
// children's pins, then those on its own), noted as the children are written
// so that a large section's pins are not walked a second time.
void VX_WRITER::GLOBALS::note(const HX_SIGNAL* signal) {
    if (signal != nullptr && signal->is_global() && seen.insert(signal).second)
        list.push_back(signal);
}

// Children written while `globals` notes their global signals.
void VX_WRITER::write_children(const HX_BLOCK* block, GLOBALS& globals, uint8_t physical) {
    GLOBALS* const outer = section_globals_;
    section_globals_ = &globals;
    struct RESTORE {
        VX_WRITER& writer;
        GLOBALS* outer;
        ~RESTORE() { writer.section_globals_ = outer; }
    } const restore{*this, outer};
    if (block->child_count() >= 2 * kAheadRun && ahead_ready())
        write_children_ahead(block, physical);
    else
        for_each_child_ahead(block, [&](HX_BLOCK* child) { write_child(child, physical); });
}

// A section compared only is small, and its labels are its own.
bool VX_WRITER::ahead_ready() {
    if (part_ || scratch_write_ || ahead_failed_) return false;
    if (ahead_ == nullptr) {
        try {
            ahead_ = std::make_unique<AHEAD>(*this);
        } catch (const std::system_error&) {
            ahead_failed_ = true;
        }
    }
    return ahead_ != nullptr;
}

// The children in runs: the thread formats each second run while this one
// formats the run before it.
void VX_WRITER::write_children_ahead(const HX_BLOCK* block, uint8_t physical) {
    const std::unique_ptr<UT_BLIST_ITER<HX_BLOCK>> iter(block->create_child_iter());
    auto fill = [&](std::vector<HX_BLOCK*>& run) {
        run.clear();
        while (run.size() < kAheadRun) {
            HX_BLOCK* next = iter->l_next();
            if (next == nullptr) break;
            run.push_back(next);
        }
    };
    std::vector<HX_BLOCK*> mine;
    mine.reserve(kAheadRun);
    for (fill(mine); !mine.empty(); fill(mine)) {
        fill(ahead_->run);
        const bool ahead = !ahead_->run.empty();
        if (ahead) ahead_->start(physical, indent_);
        write_run(mine.data(), mine.size(), physical);
        if (!ahead) break;
        take_ahead(physical);
    }
}

// The run formatted ahead, as though formatted here; formatted here when the
// part writer gave up, or when this line has not ended as the run assumed.
void VX_WRITER::take_ahead(uint8_t physical) {
    const VX_WRITER& part = ahead_->finish();
    if (part.bailed_ || column_ != 0) {
        write_run(ahead_->run.data(), ahead_->run.size(), physical);
        return;
    }
    append(part.part_text_.data(), part.part_text_.size());
    append(part.buffer_.get(), part.used_);
    column_ = part.column_;
    for (const HX_SIGNAL* signal : ahead_->globals.list)
        section_globals_->note(signal);
    count_constructs(part.constructs_written_);
}

// Children in batches whose signals and names are read ahead. A part
// writer takes primitives only: a block's header needs its hierarchical
// name, which the design makes in one buffer.
void VX_WRITER::write_run(HX_BLOCK* const* children, std::size_t count, uint8_t physical) {
    for (std::size_t done = 0; done < count; done += kBatch) {
        const int batch = static_cast<int>(std::min<std::size_t>(kBatch, count - done));
        read_ahead(children + done, batch);
        for (int c = 0; c < batch; ++c) {
            HX_BLOCK* child = children[done + c];
            if (part_ && (child->get_primitive() == nullptr || child->child_count() != 0))
                give_up();
            if (bailed_) return;
            write_child(child, physical);
        }
    }
}

void VX_WRITER::write_signal_props(HX_BLOCK* block, GLOBALS& globals) {
    const char* keyword = block->is_physical() ? "PHYSSIGNAL" : "SIGNAL";
    signal_section_ = block;
    for (uint16_t i = 0; i < block->get_pin_count(); ++i)
        globals.note(block->get_pin(i)->get_inner_signal());
    for (const HX_SIGNAL* g : globals.list) {
        put_words(4, keyword, vrx_legal(g->get_name(), g).view(), "(", "GLOBAL");
        uint8_t opened = 1;
        write_prop_list(g, &opened, nullptr, VX_PROP_LIST::kSignal);
        if (const HX_NETWORK* net = g->get_network())
            write_prop_list(net, &opened, nullptr, VX_PROP_LIST::kSignal);
        end_line(")");
    }

    UT_BLISTS_ITER<HX_SIGNAL>* signals = block->create_signal_iter();
    while (HX_SIGNAL* s = signals->l_next()) {
        const HX_NETWORK* net = s->get_network();
        const bool own = has_props(s);
        const bool of_net = net != nullptr && net->get_highest_signal() == s && has_props(net);
        if (!own && !of_net) continue;
        begin_statement(keyword, s->get_name(), s);
        uint8_t opened = 0;
        if (own) write_prop_list(s, &opened, nullptr, VX_PROP_LIST::kSignal);
        if (of_net) write_prop_list(net, &opened, nullptr, VX_PROP_LIST::kSignal);
        // Every property may still have been left out (a time stamp, say):
        // the statement then ends without a list.
        if (opened)
            end_line(")");
        else
            write_line_end();
    }
    block->delete_signal_iter(signals);
    signal_section_ = nullptr;
}

// The blocks below `root` first, deepest first, then the root's own.
void VX_WRITER::write_map_signals(HX_BASEPHYSBLOCK* root) {
    auto write_own = [&](HX_BLOCK* plain) {
        auto* block = static_cast<HX_BASEPHYSBLOCK*>(plain);
        std::optional<VX_LEGALNAME> label;  // made when a statement needs it
        for (uint16_t i = 0; i < block->get_pin_count(); ++i) {
            const HX_PIN* pin = block->get_pin(i);
            if (pin->get_map_signal() != nullptr)
                write_pin_mapsignal(block, pin, mapsignal_label(block, label));
        }
        write_unmapped_children(block, label);
    };
    for_each_below(root, write_own);
    write_own(root);
}

namespace {

// A block's kind and the name the reader finds it by in map statements.
std::string map_key(const HX_BLOCK* block, std::string_view label) {
    std::string key(1, block->is_physical() ? 'P' : 'L');
    key += label;
    return key;
}

}  // namespace

// The label of a block that a map statement names. The reader takes the
// first block of the kind answering to it: where another block shares the
// label (sibling blocks may share a name), the statement may reach that one,
// so the label counts as one that will not read back.
const char* VX_WRITER::map_label(HX_BLOCK* block) {
    if (give_up()) return "";  // map statements are written by the design's writer only
    const std::string label = build_hiername(block);
    if (map_labels_.empty()) {  // a design with map statements has blocks
        std::string written;
        for (std::size_t i = 0; i < design_->block_count(); ++i) {
            if (const HX_BLOCK* other = design_->block_at(i)) {
                Hxb_Util::written_label(other, written);
                ++map_labels_[map_key(other, written)];
            }
        }
    }
    // The block itself is counted under its label, which it writes by the
    // same rule.
    const auto found = map_labels_.find(map_key(block, label));
    if (found != map_labels_.end() && found->second > 1) note_unreadable(label);
    hiername_ = label;
    return hiername_.c_str();
}

const VX_LEGALNAME& VX_WRITER::mapsignal_label(HX_BASEPHYSBLOCK* block,
                                               std::optional<VX_LEGALNAME>& label) {
    if (!label) label = vrx_legal(map_label(block), block).keep();
    return *label;
}

void VX_WRITER::write_pin_mapsignal(HX_BASEPHYSBLOCK* block, const HX_PIN* pin,
                                    const VX_LEGALNAME& label) {
    const HX_MAPSIGNAL* map = pin->get_map_signal();
    begin_statement("MAPSIGNAL", label.view());
    write_pair(" ", vrx_legal(pin->get_name(), pin).view());
    uint8_t opened = 0;
    // The map signal's own name, which the reader takes from NAME; without
    // it a named map signal would come back unnamed.
    if (vx_present(map->get_name())) {
        write_named(" (NAME=", map->get_name(), map, false);
        opened = 1;
    }
    write_prop_list(map, &opened, nullptr, VX_PROP_LIST::kMapSignal);
    if (opened) write_item(")");
    open_construct();
    HX_SIGNAL::CONN_ITER* conns = map->create_conn_iter();
    while (HX_CONN* conn = conns->l_next()) {
        HX_BLOCK* target = conn->get_block();
        if (target == block) continue;
        const HX_PIN* target_pin = conn->get_pin();
        const VX_LEGALNAME target_label = vrx_legal(map_label(target), target).keep();
        put_words(3, "MAPCONN", target_label.view(),
                  vrx_legal(target_pin->get_name(), target_pin).view());
        if (target_pin->get_mapinv()) write_item(" (MAPINV)");
        write_line_end();
    }
    map->delete_conn_iter(conns);
    close_construct();
}

// Logical blocks placed in this physical block without a map signal: one
// MAPSIGNAL statement without pin names them all.
void VX_WRITER::write_unmapped_children(HX_BASEPHYSBLOCK* block,
                                        std::optional<VX_LEGALNAME>& label) {
    UT_BLIST_ITER<HX_BLOCK>* children = block->create_log_child_iter();
    bool opened = false;
    while (HX_BLOCK* child = children->l_next()) {
        bool mapped = false;
        for (uint16_t i = 0; i < child->get_pin_count() && !mapped; ++i)
            mapped = child->get_pin(i)->get_map_signal() != nullptr;
        if (mapped) continue;
        if (!opened) {
            begin_statement("MAPSIGNAL", mapsignal_label(block, label).view());
            open_construct();
            opened = true;
        }
        const VX_LEGALNAME child_label = vrx_legal(map_label(child), child).keep();
        put_words(3, "MAPCONN", child_label.view(), "\r\n");
    }
    block->delete_log_child_iter(children);
    if (opened) close_construct();
}

// --- design traversal -------------------------------------------------------------------

void VX_WRITER::write_design(HX_DESIGN* design) {
    design_ = design;
    write_current_design();
    drain();
}

void VX_WRITER::write_current_design() {
    design_sections_.clear();
    map_labels_.clear();
    log_root_ = design_->get_log_root();
    phys_root_ = design_->get_phys_root();
    if (log_root_ == nullptr && phys_root_ == nullptr)
        vx_write_msg(__LINE__).issueWarning(
            "design %s has no root block; text cannot hold such a design, so the text written "
            "will not read back\n",
            vx_text(design_->get_name()));
    write_contents(log_root_, 0);
    write_contents(phys_root_, 1);
    write_root_design();
}

// A section for every block with children below `root`, deepest first.
void VX_WRITER::write_contents(HX_BLOCK* root, uint8_t physical) {
    if (root == nullptr) return;
    for_each_below(root, [&](HX_BLOCK* block) {
        if (block->child_count() != 0) traverse(block, physical);
    });
}

// The section of one block with children.
void VX_WRITER::traverse(HX_BLOCK* block, uint8_t physical) {
    const char* plain = block->get_name();
    const char* hier = build_hiername(block);
    VX_LEGALNAME design_name;
    VX_LEGALNAME block_name;
    if (vx_present(plain) && vx_present(hier)) {
        block_name = vrx_legal(hier, block).keep();
        design_name =
            named_like_its_root(block, plain) ? root_clash_label(block, plain) : block_name;
    } else {
        design_name = vrx_legal(nullptr, block);
        block_name = design_name;
    }
    if (!scratch_write_) {
        note_section_name(block, design_name.view());
        note_global_inside(block, design_name.view());
    }
    write_object_header("DESIGN", block, plain, design_name.view(), kNoNumber, 1, 1);
    open_construct();
    if (HX_PRIMITIVE* prim = block->get_primitive())
        write_prim_header(prim, physical, 1);
    else
        write_object_header(physical ? "PHYSBLOCK" : "BLOCK", block, plain, block_name.view(),
                            block->get_pin_count(), 1, 1);
    write_root_pins(block);
    GLOBALS globals;
    write_children(block, globals, physical);
    write_signal_props(block, globals);
    close_construct();
}

// Reading joins every block to the section of its label, so two blocks of
// one design (siblings of one name, say) whose sections differ cannot both
// come back. Both are written, so that nothing is lost, with a warning.
void VX_WRITER::note_section_name(HX_BLOCK* block, std::string_view label) {
    const auto [first, fresh] = design_sections_.try_emplace(std::string(label), block);
    if (fresh || same_section_text(design_, first->second, design_, block)) return;
    vx_write_msg(__LINE__).issueWarning(
        "design %s has two blocks labelled %s whose sections differ: the text holds two "
        "designs of that name and will not read back as written\n",
        vx_text(design_->get_name()), std::string(label).c_str());
}

// A section is read as a design of its own and grafted where it is used,
// which cannot be done where a global signal reaches a pin of its root.
void VX_WRITER::note_global_inside(const HX_BLOCK* block, std::string_view label) {
    for (uint16_t i = 0; i < block->get_pin_count(); ++i) {
        const HX_SIGNAL* inner = block->get_pin(i)->get_inner_signal();
        if (inner == nullptr || !inner->is_global()) continue;
        vx_write_msg(__LINE__).issueWarning(
            "design %s: block %s has global signal %s on the inside of a pin: the section of the "
            "block cannot be used on reading, so the text will not read back as written\n",
            vx_text(design_->get_name()), std::string(label).c_str(), vx_text(inner->get_name()));
        return;
    }
}

void VX_WRITER::write_child(HX_BLOCK* block, uint8_t physical) {
    HX_PRIMITIVE* prim = block->get_primitive();
    if (prim != nullptr && block->child_count() == 0) {
        write_prim_header(prim, physical, 0);
        write_prim_pins(prim);
    } else if (block->child_count() != 0) {
        write_blk_header(block, 0, 0);
        write_blk_pins(block, 0);
    } else {
        write_blk_header(block, 0, 1);
        write_blk_pins(block, 1);
    }
}

void VX_WRITER::write_root_header(HX_BLOCK* root, uint8_t physical) {
    note_shared_pin_names(root);
    if (root->is_primitive())
        write_prim_header(root->get_primitive(), physical, 1);
    else
        write_blk_header(root, 1, 0);
    write_root_pins(root);
}

void VX_WRITER::write_root_design() {
    const VX_LEGALNAME name = vrx_legal(design_->get_name(), design_);
    write_object_header("DESIGN", design_, design_->get_name(), name.view(), kNoNumber, 1, 0);
    open_construct();
    if (log_root_ != nullptr) write_root_header(log_root_, 0);
    if (phys_root_ != nullptr) write_root_header(phys_root_, 1);
    GLOBALS log_globals;
    GLOBALS phys_globals;
    if (log_root_ != nullptr) write_children(log_root_, log_globals, 0);
    if (phys_root_ != nullptr) write_children(phys_root_, phys_globals, 1);
    if (log_root_ != nullptr) write_signal_props(log_root_, log_globals);
    if (phys_root_ != nullptr) {
        write_signal_props(phys_root_, phys_globals);
        write_map_signals(phys_root_);
    }
    close_construct();
}
