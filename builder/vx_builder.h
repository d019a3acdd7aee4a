// The builder: turns the reader's statements into database objects. It owns
// everything a read keeps between statements: the block being built, its pin
// indices, the map signal, the signal caches, the keyed lookups, the device
// description, and the merge records waiting for their file's end.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "pm_device.h"
#include "ut_btr_tree.h"
#include "ut_darray.h"
#include "ut_str.h"
#include "vrx_parser.h"
#include "vx_lookups.h"
#include "vx_text.h"

/// Set once a library's LOG_PM value failed validation; never cleared, so an
/// empty PHYSICAL flag without a device stops every later conversion too.
extern uint8_t log_pm_invalid;

/// Signals of the design being read, by name. Entries are non-owning
/// references to signals of `design`, in which missing signals are made.
class VX_SIGNALCACHE : public UT_BTR_TREE<HX_SIGNAL> {
  public:
    // The previewed keys whose signals are fetched together; a design of
    // fewer signals than kFetchFrom keeps them and their connections (some
    // 76 bytes a signal) in a large last-level cache, where fetching them
    // costs more than it saves.
    static constexpr uint32_t kFetchBatch = 16;
    static constexpr std::size_t kFetchFrom = std::size_t{1} << 19;

    /// `fetch_from`: the number of signals from which previewed ones are
    /// fetched ahead.
    explicit VX_SIGNALCACHE(std::size_t fetch_from = kFetchFrom);
    ~VX_SIGNALCACHE() override;
    VX_SIGNALCACHE(const VX_SIGNALCACHE&) = default;
    VX_SIGNALCACHE& operator=(const VX_SIGNALCACHE&) = default;

    /// The signal called `name`; made in the design's physical root (when
    /// `physical` is set) or logical root when the cache has none. Null when
    /// it has to be made and the design or that root is missing. `key` is
    /// ut_key_word(name) when known, else 0.
    HX_SIGNAL* find_or_create(const char* name, uint8_t physical, uint64_t key = 0);
    /// Enters `signal` under its own name, replacing what the name held.
    void add_signal(HX_SIGNAL* signal);
    /// Tells the cache that key word `key` is to be looked up soon.
    void preview(uint64_t key);
    /// About `signals` signals are expected (0: no guess). Once the cache
    /// holds kExpectFrom, the design has shown itself large, and the cache
    /// takes room for them all at once: growing by half at a time fills
    /// three times its last size in fresh pages. A guess that proves too
    /// small still grows as usual.
    void expect(std::size_t signals) { expected_ = signals; }
    static constexpr std::size_t kExpectFrom = std::size_t{1} << 16;

    HX_DESIGN* design = nullptr;

  private:
    void fetch_previewed();
    void take_expected_room();

    std::size_t fetch_from_;
    std::size_t expected_ = 0;
    uint64_t previewed_[kFetchBatch] = {};
    uint32_t previews_ = 0;
};

/// The builder's keyed lookups, the designs whose merge records wait, and
/// which design was grafted into which. Designs are counted in library order:
/// those read before the current file, and before the file of the last
/// DESIGN statement.
struct VX_LOOKUPS {
    VX_BLOCK_INDEX blocks;
    VX_NET_INDEX nets;
    std::vector<HX_DESIGN*> merge_pending;  // in the order their first record came
    std::unordered_set<HX_DESIGN*> merge_pending_set;
    std::vector<std::pair<const HX_DESIGN*, const HX_DESIGN*>> grafts;  // (into, from)
    std::size_t designs_before_file = 0;
    std::size_t designs_before_last_design_file = 0;
};

/// What a copy of the builder takes along: everything but the device
/// description and the lookups.
struct VX_BUILD_STATE {
    uint8_t is_design = 0;
    uint8_t make_physroot = 0;
    uint8_t nograft = 0;
    VX_PARSER_STATUS parser_status = VX_PARSER_OK;
    HX_LIBRARY* library = nullptr;
    HX_DESIGN* design = nullptr;
    HX_BASELOGBLOCK* log_root = nullptr;
    HX_BASEPHYSBLOCK* phys_root = nullptr;
    VX_SIGNALCACHE log_signals;
    VX_SIGNALCACHE phys_signals;
    HX_BLOCK* curr_block = nullptr;
    uint16_t curr_indices[16];
    uint8_t pending_pinrefs = 0;
    HX_MAPSIGNAL* curr_mapsignal = nullptr;
    HX_BASEPHYSBLOCK* curr_mapparent = nullptr;
    uint8_t grafting = 0;
    uint8_t physical = 0;
    // The logical root's pins in declaration order, with their directions:
    // what a derived physical root gets.
    DARRAY_NAME physpin_names;
    UT_DARRAY<HX_PIN_TYPE> physpin_dirs;
};

class VX_BUILDER final : public VX_STATEMENTS, private VX_BUILD_STATE {
  public:
    VX_BUILDER();
    ~VX_BUILDER() override;
    /// A copy takes the reading state along, the signal caches included; the
    /// device description stays with the source and the lookups start empty.
    VX_BUILDER(const VX_BUILDER& other);
    VX_BUILDER& operator=(const VX_BUILDER& other);

    /// Starts a read into `target`, a new library, with no design yet.
    void begin_read(HX_LIBRARY* target, uint8_t design_flag, uint8_t physroot_flag,
                    uint8_t nograft_flag);
    /// Starts a file whose reports go to `diag` (null once the file is done).
    void begin_file(VX_DIAGNOSTICS* diag);
    /// The size of the text about to be read: the first design it makes is
    /// told how large it will likely be.
    void expect_text_bytes(uint64_t bytes) { expected_bytes = bytes; }
    /// Forgets the lookups and waiting merge records of the texts read.
    void forget_read() { lookups = std::make_unique<VX_LOOKUPS>(); }
    /// Resolves the merge records of every design that received some.
    void resolve_merge_props();

    VX_PARSER_STATUS status() const { return parser_status; }
    HX_LIBRARY* built_library() const { return library; }
    HX_DESIGN* built_design() const { return design; }
    /// Which design was grafted into which, as (into, from), in order.
    const std::vector<std::pair<const HX_DESIGN*, const HX_DESIGN*>>& grafts() const {
        return lookups->grafts;
    }
    /// Designs of the library read before the file of the last DESIGN statement.
    std::size_t designs_before_last_design_file() const {
        return lookups->designs_before_last_design_file;
    }

    // The statements.
    void do_library_props(VX_PROP_ARRAY* props) override;
    void begin_design(const char* name, VX_PROP_ARRAY* props) override;
    void end_design() override;
    void add_alias(const char* name, const char* alias) override;
    void begin_block(const char* label, uint16_t width, uint8_t physical_stmt,
                     VX_PROP_ARRAY* props) override;
    void begin_prim(const char* type, uint16_t width, uint8_t physical_stmt,
                    VX_PROP_ARRAY* props) override;
    void end_block() override;
    void do_pin(const char* name, VX_PROP_ARRAY* props) override;
    void do_signal(const char* name, VX_SIGNAL_TYPE kind, VX_PROP_ARRAY* props) override;
    void do_mapsignal(const char* block, const char* pin, VX_PROP_ARRAY* props) override;
    void add_mapconn(const char* block, const char* pin, VX_PROP_ARRAY* props) override;
    const char* keyed_pin_prop() const override { return "CONN"; }
    void preview_pin_key(uint64_t key) override;
    void set_parser_status(VX_PARSER_STATUS status) override { parser_status = status; }

  private:
    // Line-numbered reports through the file's diagnostics.
    void parse_error(const char* text) { diag->error(text); }
    void parse_warning(const char* text) { diag->warning(text); }
    void vx_error(const char* format, ...) UT_PRINTF_FORMAT(2, 3);
    void vx_warning(const char* format, ...) UT_PRINTF_FORMAT(2, 3);

    void init_curr_indices(uint16_t value);

    // Property rules on reading.
    template <class Named>
    bool assign_name(Named* object, const VX_PROP& prop);
    void assign_hxb_prop(HX_OBJECT* object, const VX_PROP& prop, uint8_t on_pin);
    void do_design_props(HX_DESIGN* target, VX_PROP_ARRAY* props);
    void do_block_props(HX_BLOCK* block, VX_PROP_ARRAY* props);
    bool do_physical_flag(HX_BLOCK* block);
    void do_mapsignal_props(HX_MAPSIGNAL* map, VX_PROP_ARRAY* props);

    // Blocks, primitives and pins.
    void expect_design_size(HX_DESIGN* target);
    bool start_block_statement(uint8_t physical_stmt);
    void begin_root_block(const char* label, uint16_t width, VX_PROP_ARRAY* props);
    HX_DESIGN* graft_source(const char* label);
    HX_BLOCK* create_prim(const char* keyword, int32_t type, uint16_t width);
    void begin_template_block(const char* label, uint16_t width, VX_PROP_ARRAY* props);
    void begin_grafted_block(HX_DESIGN* source, VX_PROP_ARRAY* props);
    template <class Root, class Instance>
    HX_BLOCK* make_graft(Root* root, HX_DESIGN* source, const char* kind,
                         Instance* (HX_DESIGN::*instantiate)(Root*, HX_DESIGN*, uint8_t),
                         VX_PROP_ARRAY* props);
    HX_PIN* do_graft_pin(const char* name, VX_PROP_ARRAY* props);
    HX_PIN* do_prim_pin(HX_PRIMITIVE* prim, const char* name, VX_PROP_ARRAY* props);
    HX_PIN* do_plain_pin(const char* name, VX_PROP_ARRAY* props);
    bool adopt_existing_root(const char* label);
    void name_unnamed_pins();
    void parse_pending_pinrefs();
    HX_PHYSBLOCK* create_physroot(HX_BASELOGBLOCK* log_block);
    void reset_physpins();
    void add_physpin(const char* name, HX_PIN_TYPE direction);

    // Pin properties.
    void do_pin_props(HX_BLOCK* block, uint16_t index, VX_PROP_ARRAY* props);
    void do_primpin_props(HX_PRIMITIVE* prim, uint16_t index, VX_PROP_ARRAY* props);
    void assign_signal(HX_BLOCK* block, uint16_t index, const VX_PROP& prop);
    void set_pin_type(HX_PIN* pin, const char* value);

    // Signals, map signals and merge records.
    void do_signal_props(HX_SIGNAL* signal, VX_PROP_ARRAY* props, uint8_t physical_kind);
    HX_NETWORK* find_net_by_name(const char* name, VX_SIGNAL_TYPE kind);
    void make_global(HX_SIGNAL*& signal, uint8_t physical_kind);
    void do_merge_prop(HX_SIGNAL* signal, const char* name, const char* value);
    HX_BLOCK* get_blk(HX_DESIGN* target, const char* name, uint8_t physical_kind);
    void resolve_design_merges(HX_DESIGN* target);
    void resolve_before_graft(HX_DESIGN* source);

    std::unique_ptr<PM_PIC> picspec;
    // Blocks and networks by name, designs holding merge records; made anew
    // for every read, never copied.
    std::unique_ptr<VX_LOOKUPS> lookups;
    uint64_t expected_bytes = 0;     // of the text being read, until its first design
    VX_DIAGNOSTICS* diag = nullptr;  // of the file being parsed
};

/// NAME renames any object with a set_name; an empty value gives an empty name.
template <class Named>
bool VX_BUILDER::assign_name(Named* object, const VX_PROP& prop) {
    if (!vx_is(prop.name, "NAME")) return false;
    object->set_name(prop.value);
    return true;
}
