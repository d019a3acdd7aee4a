// The items of an iterator the database hands out with `new`, which it
// deletes: what the tests compare lists of database objects with.
#pragma once

#include <type_traits>
#include <utility>
#include <vector>

template <class Iter, class T = std::remove_pointer_t<decltype(std::declval<Iter>().l_next())>>
std::vector<T*> drain(Iter* iter) {
    std::vector<T*> out;
    while (T* item = iter->l_next())
        out.push_back(item);
    delete iter;
    return out;
}
