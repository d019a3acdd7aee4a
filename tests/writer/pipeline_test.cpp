// Database to text through the converter: a database file loaded and written
// whole, or not at all.
#include <cmath>
#include <string>

#include "hx_file.h"
#include "scoped_env.h"
#include "vrx.h"
#include "writer_fixture.h"

namespace writer_test {
namespace {

const std::string kHeader =
    "// Created 23:59:59, Jan 1, 1970. by Vondrel package hxb2vrx: Version Quillate\r\n"
    "// $Header: basvrxwrite,v 1.1 2003/01/23 19:53:39 Exp $\r\n";

const char* const kSmallDesign = R"(
DESIGN d {
   BLOCK top 1 (NAME=top) {
      PIN a (TYPE=IN CONN=a)
   }
   SIGNAL a (SP=2 MERGEDTO=top/a)
}
)";

class PipelineTest : public ::testing::Test {
  protected:
    PipelineTest() {
        HX_LOGBLOCK* top = design->create_logblock(nullptr, 1, "top");
        name_pin(top, 0, "a", HX_PIN_IN);
        HX_SIGNAL* a = design->create_signal(top, "a");
        a->create_prop("SP", 2);
        a->create_prop("MERGEDTO", static_cast<int32_t>(a->get_network()->get_tag()));
        design->create_conn(a, top, 0);
    }
    /// Loads the test's design through a database file.
    void load() {
        ScratchDir::write_file(dir.file("d.hxb"), HX_FILE_IO::encode(*design));
        ASSERT_EQ(vrx.hxb_read(dir.file("d.hxb").c_str()), VX_OK);
    }
    /// The text written after the header, which must be the fixed one.
    std::string body() {
        const std::string written = ScratchDir::read_file(path);
        EXPECT_EQ(written.substr(0, kHeader.size()), kHeader);
        return written.substr(std::min(kHeader.size(), written.size()));
    }

    ScratchDir dir;
    const std::string path = dir.file("out.vrx");
    ScopedEnv epoch{"SOURCE_DATE_EPOCH", "86399"};
    MsgCapture capture;
    VRX vrx;
    HX_LIBRARY lib{"lib", 0};
    HX_DESIGN* design = lib.create_design("d");
};

// Written whole or not at all: a failed step leaves what was loaded, and the
// destination as it was.
TEST_F(PipelineTest, DesignFileBecomesTextWholeOrNotAtAll) {
    EXPECT_EQ(vrx.vrx_write(path.c_str(), nullptr, 0), VX_FILE_ERROR);
    EXPECT_EQ(reports(capture),
              one(PORT_MSG_ERROR, kFile,
                  "no design or library has been read to write to '" + path + "'\n"));
    load();
    HX_DESIGN* loaded = vrx.get_design();
    EXPECT_EQ(vrx.hxb_read(dir.file("none.hxb").c_str()), VX_FILE_ERROR);
    EXPECT_EQ(vrx.get_design(), loaded);
    ASSERT_EQ(vrx.vrx_write(path.c_str(), nullptr, 0), VX_OK);
    EXPECT_EQ(body(), text(kSmallDesign));
    // A filter stays for later writes; a renamed tag property still names its net.
    const std::string filter = dir.file("f.flt");
    ScratchDir::write_file(filter, "SP\nMERGED*=HIST_*\n");
    const std::string filtered = text(kSmallDesign, {{"SP=2 ", ""}, {"MERGED", "HIST_"}});
    ASSERT_EQ(vrx.vrx_write(path.c_str(), filter.c_str(), 0), VX_OK);
    EXPECT_EQ(body(), filtered);
    // The exit handler of a fatal report returns: the text is incomplete.
    loaded->get_log_root()->get_pin(0)->set_dir(9);
    capture.clear();
    EXPECT_EQ(vrx.vrx_write(path.c_str(), nullptr, 0), VX_FILE_ERROR);
    EXPECT_EQ(reports(capture),
              one(PORT_MSG_FATAL, kWriter, "cannot find pin type name for pin 'a'\n"));
    EXPECT_EQ(body(), filtered);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"d.hxb", "f.flt", "out.vrx"}));
    // Names the text cannot carry are written, and counted in one warning.
    loaded->get_log_root()->get_pin(0)->set_dir(HX_PIN_IN);
    HX_LOGBLOCK* c = loaded->create_logblock(loaded->get_log_root(), 3, "c");
    name_pin(c, 0, "a\"b", HX_PIN_IN);
    name_pin(c, 1, std::string(1025, 'n').c_str(), HX_PIN_IN);
    name_pin(c, 2, "cr\r\nlf", HX_PIN_IN);
    c->create_prop(HX_PROPERTY::make_float("CAP", -INFINITY), nullptr);
    c->create_prop(HX_PROPERTY::make_float("DRIVE", 1), nullptr);  // an integer on reading
    capture.clear();
    ASSERT_EQ(vrx.vrx_write(path.c_str(), nullptr, 0), VX_OK);
    EXPECT_EQ(reports(capture),
              one(PORT_MSG_WARNING, kFile,
                  "5 name(s) in '" + path +
                      "' will not read back as written (a double quote, a carriage return before "
                      "a line feed, more than 1024 bytes, a float that is not finite, a value of "
                      "another kind than its property's name takes, a property named like an entry "
                      "of its statement: NAME, CONN, TYPE, ..., or the name of two pins of one "
                      "block), the first 'CAP=-inf'\n"));
}

}  // namespace
}  // namespace writer_test
