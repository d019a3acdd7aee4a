// Properties and the objects that carry them.
//
// Every database object carries an ordered list of properties whose names are
// unique within the object. Creating a property under a name the object
// already has replaces the old one in place (same position); deleting one and
// creating it again puts it last. Creation order is the order of iteration,
// and so the order in which the writer emits them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hx_types.h"
#include "ut_address_index.h"
#include "ut_blist_iter.h"

class HX_OBJECT;

/// One named, typed value. Properties attached to an object belong to it; a
/// property made by a parser (Hxb_Util::parse_prop) belongs to its caller
/// until attached with HX_OBJECT::create_prop.
class HX_PROPERTY {
  public:
    HX_PROPERTY(const char* name, HX_PROP_TYPE kind);
    static std::unique_ptr<HX_PROPERTY> make_flag(const char* name);
    static std::unique_ptr<HX_PROPERTY> make_int(const char* name, int32_t value);
    static std::unique_ptr<HX_PROPERTY> make_float(const char* name, double value);
    /// String, parameter or timing-string kinds hold text.
    static std::unique_ptr<HX_PROPERTY> make_text(const char* name, HX_PROP_TYPE kind,
                                                  const char* text);
    static std::unique_ptr<HX_PROPERTY> make_object(const char* name, HX_OBJECT* target);
    static std::unique_ptr<HX_PROPERTY> make_timing(const char* name,
                                                    const HX_PROP_TIMING_DATA& record);
    static std::unique_ptr<HX_PROPERTY> make_pinref(const char* name,
                                                    const HX_PROP_PINREF_DATA& record);

    const char* get_name() const { return name_.c_str(); }
    HX_PROP_TYPE get_kind() const { return kind_; }
    /// True for the integer properties that hold a network's tag:
    /// MERGEDTO, MERGEDFROM and JOINED.
    bool names_network_tag() const;

    /// Value readers. Each fills or returns the value when the kind suits it
    /// (true / the value) and leaves the record untouched otherwise (false).
    bool get_pinref(HX_PROP_PINREF_DATA& record) const;
    bool get_timing(HX_PROP_TIMING_DATA& record) const;
    /// Text of a string, parameter or timing-string property; null otherwise.
    const char* get_text() const;
    double get_float() const { return kind_ == HX_PROP_FLOAT ? float_ : 0.0; }
    int32_t get_int() const { return kind_ == HX_PROP_INT ? int_ : 0; }
    HX_OBJECT* get_object() const { return kind_ == HX_PROP_OBJECT ? object_ : nullptr; }

    void set_int(int32_t value);
    void set_text(const char* text);

    /// True when `name` is a predefined property name; `kind` then receives
    /// its kind (and is left alone otherwise).
    static bool get_type(const char* name, HX_PROP_TYPE& kind);

    /// A copy under `name`, or under this property's own name when null.
    std::unique_ptr<HX_PROPERTY> clone(const char* name = nullptr) const;
    bool same_value(const HX_PROPERTY& other) const;

  private:
    std::string name_;
    HX_PROP_TYPE kind_;
    int32_t int_ = 0;
    double float_ = 0.0;
    HX_OBJECT* object_ = nullptr;
    std::string text_;
    HX_PROP_PINREF_DATA record_;  // timing kinds use its first three fields
};

/// The property list of one object. Deleting leaves a hole (null), so that a
/// walk may delete the property it stands on; holes are compacted once no
/// iterator is out. Long lists keep an index by name, so that adding or
/// finding a property never scans them.
class HX_PROPLIST {
  public:
    HX_PROPLIST() = default;
    ~HX_PROPLIST();
    HX_PROPLIST(const HX_PROPLIST&) = delete;
    HX_PROPLIST& operator=(const HX_PROPLIST&) = delete;

    HX_PROPERTY* find(const char* name) const;
    /// Attaches `prop`, replacing a property of the same name in place.
    HX_PROPERTY* put(std::unique_ptr<HX_PROPERTY> prop);
    bool remove(const HX_PROPERTY* prop);
    /// Number of properties (holes not counted).
    int count() const { return live_; }
    const std::vector<HX_PROPERTY*>& items() const { return items_; }

    UT_BLISTS_ITER<HX_PROPERTY>* create_iter() const;
    void delete_iter(UT_BLISTS_ITER<HX_PROPERTY>* iter) const;

  private:
    static constexpr std::size_t kNoSlot = SIZE_MAX;
    std::size_t slot_of(const char* name) const;
    void compact();
    void build_index();

    std::vector<HX_PROPERTY*> items_;
    std::unique_ptr<std::unordered_map<std::string_view, std::size_t>> index_;
    int live_ = 0;
    mutable int iterators_ = 0;
    std::size_t holes_ = 0;
};

/// The property lists of one owner's objects, by object: a design keeps
/// those of its signals, networks and map signals and its own, a library
/// its own. Only objects that mark a list as theirs (HX_OBJECT) are ever
/// looked up, so the millions of objects without properties cost neither a
/// pointer nor a probe. The lists stay in the order made, which is the
/// order they are freed in at the end; a dropped one leaves an empty place.
class HX_PROP_TABLE {
  public:
    HX_PROPLIST* find(const HX_OBJECT* object) const {
        const uint32_t at = index_.find(object);
        return at == UT_ADDRESS_INDEX::kAbsent ? nullptr : lists_[at].get();
    }
    HX_PROPLIST& make(const HX_OBJECT* object);
    void drop(const HX_OBJECT* object);
    /// Each of the two objects takes over the other's list.
    void exchange(const HX_OBJECT* a, const HX_OBJECT* b);

  private:
    UT_ADDRESS_INDEX index_;  // object -> place in lists_
    std::vector<std::unique_ptr<HX_PROPLIST>> lists_;
};

/// Base of every database object.
///
/// Layout, 1 byte: kind (3 bits) | has a property list (1 bit) | 4 bits of
/// the derived kind's own (a block's kind flags, a pin's inverted flag).
/// Derived kinds lay their fields out from the second byte. A block, the
/// kind that most often carries properties, holds its list and those of
/// its pins (found from the pin in a step, as properties are most often
/// asked for while walking a block). The lists of the other kinds sit in
/// the property table of the object's design (HX_PROP_TABLE), found through
/// the links each kind has to its design; a library keeps its own. So pins,
/// signals and networks, millions of which carry none, spare a pointer
/// each. Properties of one design are changed from one thread at a time;
/// reading them from several threads is safe while none changes them.
class HX_OBJECT {
  public:
    HX_OBJECT(const HX_OBJECT&) = delete;
    HX_OBJECT& operator=(const HX_OBJECT&) = delete;

    /// A property of `kind` with a default value (0, 0.0, empty text, unset
    /// records, no object); a flag property with HX_PROP_FLAG.
    HX_PROPERTY* create_prop(const char* name, HX_PROP_TYPE kind);
    /// An integer property.
    HX_PROPERTY* create_prop(const char* name, int32_t value);
    /// A string property. The database always keeps its own copy of `text`;
    /// `copy` is accepted for callers that pass 0 to mean "adopt", which this
    /// database never does.
    HX_PROPERTY* create_prop(const char* name, const char* text, uint8_t copy);
    /// Attaches a copy of `prop`, named `name` or, when null, as `prop` is.
    HX_PROPERTY* create_prop(const HX_PROPERTY* prop, const char* name);
    /// Attaches `prop` itself (renamed to `name` when not null).
    HX_PROPERTY* create_prop(std::unique_ptr<HX_PROPERTY> prop, const char* name);

    HX_PROPERTY* find_prop(const char* name) const;
    /// Deletes `prop` if it is one of this object's properties.
    bool delete_prop(HX_PROPERTY* prop);
    /// Deletes the property called `name`; with `ignore_case` set the name is
    /// compared without regard to ASCII case. False when there was none.
    bool delete_prop(const char* name, uint8_t ignore_case);
    /// Copies every property of `list` onto this object. With `replace` set a
    /// copied property replaces one of the same name; otherwise this object's
    /// own property is kept.
    void copy_properties(const HX_PROPLIST* list, uint8_t replace);

    /// The property list, or null when the object never had one.
    const HX_PROPLIST* get_props() const { return list(); }
    int prop_count() const {
        const HX_PROPLIST* props = list();
        return props ? props->count() : 0;
    }

    /// Iterator over the properties in order; null when there are none. The
    /// walk may delete the property it has just been given.
    UT_BLISTS_ITER<HX_PROPERTY>* create_prop_iter() const;
    void delete_prop_iter(UT_BLISTS_ITER<HX_PROPERTY>* iter) const;

  protected:
    enum class Kind : uint8_t { kPin, kBlock, kSignal, kNetwork, kMapSignal, kDesign, kLibrary };
    explicit HX_OBJECT(Kind kind) : bits_(static_cast<uint8_t>(kind)) {}
    ~HX_OBJECT() = default;

    /// The derived kind's 4 bits.
    uint8_t own_bits() const { return bits_ >> 4; }
    void set_own_bits(uint8_t value) {
        bits_ = static_cast<uint8_t>((bits_ & 0x0F) | (value << 4));
    }

  private:
    friend class HX_DESIGN;  // drops the lists of objects it deletes, swaps those of networks
    static constexpr uint8_t kHasList = 0x08;

    Kind kind() const { return static_cast<Kind>(bits_ & 0x07); }
    bool has_list() const { return (bits_ & kHasList) != 0; }
    /// The table that holds this object's list (hx_design.cpp: it knows
    /// how each kind reaches its design).
    HX_PROP_TABLE& home() const;
    /// Blocks hold their own lists and their pins' (a slot for each, made
    /// with the first); the other kinds' lists sit in a table.
    bool held_by_block() const { return kind() == Kind::kPin || kind() == Kind::kBlock; }
    /// The list that a block holds for itself or for the pin, and its place,
    /// made on the way (hx_design.cpp).
    HX_PROPLIST* held_list() const;
    std::unique_ptr<HX_PROPLIST>& held_slot();
    HX_PROPLIST* list() const {
        if (!has_list()) return nullptr;
        return held_by_block() ? held_list() : home().find(this);
    }
    HX_PROPLIST& props();
    /// Before the object is deleted.
    void drop_props();
    /// Two objects of one design exchange their lists.
    static void exchange_props(HX_OBJECT& a, HX_OBJECT& b);

    uint8_t bits_;
};
