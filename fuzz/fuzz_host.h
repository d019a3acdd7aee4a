// What the fuzz targets that drive the converter share: a host that hears no
// messages and whose exit handler returns, and text output into /dev/null.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "port_file.h"
#include "port_msg.h"
#include "vrx.h"
#include "vx_writer.h"

/// Silences every report and keeps the run alive after fatal ones, so that
/// the code under test must carry on safely.
inline void quiet_and_alive() {
    static const bool done = [] {
        Port_MsgDispatcher::set_sink(
            [](Port_MsgLevel, const Port_MsgLocation&, std::string_view) {});
        Port_MsgDispatcher::set_exit_handler([](int) {});
        return true;
    }();
    (void)done;
}

/// Writes `design` (when given) or `library` as text into /dev/null.
inline void write_to_null(HX_DESIGN* design, HX_LIBRARY* library) {
    Port::Stream stream(Port::ACCESS_WRITE, 4096);
    const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (fd < 0) __builtin_trap();
    stream.attach(fd, "/dev/null", true);
    VX_WRITER writer(stream, nullptr, false);
    if (design != nullptr)
        writer.write_design(design);
    else
        writer.write_library(library);
}
