/*
 * Checks Port::Stream and the Port::File helpers against the real file system. Streams are opened
 * through File::open, write or read through their buffer, and report a deferred write error at
 * close. A copy either replaces the destination whole or leaves it alone. tmpnam creates a unique
 * private file under TMPDIR. Each test works in its own ScratchDir; the TMPDIR tests get it from a
 * fixture whose ScopedEnv is built after the directory, so the variable names a path that already
 * exists.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <set>
#include <string>

#include "file_size_limit.h"
#include "msg_capture.h"
#include "port_file.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

// Returns only the permission bits (rwx plus setuid, setgid and sticky), so comparisons with 0640
// or 0600 ignore the file-type bits; a failed stat is recorded as a test failure naming the path.
mode_t mode_of(const std::string& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The 10000-byte write is more than twice the 4096-byte buffer, so it has to cross the buffer
// boundary. writeline appends CR LF even to an empty line, and a zero-length write succeeds
// without adding bytes.
TEST(Stream, WritesExactlyTheBytesGivenAndCrLfLineEnds) {
    ScratchDir dir;
    Port::Stream out(Port::ACCESS_WRITE, 4096);
    ASSERT_EQ(Port::File::open(dir.file("a.txt").c_str(), &out, true), &out);
    const std::string large(10000, 'L');  // larger than the buffer
    EXPECT_TRUE(out.write("ab", 2));
    EXPECT_TRUE(out.writeline("line"));
    EXPECT_TRUE(out.write(large.data(), large.size()));
    EXPECT_TRUE(out.write("", 0));
    EXPECT_TRUE(out.writeline(""));
    EXPECT_TRUE(Port::File::close(&out));
    EXPECT_EQ(ScratchDir::read_file(dir.file("a.txt")), "abline\r\n" + large + "\r\n");

    // Reading through a 512-byte buffer must still return the whole count in one call: 8 + 10000 +
    // 2 = 10010 bytes. A further read at end of file returns 0.
    Port::Stream in(Port::ACCESS_READ, 512);
    ASSERT_EQ(Port::File::open(dir.file("a.txt").c_str(), &in, true), &in);
    std::string back(20000, '\0');
    back.resize(in.read(back.data(), back.size()));
    EXPECT_EQ(back, "abline\r\n" + large + "\r\n");
    EXPECT_EQ(in.read(back.data(), 1), 0u);
    EXPECT_TRUE(Port::File::close(&in));
}

// Writes to /dev/full fail with ENOSPC. The first 8 bytes only fill the buffer, so that write
// reports success. The 8192-byte write forces a flush, whose failure close returns and error()
// keeps. Writes after the close are refused.
TEST(Stream, FailedWriteToAFullDeviceIsReportedAtClose) {
    Port::Stream out(Port::ACCESS_WRITE, 4096);
    ASSERT_EQ(Port::File::open("/dev/full", &out, true), &out);
    EXPECT_TRUE(out.write("buffered", 8));  // still in the buffer
    const std::string more(8192, 'x');
    out.write(more.data(), more.size());
    EXPECT_FALSE(Port::File::close(&out));
    EXPECT_EQ(out.error(), ENOSPC);
    EXPECT_FALSE(out.write("x", 1));
}

// Nothing reaches the device before close here, so the only failure is the flush done by close
// itself.
TEST(Stream, SmallWriteThatFailsOnlyAtTheFinalFlushIsStillReported) {
    Port::Stream out(Port::ACCESS_WRITE, 4096);
    ASSERT_EQ(Port::File::open("/dev/full", &out, true), &out);
    EXPECT_TRUE(out.writeline("one short line"));
    EXPECT_FALSE(Port::File::close(&out));
}

// With true as the third argument the failure stays silent; with false it issues one
// PORT_MSG_ERROR naming the path and the system's reason.
TEST(File, OpenFailureIsReportedUnlessQuiet) {
    MsgCapture capture;
    Port::Stream in(Port::ACCESS_READ, 4096);
    EXPECT_EQ(Port::File::open("/nonexistent/x.vrx", &in, true), nullptr);
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(Port::File::open("/nonexistent/x.vrx", &in, false), nullptr);
    ASSERT_EQ(capture.messages().size(), 1u);
    EXPECT_EQ(capture.messages()[0].level, PORT_MSG_ERROR);
    EXPECT_EQ(capture.messages()[0].text,
              "cannot open file '/nonexistent/x.vrx': No such file or directory\n");
}

// The destination keeps its 0640 mode, and the exact listing shows that no temporary file is left
// behind.
TEST(File, CopyReplacesTheDestinationAndKeepsItsPermissions) {
    ScratchDir dir;
    const std::string from = dir.file("from"), to = dir.file("to");
    ScratchDir::write_file(from, "new contents");
    ScratchDir::write_file(to, "old");
    ASSERT_EQ(::chmod(to.c_str(), 0640), 0);
    EXPECT_TRUE(Port::File::copy(from.c_str(), to.c_str()));
    EXPECT_EQ(ScratchDir::read_file(to), "new contents");
    EXPECT_EQ(mode_of(to), 0640u);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"from", "to"}));
}

// umask can only be read by setting it, so it is set to 0 and put back at once. A new destination
// must get 0666 minus that mask, e.g. 0644 under 022.
TEST(File, CopyGivesANewFileTheUsualPermissions) {
    ScratchDir dir;
    ScratchDir::write_file(dir.file("from"), "x");
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_TRUE(Port::File::copy(dir.file("from").c_str(), dir.file("to").c_str()));
    // Not the temporary file's private 0600, but what a new file gets.
    EXPECT_EQ(mode_of(dir.file("to")), 0666u & ~static_cast<unsigned>(mask));
}

// The link stays a symbolic link after the copy, so the new bytes went to its target.
TEST(File, CopyThroughASymbolicLinkReplacesTheTarget) {
    ScratchDir dir;
    ScratchDir::write_file(dir.file("from"), "fresh");
    ScratchDir::write_file(dir.file("target"), "stale");
    ASSERT_EQ(::symlink("target", dir.file("link").c_str()), 0);
    EXPECT_TRUE(Port::File::copy(dir.file("from").c_str(), dir.file("link").c_str()));
    EXPECT_EQ(ScratchDir::read_file(dir.file("target")), "fresh");
    struct stat st;
    ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// Each copy fails at a different stage: a missing source, a directory as source, a write stopped
// by a 4096-byte size limit, and a destination under a missing directory. The old contents and the
// exact listing then show that nothing changed and nothing was left.
TEST(File, FailedCopyLeavesTheDestinationUntouchedAndNoTemporaryFile) {
    ScratchDir dir;
    const std::string to = dir.file("to");
    ScratchDir::write_file(to, "precious");
    ::mkdir(dir.file("a_directory").c_str(), 0755);
    ScratchDir::write_file(dir.file("big"), std::string(200000, 'b'));

    EXPECT_FALSE(Port::File::copy(dir.file("missing").c_str(), to.c_str()));
    // Reading a directory fails after the temporary file exists.
    EXPECT_FALSE(Port::File::copy(dir.file("a_directory").c_str(), to.c_str()));
    {
        // Scoped so the limit covers only this one copy.
        FileSizeLimit limit(4096);  // the disk "fills up" mid-copy
        EXPECT_FALSE(Port::File::copy(dir.file("big").c_str(), to.c_str()));
    }
    EXPECT_FALSE(Port::File::copy(dir.file("big").c_str(), dir.file("no/such/dir").c_str()));
    EXPECT_EQ(ScratchDir::read_file(to), "precious");
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a_directory", "big", "to"}));
}

// remove returns false for a file already gone and for a null path.
TEST(File, RemoveDeletesAndReportsFailure) {
    ScratchDir dir;
    ScratchDir::write_file(dir.file("x"), "");
    EXPECT_TRUE(Port::File::remove(dir.file("x").c_str()));
    EXPECT_FALSE(ScratchDir::exists(dir.file("x")));
    EXPECT_FALSE(Port::File::remove(dir.file("x").c_str()));
    EXPECT_FALSE(Port::File::remove(nullptr));
}

// Member order matters: tmpdir_ reads dir_.path() while it is constructed.
class TmpnamTest : public testing::Test {
  protected:
    ScratchDir dir_;
    ScopedEnv tmpdir_{"TMPDIR", dir_.path().c_str()};
};

// A thousand calls must give distinct names, each under TMPDIR, and leave one file per name, so
// tmpnam creates the file and does not just name it. Mode 0600 keeps each file private to its
// owner.
TEST_F(TmpnamTest, NeverGivesTheSameNameTwiceAndCreatesEachFilePrivately) {
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        const char* name = Port::File::tmpnam();
        ASSERT_NE(name, nullptr);
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(std::string(name).rfind(dir_.path() + "/", 0), 0u) << name;
    }
    EXPECT_EQ(dir_.entries().size(), 1000u);
    EXPECT_EQ(mode_of(*names.begin()), 0600u);
}

// A 4-byte buffer cannot hold any path, so that call returns nullptr. The count of 2 shows it
// created no file.
TEST_F(TmpnamTest, NameDoesNotChangeUnderTheCallerAndABufferTooSmallLeavesNoFile) {
    std::string first = Port::File::tmpnam();
    char buffer[4096];
    ASSERT_EQ(Port::File::tmpnam(buffer, sizeof buffer), buffer);
    EXPECT_NE(first, buffer);
    char tiny[4];
    EXPECT_EQ(Port::File::tmpnam(tiny, sizeof tiny), nullptr);
    EXPECT_EQ(dir_.entries().size(), 2u);
}

// With TMPDIR naming a missing directory, names fall under /tmp. The file is removed so /tmp keeps
// nothing from the test.
TEST_F(TmpnamTest, UnusableTmpdirFallsBackToTmp) {
    tmpdir_.set("/nonexistent/dir");
    const char* name = Port::File::tmpnam();
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(name).rfind("/tmp/", 0), 0u);
    EXPECT_TRUE(Port::File::remove(name));
}

}  // namespace
