// Iterators over the lists that the netlist database keeps. The owner makes
// and releases them in pairs (create_*_iter / delete_*_iter); l_next gives
// the next element, or null at the end.
//
// Both walk a std::vector of object pointers by position, so elements
// appended during the walk are visited and the vector may grow meanwhile.
// UT_BLISTS_ITER also skips null entries: lists whose removals leave holes
// until the owner compacts them. Both also walk lists of 32-bit ids, which
// the owner resolves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

template <class T>
class UT_BLIST_ITER {
  public:
    /// Turns an id into its object.
    using Resolve = T* (*)(const void* owner, uint32_t id);

    explicit UT_BLIST_ITER(const std::vector<T*>& list) : list_(&list) {}
    /// Walks a list composed for this walk, which the iterator keeps.
    explicit UT_BLIST_ITER(std::vector<T*>&& items) : owned_(std::move(items)), list_(&owned_) {}
    /// Walks a list of ids, which `resolve` turns into objects of `owner`.
    UT_BLIST_ITER(const std::vector<uint32_t>& ids, Resolve resolve, const void* owner)
        : ids_(&ids), resolve_(resolve), owner_(owner) {}
    UT_BLIST_ITER(const UT_BLIST_ITER&) = delete;
    UT_BLIST_ITER& operator=(const UT_BLIST_ITER&) = delete;

    T* l_next() {
        if (ids_ != nullptr)
            return pos_ < ids_->size() ? resolve_(owner_, (*ids_)[pos_++]) : nullptr;
        return pos_ < list_->size() ? (*list_)[pos_++] : nullptr;
    }

  private:
    std::vector<T*> owned_;
    const std::vector<T*>* list_ = nullptr;
    const std::vector<uint32_t>* ids_ = nullptr;
    Resolve resolve_ = nullptr;
    const void* owner_ = nullptr;
    std::size_t pos_ = 0;
};

template <class T>
class UT_BLISTS_ITER {
  public:
    /// Turns an id into its object, or null for a hole.
    using Resolve = T* (*)(const void* owner, uint32_t id);

    explicit UT_BLISTS_ITER(const std::vector<T*>& list) : list_(&list) {}
    /// Walks a list of ids, which `resolve` turns into objects of `owner`:
    /// lists of 32-bit ids take half the room of pointers.
    UT_BLISTS_ITER(const std::vector<uint32_t>& ids, Resolve resolve, const void* owner)
        : ids_(&ids), resolve_(resolve), owner_(owner) {}
    T* l_next() {
        if (ids_ != nullptr) return next_id();
        while (pos_ < list_->size()) {
            T* item = (*list_)[pos_++];
            if (item != nullptr) return item;
        }
        return nullptr;
    }

  private:
    T* next_id() {
        while (pos_ < ids_->size()) {
            T* item = resolve_(owner_, (*ids_)[pos_++]);
            if (item != nullptr) return item;
        }
        return nullptr;
    }

    const std::vector<T*>* list_ = nullptr;
    const std::vector<uint32_t>* ids_ = nullptr;
    Resolve resolve_ = nullptr;
    const void* owner_ = nullptr;
    std::size_t pos_ = 0;
};
