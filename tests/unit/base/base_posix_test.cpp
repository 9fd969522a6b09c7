// What outside_input.h does on a POSIX system: the standard descriptors, in a child process of
// its own, and the credentials of the proxy variables, set with setenv; and the descriptor
// wrapper of unique_fd.h.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/outside_input.h"
#include "base/unique_fd.h"

namespace toolcatalog {
namespace {

bool IsOpen(int fd) {
  return fcntl(fd, F_GETFD) != -1;
}

// A descriptor is closed once, by whichever wrapper holds it last, and a released one not at all.
TEST(UniqueFd, ClosesWhatItHoldsOnceAndNothingItHandedOver) {
  int fd = -1;
  {
    UniqueFd first(open("/dev/null", O_RDONLY | O_CLOEXEC));
    fd = first.Get();
    ASSERT_GE(fd, 0);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first.Valid());
    EXPECT_EQ(second.Get(), fd);
    UniqueFd third;
    third = std::move(second);
    EXPECT_TRUE(IsOpen(fd));
    // A throw on the way out closes it as the normal end does.
    EXPECT_THROW(
        {
          const UniqueFd thrown(std::move(third));
          throw std::runtime_error("append failed");
        },
        std::runtime_error);
    EXPECT_FALSE(IsOpen(fd));
  }
  UniqueFd held(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int kept = held.Release();
  held.Reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int replaced = held.Get();
  held.Reset();
  EXPECT_TRUE(IsOpen(kept));
  EXPECT_FALSE(IsOpen(replaced));
  close(kept);
  // One moved over another closes the one it replaces.
  UniqueFd over(open("/dev/null", O_RDONLY | O_CLOEXEC));
  const int old = over.Get();
  over = UniqueFd(open("/dev/null", O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(IsOpen(old));
  EXPECT_TRUE(IsOpen(over.Get()));
}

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

// The addresses given to the program and the proxy variables are known whole: a password holding
// a blank or a quote, which ends an address in a message, is masked too.
TEST(OutsideInput, GivenCredentialsNeverShowWhateverTheyHold) {
  const struct {
    const char* given;  // a page's address, or (with "proxy ") http_proxy's value
    std::string message, shown;
  } cases[] = {
      {"http://user:SE CRET@127.0.0.1:9/x.htm", "http://user:SE CRET@127.0.0.1:9/x.htm: refused",
       "http://user:***@127.0.0.1:9/x.htm: refused"},
      {"proxy http://user:SE CRET@127.0.0.1:9/",
       "Unsupported proxy syntax in 'http://user:SE CRET@127.0.0.1:9/'",
       "Unsupported proxy syntax in 'http://user:***@127.0.0.1:9/'"},
      {"proxy http://user:SE'CRET@127.0.0.1:9/", "in 'http://user:SE'CRET@127.0.0.1:9/'",
       "in 'http://user:***@127.0.0.1:9/'"},
      {"proxy us er:\"SE\"@127.0.0.1:9", "in 'us er:\"SE\"@127.0.0.1:9'",
       "in 'us er:***@127.0.0.1:9'"},
      {"proxy http://SECRET TOKEN@proxy.example/", "'http://SECRET TOKEN@proxy.example/'",
       "'http://***@proxy.example/'"},
      {"http://us er:p w@h/", "sent as http://us%20er:p%20w@h/", "sent as http://us%20er:***@h/"},
      // Only where it stands as a user part: the same letters elsewhere are the message's own.
      {"http://a:b c@h/", "a:b c is not a:b c@h", "a:b c is not a:***@h"},
  };
  for (const auto& c : cases) {
    const std::string_view given = c.given;
    const char* old = std::getenv("http_proxy");
    const std::string saved = old != nullptr ? old : "";
    if (given.starts_with("proxy ")) {
      ASSERT_EQ(setenv("http_proxy", c.given + 6, 1), 0);
    } else {
      RememberCredentialsOf(given);
    }
    EXPECT_EQ(WithoutCredentials(c.message), c.shown) << c.given;
    if (old != nullptr) {
      ASSERT_EQ(setenv("http_proxy", saved.c_str(), 1), 0);
    } else {
      ASSERT_EQ(unsetenv("http_proxy"), 0);
    }
  }
}

}  // namespace
}  // namespace toolcatalog
