#include "net/linux/FileDescriptor.h"

#include <unistd.h>

#include <utility>

namespace quenmara {

FileDescriptor::FileDescriptor(int fd) : m_fd(fd < 0 ? -1 : fd) {}

FileDescriptor::~FileDescriptor() {
    reset();
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
        reset();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

void FileDescriptor::reset() {
    // Whatever close() answers, the descriptor is gone: retrying after EINTR could close one
    // that another thread has been given since.
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

} // namespace quenmara
