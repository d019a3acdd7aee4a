// Device descriptions: found by plain file names only, along the device path.
#include <gtest/gtest.h>

#include <string>

#include "msg_capture.h"
#include "pm_device.h"
#include "scoped_env.h"
#include "scratch_dir.h"

namespace {

TEST(DeviceTest, NamesAreFoundInAnyCaseAlongTheDevicePathOnly) {
    // With HX_DEVICE_PATH unset, names are looked up only in the installed devices folder, in any
    // case (QX20 passes while qx11 does not).
    ScopedEnv device_path("HX_DEVICE_PATH", nullptr);
    const PM_SPEC devices(nullptr, PM_BIND_DEVICE);
    EXPECT_TRUE(devices.isvalidpmname("QX20", 1));
    EXPECT_FALSE(devices.isvalidpmname("qx11", 1));
    EXPECT_NE(PM_SPEC::find_device_file("qx10").find("share/vrx/devices/qx10.acd"),
              std::string::npos);
    ScratchDir first, second;
    ScratchDir::write_file(first.file("qx10.acd"), "first");
    ScratchDir::write_file(first.file("evil.acd"), "");
    ScratchDir::write_file(second.file("only2.acd"), "second");
    const std::string path = "::" + first.path() + ":/nonexistent:" + second.path() + "/";
    // Empty entries, a folder that does not exist and a trailing slash are all skipped, and the
    // first folder holding the file wins.
    device_path.set(path.c_str());
    EXPECT_EQ(PM_SPEC::find_device_file("qx10"), first.file("qx10.acd"));
    EXPECT_EQ(PM_SPEC::find_device_file("only2"), second.file("only2.acd"));
    EXPECT_TRUE(devices.isvalidpmname("Qz400", 1));  // still found in the device folder
    EXPECT_TRUE(devices.isvalidpmname("evil", 1));
    // Empty names, names with a slash and names starting with a dot are refused.
    for (const char* name : {"", "../devices/qx10", "sub/qx10", ".qx10", "..", "."})
        EXPECT_FALSE(devices.isvalidpmname(name, 1)) << name;
    EXPECT_FALSE(devices.isvalidpmname(nullptr, 1));
    MsgCapture capture;
    EXPECT_FALSE(devices.isvalidpmname("nosuch", 1));
    EXPECT_TRUE(capture.messages().empty());
    // With 1 as the second argument a miss is silent; with 0 it prints a warning.
    EXPECT_FALSE(devices.isvalidpmname("nosuch", 0));
    EXPECT_EQ(capture.texts(PORT_MSG_WARNING),
              std::vector<std::string>{"no device description found for 'nosuch'\n"});
}

}  // namespace
