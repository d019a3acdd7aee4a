// The signal caches: signals of the design being read, by name.
#include <new>

#include "ut_str.h"
#include "ut_touch.h"
#include "vx_builder.h"

namespace {

int compare_signal_name(const HX_SIGNAL* entry, const char* key) {
    return UT_STR::Compare(entry->get_name(), key);
}

}  // namespace

// --- VX_SIGNALCACHE ------------------------------------------------------------

VX_SIGNALCACHE::VX_SIGNALCACHE(std::size_t fetch_from)
    : UT_BTR_TREE<HX_SIGNAL>(compare_signal_name), fetch_from_(fetch_from) {}

// The entries are references into the design, which keeps the signals.
VX_SIGNALCACHE::~VX_SIGNALCACHE() = default;

HX_SIGNAL* VX_SIGNALCACHE::find_or_create(const char* name, uint8_t physical, uint64_t key) {
    if (expected_ != 0 && keys() >= kExpectFrom) take_expected_room();
    HX_SIGNAL*& slot = add(name, key != 0 ? key : ut_key_word(name));
    if (slot != nullptr || design == nullptr) return slot;
    HX_BLOCK* root = physical ? static_cast<HX_BLOCK*>(design->get_phys_root())
                              : static_cast<HX_BLOCK*>(design->get_log_root());
    // Without a root there is nowhere to make it; the empty slot counts as absent.
    if (root != nullptr) slot = design->create_signal(root, name);
    return slot;
}

// Room that cannot be had is no error: the cache grows as it needs then.
void VX_SIGNALCACHE::take_expected_room() {
    const std::size_t signals = expected_;
    expected_ = 0;
    try {
        reserve(signals);
    } catch (const std::bad_alloc&) {
    }
}

void VX_SIGNALCACHE::add_signal(HX_SIGNAL* signal) {
    if (signal != nullptr) add(signal->get_name()) = signal;
}

void VX_SIGNALCACHE::preview(uint64_t key) {
    prefetch_word(key);
    if (keys() < fetch_from_) return;
    previewed_[previews_++] = key;
    if (previews_ == kFetchBatch) fetch_previewed();
}

// Connecting a pin reads its signal's slot, the signal and the signal's
// last connection, each found through the one before: three misses in a
// row. Taken a batch at a time, each step's loads wait together.
void VX_SIGNALCACHE::fetch_previewed() {
    previews_ = 0;
    if (design == nullptr) return;
    const HX_SIGNAL* signals[kFetchBatch];
    for (uint32_t i = 0; i < kFetchBatch; ++i)
        signals[i] = peek_word(previewed_[i]);
    const uint32_t* links[kFetchBatch];
    for (uint32_t i = 0; i < kFetchBatch; ++i)
        links[i] = signals[i] != nullptr ? design->last_conn_link(signals[i]) : nullptr;
    for (uint32_t i = 0; i < kFetchBatch; ++i)
        if (links[i] != nullptr) ut_touch(*links[i]);
}
