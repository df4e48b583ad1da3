#pragma once

// Sole ownership of one file descriptor.

namespace quenmara {

// Owns one file descriptor and closes it when it goes. Move-only: exactly one object owns the
// descriptor; a moved-from one holds none.
class FileDescriptor {
public:
    FileDescriptor() = default; // holds none
    // Takes ownership of fd; a negative fd means none.
    explicit FileDescriptor(int fd);
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    // The descriptor, still owned by this object; -1 when none is held.
    int get() const { return m_fd; }
    // Closes the descriptor held, if any, and holds none.
    void reset();

private:
    int m_fd = -1;
};

} // namespace quenmara
