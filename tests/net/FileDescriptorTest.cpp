#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <utility>

#include "net/linux/FileDescriptor.h"

namespace quenmara {
namespace {

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

// Ownership moves with the object, and the descriptor is closed exactly once, by its last
// owner: a leak would leave it open, a double close could close a descriptor handed out since.
TEST(FileDescriptor, ClosesOnceWhereverOwnershipMoved) {
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    const int kept = fds[0];
    close(fds[1]);
    {
        FileDescriptor first(kept);
        FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        EXPECT_EQ(second.get(), kept);

        FileDescriptor third;
        third = std::move(second);
        EXPECT_FALSE(second.isOpen());
        EXPECT_TRUE(IsOpen(kept)) << "a move closed the descriptor";
        EXPECT_EQ(third.get(), kept);
    }
    EXPECT_FALSE(IsOpen(kept)) << "the last owner did not close it";

    // Assigning over a held descriptor closes the one held before.
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    FileDescriptor reader(fds[0]);
    FileDescriptor writer(fds[1]);
    reader = std::move(writer);
    EXPECT_FALSE(IsOpen(fds[0]));
    EXPECT_TRUE(IsOpen(fds[1]));
    reader.reset();
    EXPECT_FALSE(IsOpen(fds[1]));
    EXPECT_FALSE(reader.isOpen());
}

} // namespace
} // namespace quenmara
