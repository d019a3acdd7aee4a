// A test fixture that reads a design from VRX text through the library, with
// messages captured and a scratch directory for the files a test writes.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "br_netlist.h"
#include "design_compare.h"
#include "hx_library.h"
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

    /// Builds `netlist` into a scratch library and compares its top design
    /// with `design` structurally: "" when the same, else the first
    /// difference or that nothing was built. `also` sees the rebuilt design
    /// and its library before the library goes.
    static std::string rebuilt_difference(
        const HX_DESIGN& design, const BR_NETLIST& netlist,
        const std::function<void(HX_DESIGN&, HX_LIBRARY&)>& also = nullptr) {
        const auto drop = [](HX_LIBRARY* library) { hx_env.delete_library(library); };
        const std::unique_ptr<HX_LIBRARY, decltype(drop)> library(
            hx_env.create_library("rebuilt", 0), drop);
        BR_DIAGNOSTICS diag("rebuilt");
        HX_DESIGN* rebuilt = br_build_designs(netlist, *library, diag);
        if (rebuilt == nullptr) return "no design built";
        if (also) also(*rebuilt, *library);
        vrx_test::CompareOptions structural;
        structural.structural = true;
        return vrx_test::compare_designs(design, *rebuilt, structural);
    }

    MsgCapture capture_;
    ScratchDir dir_;
    VRX vrx_;
};
