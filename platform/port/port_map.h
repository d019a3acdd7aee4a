// A regular file's bytes mapped for reading, in place of a copy.
//
// A reader that goes once through a file of hundreds of megabytes pays twice
// when it reads it into memory: for fresh pages and for the copy out of the
// system's cache. A mapping shows that cache as it is. The catch is a file
// that shrinks while mapped (another process truncates it, or its storage
// fails): touching a page past its new end raises SIGBUS, which would end the
// process. While any mapping is held, a handler of that signal puts a page of
// zeros in place of each vanished page of a held mapping and notes the loss;
// the reader finds zeros where the text stopped and the holder asks intact()
// before trusting what it read. A fault elsewhere goes to the handler that was
// in place before, or ends the process as it would have.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Port {

class MappedFile {
  public:
    MappedFile() = default;
    ~MappedFile() { unmap(); }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    /// Maps the regular file open as `fd`, its bytes from `offset` to its
    /// current end, read-only. False, with nothing mapped, for anything that
    /// cannot be mapped (a pipe, a device, an empty file, more mappings held
    /// than the guard keeps): the caller then reads the file instead.
    bool map(int fd, std::uint64_t offset);
    /// The bytes mapped; valid until unmap().
    std::string_view bytes() const { return {base_ + offset_, size_ - offset_}; }
    /// False when part of the file vanished while mapped (it shrank): the
    /// bytes past its new end read as zeros.
    bool intact() const;
    void unmap();

  private:
    int fd_ = -1;  // the caller's; not closed here
    int slot_ = -1;
    const char* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
};

}  // namespace Port
