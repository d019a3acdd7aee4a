#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "ut_blist_iter.h"
#include "ut_btr_tree.h"
#include "ut_darray.h"
#include "ut_nch_cache.h"
#include "ut_open_table.h"
#include "ut_page_supply.h"
#include "ut_pages.h"
#include "ut_str.h"

namespace {

// Slots carry the hash their row gives the key: spread, or folded onto a few
// homes. Sizes are odd (homes take any size) or powers of two.
struct Entry {
    uint32_t key;  // 0: free
    uint32_t hash;
};
template <bool kPowersOfTwo>
struct Traits {
    using Slot = Entry;
    static constexpr bool kPowerOfTwo = kPowersOfTwo;
    static bool is_free(const Entry& e) { return e.key == 0; }
    static uint64_t hash(const Entry& e) { return e.hash; }
    static bool fits(std::size_t used, std::size_t size) { return used * 3 <= size * 2; }
    static std::size_t grown(std::size_t size) {
        return kPowerOfTwo ? (size ? size * 2 : 4) : size * 2 + 3;
    }
};

// Keys `stride` apart; `homes` 0 spreads them, else they collide on that many
// homes, the last of them near the end, so that runs merge and wrap around.
template <bool kPowersOfTwo>
void agree_with_a_map(uint32_t stride, uint32_t homes) {
    auto hash_of = [&](uint32_t key) -> uint32_t {
        return homes ? key % homes * (UINT32_MAX / homes) : key * 0x9E3779B97F4A7C15ull >> 32;
    };
    std::mt19937 rng(5);
    UT_OPEN_TABLE<Traits<kPowersOfTwo>> table;
    std::unordered_map<uint32_t, uint32_t> model;  // key -> hash
    for (int step = 0; step < 30000; ++step) {
        const uint32_t key = rng() % 3000 * stride + 1, op = rng() % 3;
        if (op == 0) table.reserve(1);
        auto is_key = [key](const Entry& e, std::size_t) { return e.key == key; };
        const std::size_t at = table.size() == 0 ? 0 : table.probe(hash_of(key), is_key);
        const bool held = table.size() != 0 && !table.is_free(at);
        ASSERT_EQ(held, model.contains(key)) << "step " << step;
        if (op == 0 && !held) {
            table.fill(at, Entry{key, model[key] = hash_of(key)});
        } else if (op == 1 && held) {
            table.erase_at(at);
            model.erase(key);
        }
    }
    EXPECT_THROW(table.rehash(std::size_t{1} << 60), std::bad_alloc);  // and the table stays
    const auto copy = table;
    table.clear();
    ASSERT_EQ(copy.used(), model.size());
    for (const auto& [key, hash] : model)
        ASSERT_NE(copy.find(hash, [k = key](const Entry& e) { return e.key == k; }), nullptr);
}

TEST(OpenTable, AgreesWithAnUnorderedMapForDenseSparseAndCollidingKeys) {
    for (const auto& [name, stride, homes] :
         {std::tuple{"dense", 1u, 0u}, std::tuple{"sparse", 1000003u, 0u},
          std::tuple{"colliding", 1u, 5u}}) {
        SCOPED_TRACE(name);
        agree_with_a_map<false>(stride, homes);
        agree_with_a_map<true>(stride, homes);
    }
}

// A short key's word from one load is the word of the key byte by byte,
// whatever follows its terminator.
TEST(BtrTree, InlineKeyWordsIgnoreTheBytesBehindTheKey) {
    for (std::size_t length = 0; length <= UT_INLINE_KEY_BYTES; ++length) {
        char text[16];
        std::memset(text, '\xA5', sizeof text);
        std::memcpy(text, "abcdefg", length);
        text[length] = '\0';
        EXPECT_EQ(ut_inline_key_word(text, length), ut_key_word(text)) << length;
    }
}

// Slots filled once, refusal of a taken key, removal, room made ahead,
// release on flush.
TEST(BtrTree, SlotsFillOnceAndFlushReleasesOnlyWhenAsked) {
    struct Owning : UT_BTR_TREE<std::string> {
        Owning()
            : UT_BTR_TREE([](const std::string* s, const char* key) {
                  return UT_STR::Compare(s->c_str(), key);
              }) {}
        std::vector<std::string> released;
        void del_func(std::string* entry) override { released.push_back(*entry); }
    } tree;
    std::string a{"a"}, other_a{"a"};
    EXPECT_EQ(tree.add("a"), nullptr);
    EXPECT_EQ(tree.s_find("a"), nullptr);  // a slot left unfilled counts as absent
    EXPECT_TRUE(tree.s_add("a", &a));
    EXPECT_FALSE(tree.s_add("a", &other_a));
    tree.flush(false);
    EXPECT_TRUE(tree.s_add("a", &a));
    EXPECT_EQ(tree.s_remove("a"), &a);
    EXPECT_EQ(tree.s_remove("a"), nullptr);
    tree.s_add("a", &a);
    tree.add("left-empty");
    EXPECT_EQ(tree.count(), 1u);
    tree.reserve(100000);  // room made ahead keeps what is held
    EXPECT_EQ(tree.s_find("a"), &a);
    EXPECT_EQ(tree.count(), 1u);
    tree.flush(true);
    EXPECT_EQ(tree.released, std::vector<std::string>{"a"});
}

TEST(DArray, PlainArraysAreCopiesAndNamesKeepTheirOwnText) {
    UT_DARRAY<int> numbers;
    EXPECT_EQ(numbers.a_makearray(), nullptr);
    for (int i = 0; i < 100; ++i)
        numbers.add(i * i);
    int* plain = numbers.a_makearray();
    numbers[99] = -1;
    EXPECT_EQ(plain[99], 99 * 99);
    von_free(plain);

    DARRAY_NAME names;
    char buffer[] = "first.vrx";
    names.add(buffer);
    names.add(nullptr);
    buffer[0] = 'X';
    DARRAY_NAME copy = names;
    names.clear();
    const char** text = copy.a_makearray();
    EXPECT_STREQ(text[0], "first.vrx");
    EXPECT_EQ(text[1], nullptr);
    von_free(text);
}

TEST(ListIterators, WalkInOrderSeeAppendsAndSkipHoles) {
    int a = 1, b = 2, c = 3;
    std::vector<int*> list{&a, nullptr, &b};
    UT_BLIST_ITER<int> all(list);
    for (int* expected : {&a, static_cast<int*>(nullptr), &b})  // the hole itself too
        EXPECT_EQ(all.l_next(), expected);
    list.push_back(&c);  // may reallocate
    for (int* expected : {&c, static_cast<int*>(nullptr)})
        EXPECT_EQ(all.l_next(), expected);
    UT_BLISTS_ITER<int> filled(list);
    for (int* expected : {&a, &b, &c, static_cast<int*>(nullptr)})
        EXPECT_EQ(filled.l_next(), expected);
}

TEST(NameCache, ExactOrCaseFoldedMatching) {
    UT_NCH_CACHE exact(0);
    for (const char* kw : {"DESIGN", "BLOCK", "PIN"})
        EXPECT_TRUE(exact.add(kw, 1));
    EXPECT_FALSE(exact.add("PIN", 2));
    ASSERT_NE(exact.find("PIN"), nullptr);
    EXPECT_EQ(*exact.find("PIN"), 1);
    for (const char* absent : {"Pin", "PINS", static_cast<const char*>(nullptr)})
        EXPECT_EQ(exact.find(absent), nullptr);
    UT_NCH_CACHE folded(1);
    folded.add("Design", 7);
    ASSERT_NE(folded.find("design"), nullptr);
    EXPECT_EQ(*folded.find("design"), 7);
}

// Chunks come faulted in, zeroed, distinct and at huge-page boundaries; no
// more than `ahead` wait untaken; once stopped, those ready are still taken
// and no more come; the chunks never taken go back when the supply ends.
TEST(PageSupply, ChunksComeReadyAFewAheadUntilStopped) {
    constexpr std::size_t kChunk = 2 * UT_PAGES::kHugePage;
    UT_PAGE_SUPPLY supply(kChunk, 2);
    std::vector<void*> taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (taken.size() < 5) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "no chunk came";
        if (void* chunk = supply.take()) {
            taken.push_back(chunk);
        } else {
            std::this_thread::yield();
        }
    }
    for (void* chunk : taken) {
        EXPECT_EQ(reinterpret_cast<uintptr_t>(chunk) % UT_PAGES::kHugePage, 0u);
        const auto* bytes = static_cast<const unsigned char*>(chunk);
        EXPECT_EQ(bytes[0] | bytes[kChunk / 2] | bytes[kChunk - 1], 0);
        std::memset(chunk, 0xA5, kChunk);  // the taker's own
    }
    EXPECT_EQ(std::set<void*>(taken.begin(), taken.end()).size(), taken.size());
    supply.stop();
    std::size_t after_stop = 0;
    while (void* chunk = supply.take()) {
        UT_PAGES::unmap(chunk, kChunk);
        ++after_stop;
    }
    EXPECT_LE(after_stop, 2u);
    EXPECT_EQ(supply.take(), nullptr);
    for (void* chunk : taken)
        UT_PAGES::unmap(chunk, kChunk);
    UT_PAGE_SUPPLY untouched(kChunk, 3);  // ends with its chunks untaken
}

}  // namespace
