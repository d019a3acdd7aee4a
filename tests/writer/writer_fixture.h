// What the writer tests share: the text expected, the reports made, and a
// writer over a scratch file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "msg_capture.h"
#include "scratch_dir.h"
#include "vx_writer.h"

namespace writer_test {

/// Where the writer's reports come from: on what it writes, and on the file.
inline const std::string kWriter = "Quorra basvxwrite $Revision: 1.3 $";
inline const std::string kFile = "Quorra ../s/basvrxwrite $Revision: 1.1 $";

/// `lines` without its first line feed, each "\n" made "\r\n", and each key
/// of `subs` replaced by its value.
inline std::string text(std::string lines,
                        const std::vector<std::pair<std::string, std::string>>& subs = {}) {
    if (!lines.empty() && lines[0] == '\n') lines.erase(0, 1);
    for (const auto& [key, value] : subs)
        for (size_t at = lines.find(key); at != std::string::npos; at = lines.find(key, at + 1))
            lines.replace(at, key.size(), value);
    std::string out;
    for (char c : lines) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

/// Every report above status level: its level, where it comes from, its text.
using Report = std::tuple<Port_MsgLevel, std::string, std::string>;
inline std::vector<Report> reports(const MsgCapture& capture) {
    std::vector<Report> out;
    for (const CapturedMsg& m : capture.messages())
        if (m.level != PORT_MSG_STATUS)
            out.emplace_back(m.level, m.module + " " + m.file + " " + m.revision, m.text);
    return out;
}

/// One report, as reports() gives it.
inline std::vector<Report> one(Port_MsgLevel level, const std::string& where,
                               const std::string& text) {
    return {Report(level, where, text)};
}

inline void name_pin(HX_BLOCK* block, uint16_t index, const char* name, uint8_t dir) {
    block->get_pin(index)->set_name(name);
    block->get_pin(index)->set_dir(dir);
}

/// A writer whose text goes to a scratch file; bytes() closes it and gives
/// every byte written.
class ScratchWriter {
  public:
    explicit ScratchWriter(const ScratchDir& dir) : path_(dir.file("out.vrx")) {
        EXPECT_NE(Port::File::open(path_.c_str(), &stream_, false), nullptr);
    }
    std::string bytes() {
        EXPECT_TRUE(Port::File::close(&stream_));
        return ScratchDir::read_file(path_);
    }

  private:
    std::string path_;
    Port::Stream stream_{Port::ACCESS_WRITE, 4096};

  public:
    VX_WRITER writer{stream_, nullptr, false};
};

}  // namespace writer_test
