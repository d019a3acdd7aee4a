// A test fixture that reads a design from VRX text through the library, with
// messages captured and a scratch directory for the files a test writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "msg_capture.h"
#include "scratch_dir.h"
#include "vrx.h"

class TextDesignTest : public ::testing::Test {
  protected:
    /// The design `text` describes; the read is expected to succeed.
    HX_DESIGN* read_text(const char* text) {
        const std::string path = dir_.file("in.vrx");
        ScratchDir::write_file(path, text);
        EXPECT_EQ(vrx_.vrx_read(path.c_str(), 1, 0, 0), VX_OK);
        return vrx_.get_design();
    }

    MsgCapture capture_;
    ScratchDir dir_;
    VRX vrx_;
};
