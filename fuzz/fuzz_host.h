// What the fuzz targets that drive the converter share, beyond the quiet host
// and the decoder: text output to a file or into /dev/null.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include "port_file.h"
#include "sealed_file.h"
#include "vrx.h"
#include "vx_writer.h"

/// Writes `design` (when given) or `library` as text to `path`, or into
/// /dev/null without one; false when the text is incomplete or holds a name
/// that will not read back.
inline bool write_text(HX_DESIGN* design, HX_LIBRARY* library, const char* path = nullptr) {
    Port::Stream stream(Port::ACCESS_WRITE, 4096);
    if (path != nullptr) {
        if (Port::File::open(path, &stream, false) == nullptr) __builtin_trap();
    } else {
        const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fd < 0) __builtin_trap();
        stream.attach(fd, "/dev/null", true);
    }
    VX_WRITER writer(stream, nullptr, false);
    writer.write_file_header(UT_TIMESTAMP(0, UT_TIMESTAMP::UTC));
    if (design != nullptr)
        writer.write_design(design);
    else
        writer.write_library(library);
    const bool closed = path == nullptr || Port::File::close(&stream);
    return closed && !writer.fatal_seen() && writer.unreadable_names() == 0;
}
