// unique_fd: a file descriptor closed when its owner goes, on every way out (errno kept, so that
// the caller can still say why an earlier call failed); every unit that opens a descriptor holds
// it in one. close() reports the status of the close the caller waits for.
#ifndef VELTO_UNIQUE_FD_H
#define VELTO_UNIQUE_FD_H

#include <unistd.h>

#include <cerrno>

namespace velto {

class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Close what is held (errno survives, so that a caller can still say why an earlier call
    // failed) and hold fd instead.
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd;
    }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int close() {
        int status = ::close(fd_);
        fd_ = -1;
        return status;
    }

  private:
    int fd_ = -1;
};

} // namespace velto

#endif
