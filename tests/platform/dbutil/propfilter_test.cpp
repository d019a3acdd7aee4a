/*
 * Tests Hxb_PropFilter, which reads a file of leave-out and rename rules and then maps each
 * property through them. The fixture writes the rules into a scratch file and builds the filter
 * over it in a chosen direction. It passes the constructor a pointer to status_, so each test can
 * check both the status the read produced and the filter's own status(). mapped_name sends one
 * integer property through map_prop and reduces the result to the name it comes out under, or "-".
 * The tests cover rule order, prefix rules, the reverse direction, empty and unreadable files and
 * each kind of malformed line.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hx_property.h"
#include "hxb_propfilter.h"
#include "msg_capture.h"
#include "scratch_dir.h"

namespace {

using Texts = std::vector<std::string>;

class PropFilterTest : public testing::Test {
  protected:
    std::unique_ptr<Hxb_PropFilter> make(
        const std::string& rules, Hxb_PropFilter::Direction dir = Hxb_PropFilter::FROM_DATABASE) {
        const std::string path = dir_.file("filter.txt");
        ScratchDir::write_file(path, rules);
        return std::make_unique<Hxb_PropFilter>(path.c_str(), &status_, nullptr, dir);
    }

    // The name `name` passes under, or "-" when it is left out.
    static std::string mapped_name(Hxb_PropFilter& filter, const char* name) {
        // The value 5 is a marker: finding it on the output shows that a rename carries the value
        // across and not just the name.
        const auto prop = HX_PROPERTY::make_int(name, 5);
        const HX_PROPERTY* out = nullptr;
        const bool kept = filter.map_prop(prop.get(), out);
        // The returned flag must agree with whether an output was produced; a true return with a
        // null output, or the reverse, fails here.
        EXPECT_EQ(kept, out != nullptr);
        if (out == nullptr) return "-";
        EXPECT_EQ(out->get_int(), 5);
        return out->get_name();
    }

    ScratchDir dir_;
    // Starts at NOT_READ, so a test can tell that the constructor wrote it.
    Hxb_PropFiltStatus status_ = HXB_PROPFILT_NOT_READ;
};

// Covers a comment line with a CRLF ending, a blank line, leading blanks and a tab, a trailing
// comment, blanks around '=', trailing blanks and a last line with no newline. LOC appears twice,
// first as a rename and then as a leave-out, and the two directions resolve this differently.
constexpr const char* kRules =
    "# leave out and rename\r\n"
    "\n"
    "   DEBUG_KEEP = KEPT   # before the prefix rule, so it wins\n"
    "DEBUG_*\n"
    "LOC=PLACE\n"
    "\tOLD_*=NEW_*\n"
    "LOC  \n"
    "TIMESTAMP";

TEST_F(PropFilterTest, RulesLeaveOutRenameAndPassTheRest) {
    MsgCapture capture;
    auto filter = make(kRules);
    EXPECT_EQ(status_, HXB_PROPFILT_READ);
    EXPECT_EQ(filter->status(), HXB_PROPFILT_READ);
    // Six rules: comment and blank lines are not counted, and the second LOC line counts as a rule
    // of its own.
    EXPECT_EQ(filter->rule_count(), 6u);
    EXPECT_TRUE(capture.messages().empty());

    // The first matching rule decides, so DEBUG_KEEP is renamed before DEBUG_* can drop it.
    // Matching is case-sensitive (loc passes) and exact for plain names (LOCX passes). A prefix
    // rule needs its whole prefix, underscore included: DEBUG_ is dropped but DEBUG passes, and
    // OLD_ with an empty rest still becomes NEW_.
    EXPECT_EQ(mapped_name(*filter, "DEBUG_KEEP"), "KEPT");
    EXPECT_EQ(mapped_name(*filter, "DEBUG_X"), "-");
    EXPECT_EQ(mapped_name(*filter, "DEBUG_"), "-");
    EXPECT_EQ(mapped_name(*filter, "DEBUG"), "DEBUG");
    EXPECT_EQ(mapped_name(*filter, "LOC"), "PLACE");
    EXPECT_EQ(mapped_name(*filter, "loc"), "loc");
    EXPECT_EQ(mapped_name(*filter, "LOCX"), "LOCX");
    EXPECT_EQ(mapped_name(*filter, "OLD_A"), "NEW_A");
    EXPECT_EQ(mapped_name(*filter, "OLD_"), "NEW_");
    EXPECT_EQ(mapped_name(*filter, "TIMESTAMP"), "-");

    // Unmatched: the property itself. Renamed: a copy of the whole value.
    const auto init = HX_PROPERTY::make_text("INIT", HX_PROP_STRING, "x");
    const HX_PROPERTY* out = nullptr;
    EXPECT_TRUE(filter->map_prop(init.get(), out));
    // An unmatched property comes back as the very object passed in, not a copy.
    EXPECT_EQ(out, init.get());
    // A renamed property is a new object: the whole timing record is copied, and the input keeps
    // its old name.
    const auto delay = HX_PROPERTY::make_timing("OLD_DELAY", {1, 2, HX_UNIT_NS});
    EXPECT_TRUE(filter->map_prop(delay.get(), out));
    EXPECT_STREQ(out->get_name(), "NEW_DELAY");
    HX_PROP_TIMING_DATA record;
    EXPECT_TRUE(out->get_timing(record));
    EXPECT_EQ(record, (HX_PROP_TIMING_DATA{1, 2, HX_UNIT_NS}));
    EXPECT_STREQ(delay->get_name(), "OLD_DELAY");

    // A null input is refused, and out, which still pointed at the renamed copy, is cleared.
    EXPECT_FALSE(filter->map_prop(nullptr, out));
    EXPECT_EQ(out, nullptr);
}

// INTO_DATABASE reads each rename from right to left: KEPT becomes DEBUG_KEEP and NEW_* becomes
// OLD_*, while OLD_A no longer matches any rename. Leave-out rules still apply by name, so DEBUG_X
// is dropped, and LOC is dropped even though the first LOC rule is a rename.
TEST_F(PropFilterTest, IntoTheDatabaseRenamesTheOtherWayRound) {
    auto filter = make(kRules, Hxb_PropFilter::INTO_DATABASE);
    EXPECT_EQ(status_, HXB_PROPFILT_READ);
    EXPECT_EQ(mapped_name(*filter, "KEPT"), "DEBUG_KEEP");
    EXPECT_EQ(mapped_name(*filter, "PLACE"), "LOC");
    EXPECT_EQ(mapped_name(*filter, "NEW_A"), "OLD_A");
    EXPECT_EQ(mapped_name(*filter, "OLD_A"), "OLD_A");
    EXPECT_EQ(mapped_name(*filter, "DEBUG_X"), "-");
    EXPECT_EQ(mapped_name(*filter, "LOC"), "-");  // the later leave-out rule
}

TEST_F(PropFilterTest, FilesWithoutRulesAndARuleForEverything) {
    // A file of only comments and blank lines is still a successful read, with no rules. A lone
    // '*' leaves out every name.
    auto filter = make("\n# nothing\n   # at all");
    EXPECT_EQ(status_, HXB_PROPFILT_READ);
    EXPECT_EQ(filter->rule_count(), 0u);
    EXPECT_EQ(mapped_name(*make("*"), "ANY"), "-");
}

TEST_F(PropFilterTest, AFileThatCannotBeReadGivesStatusOne) {
    MsgCapture capture;
    Hxb_PropFiltStatus status = HXB_PROPFILT_READ;
    // A missing file, a directory and a null path all give CANNOT_OPEN. The status pointer may be
    // null, and a filter that failed to open passes every name unchanged.
    Hxb_PropFilter missing(dir_.file("missing").c_str(), &status, nullptr,
                           Hxb_PropFilter::FROM_DATABASE);
    EXPECT_EQ(status, HXB_PROPFILT_CANNOT_OPEN);
    Hxb_PropFilter directory(dir_.path().c_str(), &status, nullptr, Hxb_PropFilter::FROM_DATABASE);
    EXPECT_EQ(status, HXB_PROPFILT_CANNOT_OPEN);
    Hxb_PropFilter unnamed(nullptr, nullptr, nullptr, Hxb_PropFilter::FROM_DATABASE);
    EXPECT_EQ(unnamed.status(), HXB_PROPFILT_CANNOT_OPEN);
    EXPECT_EQ(mapped_name(unnamed, "ANY"), "ANY");
    // The caller reports the failure; the filter adds nothing.
    EXPECT_TRUE(capture.messages().empty());
}

TEST_F(PropFilterTest, AMalformedLineGivesStatusTwoAndAMessageNamingIt) {
    // Each row pairs a bad line with the reason expected in the message. The NUL case shows that
    // the quoted line stops at the NUL byte.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"=NEW", "a name is missing: '=NEW'"},
        {"OLD = # gone", "a name is missing: 'OLD = # gone'"},
        {"A B", "a name holds a blank: 'A B'"},
        {"A=B=C", "more than one '=': 'A=B=C'"},
        {"A*B", "'*' may only end a name: 'A*B'"},
        {"A*=B", "a prefix can only be renamed to a prefix: 'A*=B'"},
        {std::string("A\0B", 3), "the line holds a NUL byte: 'A'"},
    };
    for (const auto& [line, reason] : cases) {
        MsgCapture capture;
        auto filter = make("KEEP\n# fine\n" + line + "\nDROP\n");
        EXPECT_EQ(status_, HXB_PROPFILT_MALFORMED) << line;
        // make always writes to this one path, so the expected message is built from the same file
        // name.
        const std::string path = dir_.file("filter.txt");
        EXPECT_EQ(capture.texts(PORT_MSG_ERROR),
                  Texts{"property filter file '" + path + "', line 3: " + reason});
        // A filter that was not read in full leaves everything alone.
        EXPECT_EQ(filter->rule_count(), 0u);
        EXPECT_EQ(mapped_name(*filter, "KEEP"), "KEEP");
    }
}

}  // namespace
