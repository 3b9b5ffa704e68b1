#include "base/unique_fd.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include <gtest/gtest.h>

namespace tandor {
namespace {

int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) >= 0; }

// Ownership moves with the owner (a self-move included): the descriptor is
// closed once, by the last owner, and never while it is still owned.
TEST(UniqueFdTest, TheLastOwnerClosesTheDescriptor) {
  const int fd = OpenNull();
  ASSERT_GE(fd, 0);
  {
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);
    UniqueFd third;
    third = std::move(second);
    UniqueFd& same = third;
    third = std::move(same);
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(IsOpen(fd));
  }
  EXPECT_FALSE(IsOpen(fd));
}

TEST(UniqueFdTest, ResetClosesTheOldDescriptorAndReleaseGivesItUp) {
  const int old_fd = OpenNull();
  const int new_fd = OpenNull();
  ASSERT_GE(old_fd, 0);
  ASSERT_GE(new_fd, 0);
  UniqueFd fd(old_fd);
  fd.reset(new_fd);
  EXPECT_FALSE(IsOpen(old_fd));
  EXPECT_EQ(fd.release(), new_fd);
  EXPECT_FALSE(fd.is_open());
  fd.reset();
  EXPECT_TRUE(IsOpen(new_fd));
  ::close(new_fd);
}

// Close reports what close(2) said, and leaves nothing held either way.
TEST(UniqueFdTest, CloseReportsTheSystemsAnswer) {
  const int fd = OpenNull();
  ASSERT_GE(fd, 0);
  UniqueFd held(fd);
  EXPECT_EQ(held.Close(), 0);
  EXPECT_FALSE(IsOpen(fd));
  EXPECT_EQ(held.Close(), 0);

  UniqueFd stale(fd);  // already closed above
  EXPECT_EQ(stale.Close(), EBADF);
  EXPECT_FALSE(stale);
}

}  // namespace
}  // namespace tandor
