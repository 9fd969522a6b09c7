// The standard descriptors of outside_input.h on a POSIX system, in a child process of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "outside_input.h"

namespace toolcatalog {
namespace {

// In a child: close some of 0-2, open them again, and see that a new file does not take them.
TEST(OutsideInput, StandardDescriptorsAreMadeSureOf) {
  for (const unsigned closing : {0u, 1u, 2u, 4u, 7u}) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int fd = 0; fd <= 2; ++fd) {
        if ((closing & (1U << fd)) != 0) close(fd);
      }
      if (OpenStandardDescriptors() != closing) _exit(2);
      const int next = open("/dev/null", O_RDONLY);
      _exit(next > 2 && fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 &&
                    fcntl(2, F_GETFD) != -1
                ? 0
                : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "closed " << closing << ": " << status;
  }
}

}  // namespace
}  // namespace toolcatalog
