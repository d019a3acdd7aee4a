// A netlist as the open tools see it: modules of ports, nets and cells.
//
// This is the meeting point of the database and the formats of other tools
// (structural Verilog, BLIF, the JSON netlist of synthesis tools). The
// database side turns a design into a BR_NETLIST and a BR_NETLIST into
// designs of a library; each format only turns its text into a BR_NETLIST
// and back. So every format shares one hierarchy walk, one naming of
// invented nets and one account of what a target cannot carry.
//
// Conventions every side keeps:
//  - A module is one definition: the top design's logical root, and one per
//    distinct block definition below it (a block with children; blocks
//    grafted from the same design share a module named after that design).
//  - Nets are numbered within their module. Index BR_NO_NET leaves a pin
//    unconnected. A net without a name of its own gets an invented name
//    (`invented` set), unique in its module, that writers may hide.
//  - A primitive cell keeps the database's primitive type and width; its
//    connections follow the primitive's pin order (one per pin, named after
//    the database's pin name, the role keyword with its ordinal) and carry
//    the pin's inversion flag. A reader may leave a pin unnamed for its
//    default name; the database walk, which feeds the writers, names all.
//    A module cell names its module and connects by port name.
//  - Attributes hold the properties a format may carry, as text, with the
//    property kind kept so that a reader can restore it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ut_pages.h"

/// Net index meaning "not connected".
inline constexpr uint32_t BR_NO_NET = 0xFFFFFFFFu;

/// A name of the module view in 16 bytes, half a std::string: a module's
/// nets, cells and pins run to millions, and each byte of them is fresh
/// memory. Up to 15 characters are kept in place, the last byte telling how
/// many fewer (so that a name of 15 ends in that byte's zero); a longer name
/// goes to the heap.
class BR_NAME {
  public:
    BR_NAME() {
        bytes_[0] = '\0';
        bytes_[kLast] = kInPlace;
    }
    BR_NAME(std::string_view text) { assign_new(text); }
    BR_NAME(const char* text) : BR_NAME(std::string_view(text)) {}
    BR_NAME(const std::string& text) : BR_NAME(std::string_view(text)) {}
    BR_NAME(const BR_NAME& other) : BR_NAME(other.view()) {}
    BR_NAME(BR_NAME&& other) noexcept {
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[0] = '\0';
        other.bytes_[kLast] = kInPlace;
    }
    ~BR_NAME() { free_heap(); }
    BR_NAME& operator=(const BR_NAME& other) { return *this = other.view(); }
    BR_NAME& operator=(BR_NAME&& other) noexcept {
        if (this == &other) return *this;
        free_heap();
        std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[0] = '\0';
        other.bytes_[kLast] = kInPlace;
        return *this;
    }
    BR_NAME& operator=(std::string_view text) {
        BR_NAME copy(text);  // `text` may lie in this name
        return *this = std::move(copy);
    }
    BR_NAME& operator=(const char* text) { return *this = std::string_view(text); }
    BR_NAME& operator=(const std::string& text) { return *this = std::string_view(text); }

    const char* c_str() const { return on_heap() ? heap_data() : bytes_; }
    const char* data() const { return c_str(); }
    std::size_t size() const { return on_heap() ? heap_size() : kInPlace - uint8_t(bytes_[kLast]); }
    bool empty() const { return size() == 0; }
    std::string_view view() const { return {c_str(), size()}; }
    char operator[](std::size_t i) const { return c_str()[i]; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return str(); }
    std::string str() const { return std::string(view()); }

    friend bool operator==(const BR_NAME& a, const BR_NAME& b) { return a.view() == b.view(); }
    friend bool operator==(const BR_NAME& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const BR_NAME& a, const char* b) { return a.view() == b; }
    friend bool operator==(const BR_NAME& a, const std::string& b) { return a.view() == b; }
    friend bool operator<(const BR_NAME& a, const BR_NAME& b) { return a.view() < b.view(); }
    template <class Stream>
    friend auto operator<<(Stream& out, const BR_NAME& name)
        -> decltype(out << std::string_view()) {
        return out << name.view();
    }
    friend std::string operator+(std::string a, const BR_NAME& b) { return a.append(b.view()); }
    friend std::string operator+(const char* a, const BR_NAME& b) { return a + b.str(); }
    friend std::string operator+(const BR_NAME& a, std::string_view b) { return a.str().append(b); }

  private:
    static constexpr std::size_t kLast = 15;
    static constexpr uint8_t kInPlace = 15;  // last byte of an empty name in place
    static constexpr uint8_t kOnHeap = 0xFF;
    bool on_heap() const { return uint8_t(bytes_[kLast]) == kOnHeap; }
    char* heap_data() const {
        char* data;
        std::memcpy(&data, bytes_, sizeof data);
        return data;
    }
    // A heap name's length sits in the seven bytes between its pointer and
    // the last byte, lowest first: room for any length memory can hold.
    static constexpr std::size_t kSizeBytes = kLast - sizeof(char*);
    std::size_t heap_size() const {
        uint64_t size = 0;
        for (std::size_t i = kSizeBytes; i-- > 0;)
            size = size << 8 | uint8_t(bytes_[sizeof(char*) + i]);
        return static_cast<std::size_t>(size);
    }
    void assign_new(std::string_view text) {
        if (text.size() <= kInPlace) {
            std::memcpy(bytes_, text.data(), text.size());
            bytes_[text.size()] = '\0';
            bytes_[kLast] = char(kInPlace - text.size());
            return;
        }
        char* data = new char[text.size() + 1];
        std::memcpy(data, text.data(), text.size());
        data[text.size()] = '\0';
        std::memcpy(bytes_, &data, sizeof data);
        uint64_t size = text.size();
        for (std::size_t i = 0; i < kSizeBytes; ++i, size >>= 8)
            bytes_[sizeof data + i] = char(size & 0xFF);
        bytes_[kLast] = char(kOnHeap);
    }
    void free_heap() {
        if (on_heap()) delete[] heap_data();
    }
    char bytes_[16];
};

/// A property carried as text: `kind` is the database's HX_PROP_TYPE.
struct BR_ATTR {
    std::string name;
    int32_t kind = 0;
    std::string value;
};

/// The properties of a net or a cell, the list on the heap: most have
/// none, and an empty list is a null pointer, a third of a vector's room.
class BR_ATTRS {
  public:
    using List = std::vector<BR_ATTR>;
    BR_ATTRS() = default;
    BR_ATTRS(List list) { *this = std::move(list); }
    BR_ATTRS(std::initializer_list<BR_ATTR> list) : BR_ATTRS(List(list)) {}
    BR_ATTRS(const BR_ATTRS& other) { *this = other.list(); }
    BR_ATTRS(BR_ATTRS&&) noexcept = default;
    BR_ATTRS& operator=(const BR_ATTRS& other) { return *this = other.list(); }
    BR_ATTRS& operator=(BR_ATTRS&&) noexcept = default;
    BR_ATTRS& operator=(List list) {
        list_ = list.empty() ? nullptr : std::make_unique<List>(std::move(list));
        return *this;
    }

    const List& list() const {
        static const List kNone;
        return list_ != nullptr ? *list_ : kNone;
    }
    operator const List&() const { return list(); }
    List& edit() {
        if (list_ == nullptr) list_ = std::make_unique<List>();
        return *list_;
    }
    List::const_iterator begin() const { return list().begin(); }
    List::const_iterator end() const { return list().end(); }
    List::iterator begin() { return list_ != nullptr ? list_->begin() : List::iterator(); }
    List::iterator end() { return list_ != nullptr ? list_->end() : List::iterator(); }
    bool empty() const { return list_ == nullptr || list_->empty(); }
    std::size_t size() const { return list().size(); }
    const BR_ATTR& operator[](std::size_t i) const { return (*list_)[i]; }
    BR_ATTR& operator[](std::size_t i) { return (*list_)[i]; }
    const BR_ATTR& back() const { return list_->back(); }
    BR_ATTR& back() { return list_->back(); }
    void push_back(BR_ATTR attr) { edit().push_back(std::move(attr)); }
    template <class... Args>
    BR_ATTR& emplace_back(Args&&... args) {
        return edit().emplace_back(std::forward<Args>(args)...);
    }
    void clear() { list_.reset(); }

  private:
    std::unique_ptr<List> list_;
};

struct BR_NET {
    BR_NAME name;
    bool invented = false;  // no name in the database: writers may hide it
    BR_ATTRS attrs;
};

/// A port of a module: its name, direction (HX_PIN_TYPE) and the net inside
/// the module that it connects.
struct BR_PORT {
    std::string name;
    uint8_t dir = 0;
    uint32_t net = BR_NO_NET;
};

/// One connection of a cell: pin name, net of the enclosing module and, for
/// primitive pins, the inversion flag.
struct BR_CONN {
    BR_NAME pin;
    uint32_t net = BR_NO_NET;
    bool inverted = false;
};

/// A cell's connections: up to three, a two-input gate's, in the cell
/// itself, more on the heap; a million gates cost no allocation each.
class BR_CONNS {
  public:
    BR_CONNS() = default;
    BR_CONNS(std::initializer_list<BR_CONN> list) { append(list.begin(), list.end()); }
    BR_CONNS(std::vector<BR_CONN>&& list) { *this = std::move(list); }
    BR_CONNS(const BR_CONNS& other) { append(other.begin(), other.end()); }
    BR_CONNS(BR_CONNS&& other) noexcept { take(other); }
    ~BR_CONNS() { release(); }
    BR_CONNS& operator=(const BR_CONNS& other) {
        if (this == &other) return *this;
        clear();
        append(other.begin(), other.end());
        return *this;
    }
    BR_CONNS& operator=(BR_CONNS&& other) noexcept {
        if (this == &other) return *this;
        release();
        take(other);
        return *this;
    }
    BR_CONNS& operator=(std::initializer_list<BR_CONN> list) {
        clear();
        append(list.begin(), list.end());
        return *this;
    }
    BR_CONNS& operator=(std::vector<BR_CONN>&& list) {
        clear();
        reserve(list.size());
        for (BR_CONN& conn : list)
            push_back(std::move(conn));
        return *this;
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    BR_CONN* data() { return on_heap() ? heap() : in_place(); }
    const BR_CONN* data() const { return const_cast<BR_CONNS*>(this)->data(); }
    BR_CONN* begin() { return data(); }
    BR_CONN* end() { return data() + size_; }
    const BR_CONN* begin() const { return data(); }
    const BR_CONN* end() const { return data() + size_; }
    BR_CONN& operator[](std::size_t i) { return data()[i]; }
    const BR_CONN& operator[](std::size_t i) const { return data()[i]; }
    BR_CONN& back() { return data()[size_ - 1]; }
    const BR_CONN& back() const { return data()[size_ - 1]; }

    void reserve(std::size_t room) {
        if (room > room_) move_to(room);
    }
    void resize(std::size_t size) {
        reserve(size);
        while (size_ < size)
            emplace_back();
        while (size_ > size)
            data()[--size_].~BR_CONN();
    }
    void push_back(const BR_CONN& conn) { emplace_back(conn); }
    void push_back(BR_CONN&& conn) { emplace_back(std::move(conn)); }
    template <class... Args>
    BR_CONN& emplace_back(Args&&... args) {
        if (size_ == room_) {  // the arguments may lie in the room given up
            BR_CONN conn{std::forward<Args>(args)...};
            move_to(room_ * 2);
            return add(std::move(conn));
        }
        return add(std::forward<Args>(args)...);
    }
    void clear() { resize(0); }

  private:
    static constexpr uint32_t kInPlace = 3;
    bool on_heap() const { return room_ > kInPlace; }
    BR_CONN* in_place() { return std::launder(reinterpret_cast<BR_CONN*>(bytes_)); }
    BR_CONN* heap() const {
        BR_CONN* list;
        std::memcpy(&list, bytes_, sizeof list);
        return list;
    }
    template <class... Args>
    BR_CONN& add(Args&&... args) {
        BR_CONN* made = new (data() + size_) BR_CONN{std::forward<Args>(args)...};
        ++size_;
        return *made;
    }
    template <class It>
    void append(It from, It to) {
        reserve(size_ + std::size_t(to - from));
        for (; from != to; ++from)
            emplace_back(*from);
    }
    // The connections to fresh room of `room` on the heap.
    void move_to(std::size_t room) {
        BR_CONN* fresh = std::allocator<BR_CONN>().allocate(room);
        BR_CONN* old = data();
        for (uint32_t i = 0; i < size_; ++i) {
            new (fresh + i) BR_CONN(std::move(old[i]));
            old[i].~BR_CONN();
        }
        if (on_heap()) std::allocator<BR_CONN>().deallocate(old, room_);
        std::memcpy(bytes_, &fresh, sizeof fresh);
        room_ = static_cast<uint32_t>(room);
    }
    // Takes the connections of `other`, which is left empty.
    void take(BR_CONNS& other) {
        if (other.on_heap()) {
            std::memcpy(bytes_, other.bytes_, sizeof(BR_CONN*));
            room_ = other.room_;
            size_ = other.size_;
        } else {
            for (uint32_t i = 0; i < other.size_; ++i)
                new (in_place() + i) BR_CONN(std::move(other.in_place()[i]));
            size_ = other.size_;
            other.clear();
        }
        other.room_ = kInPlace;
        other.size_ = 0;
    }
    void release() {
        clear();
        if (on_heap()) std::allocator<BR_CONN>().deallocate(heap(), room_);
        room_ = kInPlace;
    }
    alignas(BR_CONN) unsigned char bytes_[kInPlace * sizeof(BR_CONN)];
    uint32_t size_ = 0;
    uint32_t room_ = kInPlace;
};

/// A primitive (prim >= 0, an HX_PRIMITIVE_TYPE) or an instance of the
/// module named `module` (prim < 0).
struct BR_CELL {
    BR_NAME name;  // instance name; empty when the database has none
    int32_t prim = -1;
    uint16_t width = 0xFFFF;  // primitive width, HX_NO_INDEX when none
    BR_NAME module;
    BR_CONNS conns;
    BR_ATTRS attrs;
};

// A module's nets and cells run to millions: on huge pages, where the system
// offers them, they cost a page fault per 2 MiB rather than one per 4 KiB.
using BR_NETS = UT_PAGE_VECTOR<BR_NET>;
using BR_CELLS = UT_PAGE_VECTOR<BR_CELL>;

struct BR_MODULE {
    std::string name;
    std::vector<BR_PORT> ports;
    BR_NETS nets;
    BR_CELLS cells;
    std::vector<BR_ATTR> attrs;
};

/// Modules in dependency order: a module comes after every module it
/// instantiates, so the top module is last.
struct BR_NETLIST {
    std::vector<BR_MODULE> modules;
};

/// One pin of a primitive as the database makes it: default name (the role
/// keyword, with the ordinal for a repeated role), role and direction.
struct BR_PRIM_PIN {
    std::string name;
    int32_t role = 0;
    uint8_t dir = 0;
};

/// The pins of primitives by type and width, in pin order, learnt from the
/// database once per kind; what readers give a primitive cell's connections.
class BR_PRIM_PINS {
  public:
    BR_PRIM_PINS() = default;
    BR_PRIM_PINS(const BR_PRIM_PINS&) = delete;  // last_ points into known_
    BR_PRIM_PINS& operator=(const BR_PRIM_PINS&) = delete;
    /// Empty for an unknown type or a width the type cannot take.
    const std::vector<BR_PRIM_PIN>& of(int32_t type, uint16_t width);

  private:
    std::map<uint32_t, std::vector<BR_PRIM_PIN>> known_;  // references stay valid
    // The kind asked last: readers ask for one kind cell after cell.
    uint32_t last_key_ = 0xFFFFFFFFu;
    const std::vector<BR_PRIM_PIN>* last_ = nullptr;
};

namespace Port {
class Stream;
}
class HX_DESIGN;
class HX_LIBRARY;
class BR_DIAGNOSTICS;
struct BR_LOSSES;

// --- The database side ---------------------------------------------------------------------

/// The design's logical hierarchy as modules, top last. What the view cannot
/// carry (physical hierarchy, map signals, property kinds) is counted.
BR_NETLIST br_netlist_of(const HX_DESIGN& design, BR_LOSSES& losses);
/// Designs of `library` for the modules, grafted as the text reader grafts
/// its block definitions; the top (last) module's design, or null after
/// reporting through `diag`.
HX_DESIGN* br_build_designs(const BR_NETLIST& netlist, HX_LIBRARY& library, BR_DIAGNOSTICS& diag);
/// The same for a netlist that the caller gives up: the memory of its cells
/// is given back while the designs grow, so that the two are not held at
/// once. Afterwards the netlist can only be destroyed.
HX_DESIGN* br_build_designs(BR_NETLIST&& netlist, HX_LIBRARY& library, BR_DIAGNOSTICS& diag);

// --- The formats: text to a netlist and back -----------------------------------------------
// Readers take the whole text and report through `diag`; false when any error
// was reported. Writers return false once a write to `out` has failed; lines
// end in "\n".

bool br_read_blif(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag);
bool br_read_verilog(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag);
bool br_read_json(std::string_view text, BR_NETLIST& netlist, BR_DIAGNOSTICS& diag);
bool br_write_blif(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses);
bool br_write_verilog(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses);
bool br_write_json(const BR_NETLIST& netlist, Port::Stream& out, BR_LOSSES& losses);

/// What a target format cannot carry, counted by kind ("map signals",
/// "timing properties"...), in the order first met. The writer's caller
/// reports one warning per kind with its count (br_report_losses).
struct BR_LOSSES {
    std::vector<std::pair<std::string, uint64_t>> kinds;
    void add(const std::string& kind, uint64_t count = 1);
};

/// One warning per kind of loss: "<path>: <count> <kind> not written
/// (<format> cannot carry them)".
void br_report_losses(const BR_LOSSES& losses, const char* path, const char* format);

/// Diagnostics of the readers of other formats: "<file>:<line>:<column>:
/// <text>" through the message manager (line and column 0 are left out for
/// formats without lines). Errors count toward the same limit of 20 per file
/// as the text reader's, the last of which ends the run with exit code 2.
class BR_DIAGNOSTICS {
  public:
    explicit BR_DIAGNOSTICS(std::string file) : file_(std::move(file)) {}
    void error(uint32_t line, uint32_t column, const std::string& text);
    void warning(uint32_t line, uint32_t column, const std::string& text);
    int32_t error_count() const { return error_count_; }
    /// Set once the limit ended the run and the host's exit handler returned:
    /// a reader stops at once.
    bool run_ended() const { return run_ended_; }

  private:
    std::string where(uint32_t line, uint32_t column) const;
    std::string file_;
    int32_t error_count_ = 0;
    bool run_ended_ = false;
};
