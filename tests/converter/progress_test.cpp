// The converter's progress hook over the four conversions, on a netlist large
// enough for many chunks of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "chain_netlist.h"
#include "msg_capture.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "vrx.h"

namespace {

using vrx_test::chain_netlist;

struct Report {
    std::string what;
    uint64_t done;
    uint64_t total;
};

void record(void* reports, const char* what, uint64_t done, uint64_t total) {
    static_cast<std::vector<Report>*>(reports)->push_back({what, done, total});
}

/// One step's reports, taken: all on `verb` and `path`, at least
/// `min_count`, `done` never decreasing, the last complete at the file's size.
void expect_step(std::vector<Report>& reports, const char* verb, const std::string& path,
                 std::size_t min_count) {
    SCOPED_TRACE(path);
    const uint64_t size = ScratchDir::read_file(path).size();
    ASSERT_GE(reports.size(), min_count);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].what, verb + (" " + path)) << i;
        EXPECT_GE(reports[i].done, i > 0 ? reports[i - 1].done : 0) << i;
        EXPECT_LE(reports[i].done, reports[i].total != 0 ? reports[i].total : size) << i;
    }
    EXPECT_EQ(reports.back().done, size);
    EXPECT_EQ(reports.back().total, size);
    reports.clear();
}

// A host's hook that fails the way the library itself might: its exception
// is the host's all the same.
void refuse(void*, const char*, uint64_t, uint64_t) {
    throw std::bad_alloc();
}

// Every conversion reports up to the file's size; the hooks end with the
// conversion that installed them or when removed. A hook's exception reaches
// the caller after the conversion let go of its files: no temporary file, no
// destination, and the converter works on.
TEST(ProgressTest, ConversionsReportBytesAndLetHookExceptionsThroughAfterCleanUp) {
    MsgCapture capture;  // keeps status lines out of the test's output
    ScratchDir in, out, tmp;
    const ScopedEnv tmpdir("TMPDIR", tmp.path().c_str());
    const std::string text = in.file("chain.vrx"), db = in.file("chain.hxb");
    const std::string back = in.file("back.vrx");
    ScratchDir::write_file(text, chain_netlist(150'000));
    std::vector<Report> reports;
    {
        VRX vrx;
        vrx.set_progress(record, &reports);
        ASSERT_EQ(vrx.vrx_read(text.c_str(), 1, 0, 0), VX_OK);
        expect_step(reports, "reading", text, 10);
        ASSERT_EQ(vrx.hxb_write(db.c_str()), VX_OK);
        expect_step(reports, "writing", db, 3);
    }
    VRX vrx;
    vrx.set_progress(record, &reports);
    ASSERT_EQ(vrx.hxb_read(db.c_str()), VX_OK);
    expect_step(reports, "reading", db, 4);
    ASSERT_EQ(vrx.vrx_write(back.c_str(), nullptr, 0), VX_OK);
    expect_step(reports, "writing", back, 10);

    const std::string db_out = out.file("chain.hxb"), back_out = out.file("back.vrx");
    vrx.set_progress(refuse, nullptr);
    EXPECT_THROW(vrx.hxb_write(db_out.c_str()), std::bad_alloc);
    EXPECT_THROW(vrx.vrx_write(back_out.c_str(), nullptr, 0), std::bad_alloc);
    EXPECT_TRUE(out.entries().empty());
    EXPECT_TRUE(tmp.entries().empty());
    EXPECT_THROW(vrx.hxb_read(db.c_str()), std::bad_alloc);
    EXPECT_THROW(vrx.vrx_read(text.c_str(), 1, 0, 0), std::bad_alloc);
    EXPECT_TRUE(capture.exits().empty());  // not taken for running out of memory

    vrx.set_progress(nullptr, nullptr);
    EXPECT_EQ(vrx.vrx_read(text.c_str(), 1, 0, 0), VX_OK);
    EXPECT_EQ(vrx.hxb_read(db.c_str()), VX_OK);
    EXPECT_EQ(vrx.vrx_write(back_out.c_str(), nullptr, 0), VX_OK);
    EXPECT_EQ(out.entries(), (std::vector<std::string>{"back.vrx"}));
}

}  // namespace
