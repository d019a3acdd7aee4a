/*
 * Implements UT_PTRFILE on Port::Stream and Port::ReplaceFile. open resets the per-file state. For
 * writing, it creates the replacement and attaches the stream to its descriptor. For reading, a
 * regular file is streamed directly, while any other input is read whole into spool_ and its
 * descriptor closed at once. close and abandon undo open the matching way: a write is committed
 * only by a successful close, otherwise the replacement is discarded. read and peek take bytes
 * either from the stream or from spool_, with spool_read_ as the cursor.
 */
#include "ut_ptrfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
// Both the stream's buffer and the chunk in which spool reads a pipe or terminal.
constexpr std::size_t kBufferSize = 1 << 16;
}

UT_PTRFILE::UT_PTRFILE(int access) : access_(access), stream_(access, kBufferSize) {}

UT_PTRFILE::~UT_PTRFILE() {
    abandon();
}

void UT_PTRFILE::abandon() {
    // Returns at once when nothing is open, so the destructor and open can both call it any number
    // of times.
    if (!open_) return;
    open_ = false;
    if (access_ == Port::ACCESS_WRITE) {
        stream_.detach();
        replace_.discard();
    } else {
        Port::File::close(&stream_);
        spool_ = {};
    }
}

bool UT_PTRFILE::open(const char* name) {
    abandon();  // a write in progress is never published by opening another file
    failed_ = false;
    error_ = 0;
    size_ = 0;
    spool_ = {};
    spool_used_ = false;
    spool_read_ = 0;
    name_ = name ? name : "";
    // name_ is still set, to the empty text for null, before the failure with ENOENT.
    if (name == nullptr || *name == '\0') {
        errno = ENOENT;
        return false;
    }
    if (access_ == Port::ACCESS_WRITE) {
        if (!replace_.create(name)) return false;
        stream_.attach(replace_.fd(), replace_.temp_name().c_str(), false);
        if (!replace_.in_place()) stream_.write_back_early();
    } else if (!open_for_reading(name)) {
        return false;
    }
    open_ = true;
    return true;
}

// "-" is standard input. What is not a regular file (a pipe, a terminal) is
// read in full first, so that it has a size and reads like a file.
bool UT_PTRFILE::open_for_reading(const char* name) {
    const bool standard_input = std::strcmp(name, "-") == 0;
    // The duplicate takes descriptor 3 or higher, so closing it later leaves standard input itself
    // open.
    const int fd = standard_input ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3)
                                  : ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const bool stat_ok = ::fstat(fd, &st) == 0;
    if (!stat_ok || S_ISDIR(st.st_mode)) {
        // Saved before close, which may change errno: EISDIR for a directory, else fstat's own
        // error.
        const int saved = stat_ok ? EISDIR : errno;
        ::close(fd);
        errno = saved;
        return false;
    }
    if (S_ISREG(st.st_mode)) {
        size_ = static_cast<std::uint64_t>(st.st_size);
        stream_.attach(fd, name, true);
        return true;
    }
    // The descriptor is not needed after the spool, so it is closed here, with the spool's errno
    // kept past the close.
    const bool spooled = spool(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return spooled;
}

bool UT_PTRFILE::spool(int fd) {
    spool_.clear();
    spool_used_ = true;
    std::vector<char> chunk(kBufferSize);
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        // An interrupted read is retried; any other error fails the open, leaving size_ at 0.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        spool_.insert(spool_.end(), chunk.data(), chunk.data() + n);
    }
    size_ = spool_.size();
    return true;
}

bool UT_PTRFILE::close() {
    if (!open_) return false;
    open_ = false;
    if (access_ != Port::ACCESS_WRITE) {
        spool_ = {};
        // Spooled input has no descriptor left to close, so its close succeeds.
        return spool_used_ || Port::File::close(&stream_);
    }
    // The replacement is committed only when the stream detaches without error and nothing marked
    // the write failed; otherwise it is discarded and close returns false.
    const bool written = stream_.detach() && !failed_;
    if (written) return replace_.commit();
    replace_.discard();
    return false;
}

std::size_t UT_PTRFILE::read(void* data, std::size_t count) {
    if (!open_) return 0;
    if (!spool_used_) return stream_.read(data, count);
    const std::size_t n = peek(data, count);
    spool_read_ += n;
    return n;
}

std::size_t UT_PTRFILE::peek(void* data, std::size_t count) {
    if (!open_) return 0;
    if (!spool_used_) return stream_.peek(data, count);
    // spool_read_ only grows by what this copied, so it never passes the spool's size. With 100
    // bytes spooled and 70 read, a peek of 64 gives 30.
    const std::size_t n = std::min(count, spool_.size() - spool_read_);
    std::memcpy(data, spool_.data() + spool_read_, n);
    return n;
}

bool UT_PTRFILE::write(const void* data, std::size_t count) {
    if (!open_ || access_ != Port::ACCESS_WRITE) {
        failed_ = true;
        return false;
    }
    // A failed stream write does not set failed_; failed() and error() report it through the
    // stream.
    if (!stream_.write(data, count)) return false;
    size_ += count;
    return true;
}

bool UT_PTRFILE::rewrite_start(const void* data, std::size_t count) {
    // The flush puts the buffered bytes in the file before the start is overwritten; pwrite at an
    // offset leaves the stream's file position as it was.
    if (!can_rewrite() || !stream_.flush()) {
        failed_ = true;
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < count;) {
        const ssize_t n =
            ::pwrite(replace_.fd(), bytes + done, count - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as EIO, so the loop cannot spin.
        if (n <= 0) {
            error_ = n < 0 ? errno : EIO;
            failed_ = true;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}
