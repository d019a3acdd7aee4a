// The builder's signal cache: signals found or made by name, with keys
// previewed ahead of their lookups fetching what the lookups will touch.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hx_design.h"
#include "hx_library.h"
#include "ut_btr_tree.h"
#include "vx_builder.h"

namespace {

// Every pin is previewed some way ahead of its lookup, as the reader does,
// with names present, not yet made, short and long, and more previews than
// lookups; a cache that fetches from its first signal must find and make
// the same signals as one that never fetches, and connect them alike.
TEST(SignalCacheTest, PreviewsAheadChangeNothingThatIsFoundOrMade) {
    for (const std::size_t fetch_from : {std::size_t{0}, VX_SIGNALCACHE::kFetchFrom}) {
        HX_LIBRARY library("lib", 0);
        HX_DESIGN* design = library.create_design("top");
        HX_LOGBLOCK* top = design->create_logblock(nullptr, 0, "top");
        VX_SIGNALCACHE cache(fetch_from);
        cache.design = design;
        std::vector<std::string> names;
        for (int i = 0; i < 600; ++i)
            names.push_back((i % 3 == 0 ? "a_rather_long_signal_name_" : "n") +
                            std::to_string(i % 250));
        constexpr std::size_t kAhead = 21;
        for (std::size_t i = 0; i < kAhead; ++i)
            cache.preview(ut_key_word(names[i].c_str()));
        std::map<std::string, HX_SIGNAL*> by_name;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (i + kAhead < names.size()) cache.preview(ut_key_word(names[i + kAhead].c_str()));
            cache.preview(ut_key_word("never_made"));
            HX_LOGPRIM* buf = design->create_logprim(top, HX_PRIM_BUF, 0, nullptr);
            HX_SIGNAL* signal = cache.find_or_create(names[i].c_str(), 0);
            ASSERT_NE(signal, nullptr);
            EXPECT_EQ(signal->get_name(), names[i]);
            EXPECT_EQ(by_name.try_emplace(names[i], signal).first->second, signal);
            ASSERT_NE(design->create_conn(signal, buf, 0), nullptr);
            EXPECT_EQ(buf->get_pin(0)->get_outer_signal(), signal);
        }
        EXPECT_EQ(cache.count(), by_name.size());
    }
}

// A cache told to expect many signals takes its room once it holds
// kExpectFrom of them, with those it holds kept; one that gets more than
// it was told, and one that was told far too many, still find every one.
TEST(SignalCacheTest, RoomTakenForExpectedSignalsKeepsEveryOne) {
    constexpr std::size_t kFrom = VX_SIGNALCACHE::kExpectFrom;
    for (const std::size_t expected : {kFrom + kFrom / 2, 40 * kFrom}) {
        HX_LIBRARY library("lib", 0);
        HX_DESIGN* design = library.create_design("top");
        design->create_logblock(nullptr, 0, "top");
        VX_SIGNALCACHE cache;
        cache.design = design;
        cache.expect(expected);
        std::vector<HX_SIGNAL*> made;
        for (std::size_t i = 0; i < 2 * kFrom; ++i)
            made.push_back(cache.find_or_create(("n" + std::to_string(i)).c_str(), 0));
        for (std::size_t i = 0; i < made.size(); ++i)
            ASSERT_EQ(cache.find_or_create(("n" + std::to_string(i)).c_str(), 0), made[i]);
        EXPECT_EQ(cache.count(), 2 * kFrom);
    }
}

}  // namespace
