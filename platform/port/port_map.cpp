#include "port_map.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace Port {

namespace {

// The mappings held, in fixed storage that the signal handler only reads
// (and marks lost). A slot's range is set before its pages are touched and
// cleared before they are unmapped.
struct MapSlot {
    std::atomic<std::uintptr_t> begin{0};  // 0: free
    std::atomic<std::uintptr_t> end{0};
    std::atomic<bool> lost{false};
};
static_assert(std::atomic<std::uintptr_t>::is_always_lock_free &&
              std::atomic<bool>::is_always_lock_free);

constexpr int kMapSlots = 16;
MapSlot map_slots[kMapSlots];
std::atomic<std::uintptr_t> page_size{0};

// Slots are taken and given back, and the handler installed and removed,
// under the lock; the handler is in place while any slot is held.
std::mutex guard_lock;
int guard_users = 0;
struct sigaction former_action;

// A vanished page of a held mapping becomes a page of zeros.
bool replace_lost_page(std::uintptr_t address) {
    for (MapSlot& slot : map_slots) {
        const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
        if (begin == 0 || address < begin || address >= slot.end.load(std::memory_order_acquire))
            continue;
        const std::uintptr_t size = page_size.load(std::memory_order_relaxed);
        void* const page = reinterpret_cast<void*>(address & ~(size - 1));
        if (::mmap(page, size, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) ==
            MAP_FAILED)
            return false;
        slot.lost.store(true, std::memory_order_release);
        return true;
    }
    return false;
}

// What the signal would have done without this handler.
void pass_on(int signal_number, siginfo_t* info, void* context) {
    const struct sigaction& former = former_action;
    if ((former.sa_flags & SA_SIGINFO) != 0) {
        former.sa_sigaction(signal_number, info, context);
    } else if (former.sa_handler != SIG_DFL && former.sa_handler != SIG_IGN) {
        former.sa_handler(signal_number);
    } else {
        // A fault cannot be ignored: the default action, once the handler returns.
        ::signal(signal_number, SIG_DFL);
        ::raise(signal_number);
    }
}

extern "C" void on_bus_error(int signal_number, siginfo_t* info, void* context) {
    const int saved_errno = errno;
    const bool replaced = info != nullptr && info->si_code > 0 &&
                          replace_lost_page(reinterpret_cast<std::uintptr_t>(info->si_addr));
    errno = saved_errno;
    if (!replaced) pass_on(signal_number, info, context);
}

void install_guard() {
    ::sigaction(SIGBUS, nullptr, &former_action);  // known before the handler may need it
    struct sigaction action {};
    action.sa_sigaction = on_bus_error;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

// Puts the former handler back, unless someone replaced this one meanwhile.
void remove_guard() {
    struct sigaction current {};
    if (::sigaction(SIGBUS, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) != 0 &&
        current.sa_sigaction == on_bus_error)
        ::sigaction(SIGBUS, &former_action, nullptr);
}

int take_slot(std::uintptr_t begin, std::uintptr_t end) {
    const std::lock_guard<std::mutex> lock(guard_lock);
    for (int i = 0; i < kMapSlots; ++i) {
        MapSlot& slot = map_slots[i];
        if (slot.begin.load(std::memory_order_relaxed) != 0) continue;
        slot.lost.store(false, std::memory_order_relaxed);
        slot.end.store(end, std::memory_order_relaxed);
        slot.begin.store(begin, std::memory_order_release);
        if (guard_users++ == 0) install_guard();
        return i;
    }
    return -1;
}

void give_slot(int i) {
    const std::lock_guard<std::mutex> lock(guard_lock);
    map_slots[i].begin.store(0, std::memory_order_release);
    if (--guard_users == 0) remove_guard();
}

}  // namespace

bool MappedFile::map(int fd, std::uint64_t offset) {
    unmap();
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (offset >= size || size > SIZE_MAX) return false;
    const long page_bytes = ::sysconf(_SC_PAGESIZE);
    if (page_bytes <= 0) return false;
    const auto page = static_cast<std::uintptr_t>(page_bytes);
    page_size.store(page, std::memory_order_relaxed);
    void* const base = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (base == MAP_FAILED) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t pages = (size + page - 1) / page * page;
    slot_ = take_slot(begin, begin + pages);
    if (slot_ < 0) {
        ::munmap(base, size);
        return false;
    }
    fd_ = fd;
    base_ = static_cast<const char*>(base);
    size_ = size;
    offset_ = offset;
    return true;
}

bool MappedFile::intact() const {
    if (slot_ < 0) return true;
    if (map_slots[slot_].lost.load(std::memory_order_acquire)) return false;
    // A file cut short inside its last page reads as zeros without a fault.
    struct stat st;
    return ::fstat(fd_, &st) == 0 && static_cast<std::uint64_t>(st.st_size) >= size_;
}

void MappedFile::unmap() {
    if (slot_ < 0) return;
    give_slot(slot_);
    ::munmap(const_cast<char*>(base_), size_);
    fd_ = -1;
    slot_ = -1;
    base_ = nullptr;
    size_ = offset_ = 0;
}

}  // namespace Port
