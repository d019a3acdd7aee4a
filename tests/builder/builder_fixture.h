// What the builder tests share: a converter that reads a VRX text written to a
// scratch file, the reader's line-numbered reports in a comparable form, and
// the text that the converter writes of what it built.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "msg_capture.h"
#include "scoped_env.h"
#include "scratch_dir.h"
#include "squeezed.h"
#include "vrx.h"

namespace builder_test {

class BuilderTest : public ::testing::Test {
  protected:
    /// Writes `text` to in.vrx and reads it.
    VX_STATUS read(const std::string& text, uint8_t is_design = 1, uint8_t make_physroot = 0,
                   uint8_t nograft = 0) {
        ScratchDir::write_file(input, text);
        return vrx.vrx_read(input.c_str(), is_design, make_physroot, nograft);
    }
    /// The reader's reports ("../s/vrx") at warning and error level, in order,
    /// as "E3 <text>" or "W3 <text>" without the final line end.
    std::vector<std::string> reports() const {
        std::vector<std::string> out;
        for (const CapturedMsg& m : capture.messages()) {
            if (m.file != "../s/vrx" || m.level < PORT_MSG_WARNING) continue;
            const std::string text = m.text.substr(12, m.text.size() - 13);  // "Line number "
            const std::string::size_type colon = text.find(": ");
            out.push_back((m.level == PORT_MSG_WARNING ? "W" : "E") + text.substr(0, colon) + " " +
                          text.substr(colon + 2));
        }
        return out;
    }
    /// Texts at `level` from the converter's other sources (not the reader, not the DRC).
    std::vector<std::string> own_texts(Port_MsgLevel level) const {
        std::vector<std::string> out;
        for (const CapturedMsg& m : capture.messages())
            if (m.level == level && m.module == "Quorra" && m.file != "../s/vrx")
                out.push_back(m.text);
        return out;
    }
    /// What vrx_write makes of what was read: the lines after the two of the
    /// header, without their CRs, blanks and line ends as single spaces.
    std::string written() {
        const std::string path = dir.file("out.vrx");
        EXPECT_EQ(vrx.vrx_write(path.c_str(), nullptr, 0), VX_OK);
        const std::string text = ScratchDir::read_file(path);
        return vrx_test::squeezed(text.substr(text.find('\n', text.find('\n') + 1) + 1));
    }

    // Device descriptions come from the library's own folder only.
    ScopedEnv device_path{"HX_DEVICE_PATH", nullptr};
    ScopedEnv epoch{"SOURCE_DATE_EPOCH", "1"};
    ScratchDir dir;
    std::string input = dir.file("in.vrx");
    MsgCapture capture;
    VRX vrx;
};

}  // namespace builder_test
