// Host services: messages, files that are whole or untouched, strings and paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <string>

#include "file_size_limit.h"
#include "msg_capture.h"
#include "port_file.h"
#include "port_map.h"
#include "port_msg.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "ut_path.h"
#include "ut_ptrfile.h"
#include "ut_str.h"
#include "ut_timestamp.h"

namespace {

using Texts = std::vector<std::string>;
// Revision string given to every message; the tests check it comes through unchanged.
constexpr const char* kRev = "$Revision: 1.3 $";

// The same stem rule PORT_MSG relies on: the directory and only the final extension are dropped.
static_assert(Port_SourceStem("../s/basvrx.cpp") == "basvrx");
static_assert(Port_SourceStem("dir.d/x.tar.gz") == "x.tar");

// st is zero-initialized, so a failed stat yields mode 0 instead of stack contents, besides being
// recorded as a failure.
mode_t mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// One capture collects eight messages in order. Six come from one location, one per level. One
// comes from a location whose file keeps its "../s/" prefix, since createObject stores the file as
// given. The last comes from PORT_MSG, which supplies this file's stem and line.
TEST(Messages, EveryLevelCarriesItsLocationTextAndCount) {
    MsgCapture capture;
    Port_MsgDispatcher::reset_counts();
    const Port_MsgManData msg = Port_MsgManData::createObject("Quorra", "basvrx", 42, kRev);
    // Long enough to check that formatting keeps long arguments whole in both the error and the
    // warning.
    const std::string big(10000, 'n');
    msg.issueStatus("reading %s ...\n", "top.vrx");
    msg.issueInfo("info %d", 1);
    msg.issueWarning("warn %s", "w");
    msg.issueError("error %c %s", 'e', big.c_str());
    msg.issueInternal("internal %x", 255u);
    msg.issueFatal(2, "multiple concurrent VX objects\n");
    Port_MsgManData::createObject("Quorra", "../s/vrx", 7, kRev).issueWarning("%s", big.c_str());
    // The macro records its own line, which is the next one.
    const int line = __LINE__ + 1;
    PORT_MSG("Quorra", kRev).issueError("x");

    const auto& got = capture.messages();
    const std::pair<Port_MsgLevel, std::string> expected[] = {
        {PORT_MSG_STATUS, "reading top.vrx ...\n"},
        {PORT_MSG_INFO, "info 1"},
        {PORT_MSG_WARNING, "warn w"},
        {PORT_MSG_ERROR, "error e " + big},
        {PORT_MSG_INTERNAL, "internal ff"},
        {PORT_MSG_FATAL, "multiple concurrent VX objects\n"},
        {PORT_MSG_WARNING, big},
        {PORT_MSG_ERROR, "x"}};
    // ASSERT stops before the loop indexes past a missing message.
    ASSERT_EQ(got.size(), std::size(expected));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(std::pair(got[i].level, got[i].text), expected[i]) << i;
        EXPECT_EQ(got[i].module + got[i].revision, "Quorra" + std::string(kRev));
    }
    EXPECT_EQ(got[0].file + ":" + std::to_string(got[0].line), "basvrx:42");
    EXPECT_EQ(got[6].file + ":" + std::to_string(got[6].line), "../s/vrx:7");
    EXPECT_EQ(got[7].file + ":" + std::to_string(got[7].line), "port_test:" + std::to_string(line));
    // Warnings at positions 2 and 6 make 2. The error, internal, fatal and final error make 4.
    EXPECT_EQ(Port_MsgDispatcher::num_warnings(), 2);
    EXPECT_EQ(Port_MsgDispatcher::num_errors(), 4);  // internal and fatal count as errors
    // The captured handler recorded the fatal message's 2 and returned; a direct exit call reaches
    // the same handler.
    EXPECT_EQ(capture.exits(), std::vector<int>{2});
    Port_MsgDispatcher::exit(5);
    EXPECT_EQ(capture.exits(), (std::vector<int>{2, 5}));
}

// Both streams are captured before any call, so the sink's output can be compared exactly.
TEST(Messages, DefaultSinkAndExitHandler) {
    const Port_MsgLocation where{"Quorra", "basvrx", 1, kRev};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Port_MsgDispatcher::default_sink(PORT_MSG_STATUS, where, "   writing VRX file 'a' ...\n");
    Port_MsgDispatcher::default_sink(PORT_MSG_STATUS, where, "no line end");
    for (const auto level :
         {PORT_MSG_INFO, PORT_MSG_WARNING, PORT_MSG_ERROR, PORT_MSG_INTERNAL, PORT_MSG_FATAL})
        Port_MsgDispatcher::default_sink(level, where, level == PORT_MSG_WARNING ? "w\n" : "t");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "INFO:Quorra - t\nWARNING:Quorra - w\nERROR:Quorra - t\n"
              "INTERNAL_ERROR:Quorra - t\nFATAL_ERROR:Quorra - t\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "   writing VRX file 'a' ...\nno line end");
    // EXPECT_EXIT runs the fatal call in a child process. There the real exit handler ends the
    // process with code 7 after the fatal line reaches stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(PORT_MSG("Quorra", kRev).issueFatal(7, "boom %d", 7), testing::ExitedWithCode(7),
                "FATAL_ERROR:Quorra - boom 7\n");
}

// A 10000-byte write crosses the 4096-byte write buffer, and the file is read back through 512
// bytes. writeline ends lines with CR LF, so the file is "abline\r\n", 10000 Ls and a final
// "\r\n", 10010 bytes.
TEST(Stream, WritesExactlyTheBytesGivenAndReportsAFullDevice) {
    ScratchDir dir;
    Port::Stream out(Port::ACCESS_WRITE, 4096);
    ASSERT_EQ(Port::File::open(dir.file("a.txt").c_str(), &out, true), &out);
    const std::string large(10000, 'L');  // larger than the buffer
    EXPECT_TRUE(out.write("ab", 2) && out.writeline("line") &&
                out.write(large.data(), large.size()));
    EXPECT_TRUE(out.write("", 0) && out.writeline(""));
    EXPECT_TRUE(Port::File::close(&out));
    Port::Stream in(Port::ACCESS_READ, 512);
    ASSERT_EQ(Port::File::open(dir.file("a.txt").c_str(), &in, true), &in);
    std::string back(20000, '\0');
    back.resize(in.read(back.data(), back.size()));
    EXPECT_EQ(back, "abline\r\n" + large + "\r\n");
    EXPECT_EQ(in.read(back.data(), 1), 0u);
    // With more = 0 the short line sits in the buffer until close, so only the final flush fails.
    // With more = 8192 a flush fails during the write. Either way close returns false and error()
    // holds ENOSPC.
    for (const std::size_t more : {0, 8192}) {  // fails at the final flush, or before
        Port::Stream full(Port::ACCESS_WRITE, 4096);
        ASSERT_EQ(Port::File::open("/dev/full", &full, true), &full);
        EXPECT_TRUE(full.writeline("one short line"));
        full.write(std::string(more, 'x').data(), more);
        EXPECT_FALSE(Port::File::close(&full));
        EXPECT_EQ(full.error(), ENOSPC);
    }
    // A quiet open issues nothing; a loud one issues one error naming the path and the system's
    // reason.
    MsgCapture capture;
    EXPECT_EQ(Port::File::open("/nonexistent/x.vrx", &in, true), nullptr);
    EXPECT_TRUE(capture.messages().empty());
    EXPECT_EQ(Port::File::open("/nonexistent/x.vrx", &in, false), nullptr);
    EXPECT_EQ(capture.texts(PORT_MSG_ERROR),
              Texts{"cannot open file '/nonexistent/x.vrx': No such file or directory\n"});
}

// Early writeback changes nothing written, on files and on what it does not apply to,
// with pieces short and past the buffer, over 5 MiB in all.
TEST(Stream, EarlyWritebackKeepsEveryByteAndEveryError) {
    ScratchDir dir;
    // Every third piece is 20000 bytes, past the 4096-byte buffer; the others are 77 bytes. 234
    // large and 466 small pieces give each stream 4,680,000 + 35,882 = 4,715,882 bytes.
    const auto size = [](int i) -> std::size_t { return i % 3 == 0 ? 20000 : 77; };
    std::string pieces;
    for (int i = 0; i < 700; ++i)
        pieces += std::string(size(i), static_cast<char>('a' + i % 26));
    // Three targets: a regular file, /dev/null, which accepts every write, and /dev/full, where
    // every write fails with ENOSPC.
    for (const auto& [path, error] :
         {std::pair{dir.file("w.hxb"), 0}, std::pair{std::string("/dev/null"), 0},
          std::pair{std::string("/dev/full"), ENOSPC}}) {
        Port::Stream out(Port::ACCESS_WRITE, 4096);
        ASSERT_EQ(Port::File::open(path.c_str(), &out, true), &out) << path;
        // Requested right after open, before any byte is written.
        out.write_back_early();
        // at is piece i's offset in pieces, advanced by that piece's size after each write.
        for (std::size_t at = 0, i = 0; i < 700; at += size(i++))
            out.write(pieces.data() + at, size(i));
        // close succeeds exactly when no error is expected, and error() must hold that error.
        EXPECT_EQ(Port::File::close(&out), error == 0) << path;
        EXPECT_EQ(out.error(), error) << path;
    }
    // Only the regular file can be read back, and it must match byte for byte.
    EXPECT_EQ(ScratchDir::read_file(dir.file("w.hxb")), pieces);
}

// A copy replaces its destination whole (through a link, keeping its mode) or not at all.
TEST(File, CopyIsWholeOrNothingAndRemoveSaysWhetherItDid) {
    // "link" is a relative symbolic link to "to", whose mode is 0640. The 200000-byte file is used
    // for the size-limited copy.
    ScratchDir dir;
    const std::string to = dir.file("to");
    ScratchDir::write_file(dir.file("from"), "new contents");
    ScratchDir::write_file(dir.file("big"), std::string(200000, 'b'));
    ScratchDir::write_file(to, "old");
    ASSERT_EQ(::chmod(to.c_str(), 0640), 0);
    ASSERT_EQ(::symlink("to", dir.file("link").c_str()), 0);
    ::mkdir(dir.file("a_directory").c_str(), 0755);
    // Copying through the link changes the target's contents, keeps its 0640 mode, and leaves the
    // link a link.
    EXPECT_TRUE(Port::File::copy(dir.file("from").c_str(), dir.file("link").c_str()));
    EXPECT_EQ(ScratchDir::read_file(to), "new contents");
    EXPECT_EQ(mode_of(to), 0640u);
    // umask is read by setting it to 0 and restoring it. The new file "fresh" must get 0666 minus
    // the mask, like any ordinary new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_TRUE(Port::File::copy(to.c_str(), dir.file("fresh").c_str()));
    EXPECT_EQ(mode_of(dir.file("fresh")), 0666u & ~static_cast<unsigned>(mask));
    // remove reports true once, then false for the missing file and for a null path.
    EXPECT_TRUE(Port::File::remove(dir.file("fresh").c_str()));
    EXPECT_FALSE(Port::File::remove(dir.file("fresh").c_str()));
    EXPECT_FALSE(Port::File::remove(nullptr));

    // Four copies fail at different points: a missing source, a directory as source, a write
    // stopped by the 4096-byte limit, and a destination under a missing directory.
    EXPECT_FALSE(Port::File::copy(dir.file("missing").c_str(), to.c_str()));
    EXPECT_FALSE(Port::File::copy(dir.file("a_directory").c_str(), to.c_str()));
    {
        FileSizeLimit limit(4096);  // the disk "fills up" mid-copy
        EXPECT_FALSE(Port::File::copy(dir.file("big").c_str(), to.c_str()));
    }
    EXPECT_FALSE(Port::File::copy(dir.file("big").c_str(), dir.file("no/such/dir").c_str()));
    // After all four failures "to" still holds the first copy's contents, and the exact listing
    // shows that no temporary file remains.
    EXPECT_EQ(ScratchDir::read_file(to), "new contents");
    EXPECT_EQ(dir.entries(), (Texts{"a_directory", "big", "from", "link", "to"}));
    struct stat st {};
    ASSERT_EQ(::lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// TMPDIR points at the scratch directory only while tmpdir is alive.
TEST(File, TemporaryNamesAreNewPrivateFilesInTmpdir) {
    ScratchDir dir;
    ScopedEnv tmpdir("TMPDIR", dir.path().c_str());
    std::set<std::string> names;
    for (int i = 0; i < 1000; ++i) {
        const std::string name = Port::File::tmpnam();
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_EQ(name.rfind(dir.path() + "/", 0), 0u) << name;
    }
    // The 4-byte buffer cannot hold any path, so tmpnam returns nullptr and creates nothing. The
    // 1000 names plus the one in buffer make 1001 files.
    char buffer[4096];
    ASSERT_EQ(Port::File::tmpnam(buffer, sizeof buffer), buffer);
    char tiny[4];
    EXPECT_EQ(Port::File::tmpnam(tiny, sizeof tiny), nullptr);
    EXPECT_EQ(dir.entries().size(), 1001u);
    // Created files are readable and writable by their owner only.
    EXPECT_EQ(mode_of(*names.begin()), 0600u);
    // A missing TMPDIR directory makes names fall back to /tmp. That file is removed so /tmp keeps
    // nothing from the test.
    tmpdir.set("/nonexistent/dir");
    const std::string fallback = Port::File::tmpnam();
    EXPECT_EQ(fallback.rfind("/tmp/", 0), 0u);
    EXPECT_TRUE(Port::File::remove(fallback.c_str()));
}

// A mapped file shows its bytes from the offset; one cut short while mapped
// reads as zeros past its new end instead of faulting, and says so; a fault
// elsewhere still reaches the handler that was there before.
volatile sig_atomic_t foreign_faults = 0;
// Counts SIGBUS signals that the mapping passes on. It only stores to a volatile sig_atomic_t.
extern "C" void count_foreign_fault(int) {
    foreign_faults = foreign_faults + 1;
}

// page is the system page size, and the file holds three pages of 'a' plus "end". Mapping from
// offset 2 shows 3*page + 3 - 2 = 3*page + 1 bytes, ending in "aend".
TEST(MappedFile, ShowsTheBytesAndSurvivesAFileCutShort) {
    ScratchDir dir;
    const std::string path = dir.file("text");
    const long page = ::sysconf(_SC_PAGESIZE);
    ScratchDir::write_file(path, std::string(3 * page, 'a') + "end");
    const int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    struct sigaction former {
    }, counting{};
    // Installed before anything is mapped, so it is the earlier handler the mapping must forward
    // foreign faults to and later restore.
    counting.sa_handler = count_foreign_fault;
    ::sigaction(SIGBUS, &counting, &former);
    {
        Port::MappedFile mapped;
        ASSERT_TRUE(mapped.map(fd, 2));
        const std::string_view bytes = mapped.bytes();
        ASSERT_EQ(bytes.size(), 3 * page + 1);
        EXPECT_EQ(bytes.substr(bytes.size() - 4), "aend");
        EXPECT_TRUE(mapped.intact());
        // Cutting the file to page + 10 bytes drops the pages behind the view's end. View offset
        // page (file offset page + 2) is still in the file. View offset 3*page (file offset 3*page
        // + 2) is gone and reads as zero instead of faulting, and intact() reports the loss.
        ASSERT_EQ(::ftruncate(fd, page + 10), 0);
        EXPECT_EQ(bytes[page], 'a');
        EXPECT_EQ(bytes[3 * page], '\0');  // a vanished page
        EXPECT_FALSE(mapped.intact());
        ::raise(SIGBUS);  // not a fault of the mapping
        EXPECT_EQ(foreign_faults, 1);
    }
    // Reading the current handler while putting the former one back shows the destroyed mapping
    // had restored the counter.
    struct sigaction now {};
    ::sigaction(SIGBUS, &former, &now);
    EXPECT_EQ(now.sa_handler, count_foreign_fault);  // given back once nothing is mapped
    Port::MappedFile mapped;
    // A file of page - 1 bytes fits in one page. After it is cut to 5 bytes, the rest of that
    // mapped page reads as zeros, as memory past end of file in the last page does, yet intact()
    // still notices the shrink.
    ASSERT_EQ(::ftruncate(fd, page - 1), 0);
    ASSERT_TRUE(mapped.map(fd, 0));  // cut short inside the last page: no fault
    ASSERT_EQ(::ftruncate(fd, 5), 0);
    EXPECT_EQ(mapped.bytes()[page - 2], '\0');
    EXPECT_FALSE(mapped.intact());
    // Offset 5 equals the file length, so there is nothing to map. A pipe cannot be mapped either.
    EXPECT_FALSE(mapped.map(fd, 5));  // nothing past the end
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    EXPECT_FALSE(mapped.map(pipe_ends[0], 0));
    for (const int end : {fd, pipe_ends[0], pipe_ends[1]})
        ::close(end);
}

// A database file appears on a clean close only; a marked or abandoned write
// leaves no file and the old one untouched (a write beyond the file size
// limit: the database file and tool tests).
TEST(PtrFile, AWriteIsPublishedWholeOnACleanCloseOnly) {
    // old.hxb must keep these contents through a failed write to the same name.
    ScratchDir dir;
    ScratchDir::write_file(dir.file("old.hxb"), "old design");
    // Opens name in the scratch directory on file and returns the result of writing text. A failed
    // open is recorded, but the write is still attempted.
    const auto write = [&](const char* name, const std::string& text, UT_PTRFILE& file) {
        EXPECT_NE(Port::File::open(dir.file(name).c_str(), &file, true), nullptr) << name;
        return file.write(text.data(), text.size());
    };
    {
        UT_PTRFILE clean(Port::ACCESS_WRITE), marked(Port::ACCESS_WRITE),
            abandoned(Port::ACCESS_WRITE), reopened(Port::ACCESS_WRITE);
        // Before close nothing exists under the final name, yet size() already counts the 3
        // written bytes.
        EXPECT_TRUE(write("top.hxb", "HXB", clean));
        EXPECT_NE(::access(dir.file("top.hxb").c_str(), F_OK), 0);  // not before the close
        EXPECT_EQ(clean.size(), 3u);
        EXPECT_TRUE(Port::File::close(&clean));
        // fail() marks the write, so close returns false and old.hxb keeps its old contents.
        write("old.hxb", "half a design", marked);
        marked.fail();
        EXPECT_FALSE(Port::File::close(&marked));
        // abandoned is never closed, and at the end of the scope it leaves no file.
        write("abandoned.hxb", "never closed", abandoned);
        // Opening the same object on a second name drops the unfinished first write; only
        // second.hxb appears.
        write("interrupted.hxb", "first half", reopened);
        write("second.hxb", "complete", reopened);
        EXPECT_TRUE(Port::File::close(&reopened));
    }
    // Only these three names remain: no temporary or partial file is left.
    EXPECT_EQ(dir.entries(), (Texts{"old.hxb", "second.hxb", "top.hxb"}));
    EXPECT_EQ(ScratchDir::read_file(dir.file("old.hxb")), "old design");
    EXPECT_EQ(ScratchDir::read_file(dir.file("top.hxb")), "HXB");

    // An open in a missing directory fails, and so does one with an empty path. The unopened
    // object refuses writes and close.
    UT_PTRFILE nowhere(Port::ACCESS_WRITE);
    EXPECT_EQ(Port::File::open("/nonexistent/dir/x.hxb", &nowhere, true), nullptr);
    EXPECT_EQ(Port::File::open("", &nowhere, true), nullptr);
    EXPECT_FALSE(nowhere.write("x", 1));
    EXPECT_FALSE(Port::File::close(&nowhere));
    // A 70000-byte file comes back whole from one read, and size() reports its length right after
    // open.
    const std::string bytes(70000, 'r');  // larger than the buffer
    ScratchDir::write_file(dir.file("in.hxl"), bytes);
    UT_PTRFILE in(Port::ACCESS_READ);
    ASSERT_NE(Port::File::open(dir.file("in.hxl").c_str(), &in, true), nullptr);
    EXPECT_EQ(in.size(), bytes.size());
    std::string back(bytes.size() + 10, '\0');
    back.resize(in.read(back.data(), back.size()));
    EXPECT_EQ(back, bytes);
    EXPECT_TRUE(Port::File::close(&in));
    // A directory cannot be opened for reading.
    EXPECT_EQ(Port::File::open(dir.path().c_str(), &in, true), nullptr);  // a directory
}

// nullptr counts as an absent text that sorts before every string, even "". Len gives 0 for it,
// Dup gives nullptr, and ContainsChar finds nothing in it and never finds the terminator.
TEST(Str, AbsentTextsBoundedCopiesAndFormatsOfAnyLength) {
    EXPECT_LT(UT_STR::Compare("a", "b"), 0);
    EXPECT_EQ(UT_STR::Compare(nullptr, nullptr), 0);
    EXPECT_LT(UT_STR::Compare(nullptr, ""), 0);
    EXPECT_GT(UT_STR::Compare("", nullptr), 0);
    EXPECT_EQ(UT_STR::Len(nullptr), 0u);
    EXPECT_EQ(UT_STR::Dup(nullptr), nullptr);
    EXPECT_FALSE(UT_STR::ContainsChar(nullptr, 'a') || UT_STR::ContainsChar("ab", '\0'));
    EXPECT_TRUE(UT_STR::ContainsChar("a b", ' '));
    // Copy and Cat are bounded by the array: 8 bytes hold 7 characters and the terminator. "abc" +
    // "defg" fits but "h" does not, and the refused Cat leaves buf as it was. An overlong Copy
    // keeps the first 7 characters and returns false.
    char buf[8];
    EXPECT_TRUE(UT_STR::Copy(buf, "abc") && UT_STR::Cat(buf, "defg"));
    EXPECT_FALSE(UT_STR::Cat(buf, "h"));
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_FALSE(UT_STR::Copy(buf, "0123456789"));
    EXPECT_STREQ(buf, "0123456");
    // Same bound: 7 digits fit; 8 digits are refused and leave the first 7.
    EXPECT_TRUE(UT_STR::SPrintf(buf, sizeof buf, "%d", 1234567));
    EXPECT_FALSE(UT_STR::SPrintf(buf, sizeof buf, "%d", 12345678));
    EXPECT_STREQ(buf, "1234567");
    // Format and vonform have no length limit: two 5000-byte arguments come back whole. A vonform
    // result can also be used inside a later vonform call.
    const std::string name(5000, 'q');
    EXPECT_EQ(UT_STR::Format("<%s|%s>", name.c_str(), name.c_str()), "<" + name + "|" + name + ">");
    const char* first = vonform("%s/%s", "top", "u1");
    EXPECT_EQ(std::string(vonform("%s/%s", vonform("%s", first), name.c_str())), "top/u1/" + name);
    // Builds "hh:mm:ss Mon d yyyy" from UT_TIMESTAMP's parts.
    const auto stamp = [](std::time_t at) {
        const UT_TIMESTAMP ts(at);
        return std::string(ts.get_ts_hour()) + ":" + ts.get_ts_minute() + ":" + ts.get_ts_second() +
               " " + ts.get_ts_monthst() + " " + ts.get_ts_mday() + " " + ts.get_ts_year();
    };
    {
        // TZ is set to UTC and tzset rereads it, so the expected strings do not depend on the
        // host's zone. tzset runs again after ScopedEnv restores TZ.
        ScopedEnv utc("TZ", "UTC");
        ::tzset();
        EXPECT_EQ(stamp(1733477593), "09:33:13 Dec 6 2024");
        EXPECT_EQ(stamp(0), "00:00:00 Jan 1 1970");
    }
    ::tzset();
}

// The extension is what follows the last dot of the final component, and "-" stands for nullptr.
// The root is the path minus the dot and extension. A dot in a directory name or at the start of a
// name is no extension; a trailing dot gives an empty one.
TEST(Path, BaseExtensionAndRoot) {
    const char* cases[][4] = {
        // path, base, extension ("-": none), root
        {"dir/top.vrx", "top", "vrx", "dir/top"},
        {"top", "top", "-", "top"},
        {"my.dir/top", "top", "-", "my.dir/top"},
        {"a.b/c.d/top.tar.gz", "top.tar", "gz", "a.b/c.d/top.tar"},
        {"/abs/path/x.vrx", "x", "vrx", "/abs/path/x"},
        {"dir/.hidden", ".hidden", "-", "dir/.hidden"},
        {"top.", "top", "", "top"},
        {"dir/", "", "-", "dir/"},
        {"", "", "-", ""},
    };
    for (const auto& c : cases) {
        std::string out;
        EXPECT_STREQ(UT_PATH::GetBase(c[0], out), c[1]) << c[0];
        EXPECT_STREQ(UT_PATH::GetRoot(c[0], out), c[3]) << c[0];
        const char* ext = UT_PATH::GetExt(c[0]);
        EXPECT_STREQ(ext == nullptr ? "-" : ext, c[2]) << c[0];
        // The extension points into the given path, so it is that path's last strlen(ext)
        // characters.
        if (ext != nullptr) {
            EXPECT_EQ(ext, c[0] + std::strlen(c[0]) - std::strlen(c[2]));  // inside the path
        }
    }
    // out starts as "stale", so a nullptr path must give "" and not whatever out held.
    std::string out = "stale";
    EXPECT_STREQ(UT_PATH::GetBase(nullptr, out), "");
    EXPECT_EQ(UT_PATH::GetExt(nullptr), nullptr);
}

}  // namespace
