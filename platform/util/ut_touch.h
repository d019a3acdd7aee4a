// A load whose value is not needed, for reads made ahead of need.
#pragma once

/// Loads `value` for its cache line alone. Unlike a prefetch hint, the load
/// cannot be dropped (hints are, for instance, on pages that a virtual
/// machine has not mapped yet); a reader takes such loads a batch at a time,
/// so that their misses overlap.
template <class T>
inline void ut_touch(T value) {
    asm volatile("" ::"r"(value));
}
