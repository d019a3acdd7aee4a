// The builder object: its making, copies, and the start of a read and of a file.
#include <algorithm>

#include "vx_builder.h"

namespace {

constexpr uint16_t kNoIndex = 0xFFFF;

}  // namespace

VX_BUILDER::VX_BUILDER() : lookups(std::make_unique<VX_LOOKUPS>()) {
    init_curr_indices(kNoIndex);
}

VX_BUILDER::~VX_BUILDER() = default;

VX_BUILDER::VX_BUILDER(const VX_BUILDER& other)
    : VX_STATEMENTS(other), VX_BUILD_STATE(other), lookups(std::make_unique<VX_LOOKUPS>()) {}

// The lookups stay: they belong to this builder's own reads.
VX_BUILDER& VX_BUILDER::operator=(const VX_BUILDER& other) {
    if (this == &other) return *this;
    VX_BUILD_STATE::operator=(other);
    picspec.reset();
    diag = nullptr;
    return *this;
}

void VX_BUILDER::begin_read(HX_LIBRARY* target, uint8_t design_flag, uint8_t physroot_flag,
                            uint8_t nograft_flag) {
    is_design = design_flag;
    make_physroot = physroot_flag;
    nograft = nograft_flag;
    library = target;
    design = nullptr;
    log_root = nullptr;
    phys_root = nullptr;
    curr_block = nullptr;
    curr_mapsignal = nullptr;
    curr_mapparent = nullptr;
    lookups = std::make_unique<VX_LOOKUPS>();
    reset_physpins();  // a read that stopped inside a design left its pins
}

void VX_BUILDER::begin_file(VX_DIAGNOSTICS* file_diag) {
    diag = file_diag;
    if (diag == nullptr) {
        // A design still open here was cut short with its file: its pages
        // made ahead go, rather than wait with the design.
        if (design != nullptr) design->end_objects_supply();
        return;
    }
    parser_status = VX_PARSER_OK;
    lookups->designs_before_file = library->design_count();
}

void VX_BUILDER::init_curr_indices(uint16_t value) {
    std::fill(std::begin(curr_indices), std::end(curr_indices), value);
}
