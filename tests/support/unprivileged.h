// Rules about permissions that must hold whoever runs the program: run a check as an
// unprivileged user as well as as the user the tests run as.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

namespace zimvel::testing {

// Runs `check` as an unprivileged user: in this process when it is not root, else in a child
// process that has given up root for user and group 65534 (nobody). Returns what `check`
// returned (by convention empty when every rule held, else what did not), or nullopt when
// root cannot be given up here.
std::optional<std::string> AsUnprivilegedUser(const std::function<std::string()>& check);

// Two unprivileged users apart from each other (and from root), for rules between users.
inline constexpr uid_t kUserA = 65534;
inline constexpr uid_t kUserB = 65533;

// Runs `check` in a child process that has given up root for user and group `user`, and
// returns what it returned; nullopt when the tests do not run as root or root cannot be
// given up here.
std::optional<std::string> AsUser(uid_t user, const std::function<std::string()>& check);

// Expects an empty report from `check` as root (when the tests run as root) and as an
// unprivileged user; skips, saying so, when one of the two cannot be tried here.
inline void ExpectAsRootAndUnprivileged(const std::function<std::string()>& check) {
  const bool root = geteuid() == 0;
  if (root) {
    EXPECT_EQ(check(), "") << "as root";
  }
  const std::optional<std::string> unprivileged = AsUnprivilegedUser(check);
  if (unprivileged) {
    EXPECT_EQ(*unprivileged, "") << "as an unprivileged user";
  }
  if (!root) GTEST_SKIP() << "the tests do not run as root: tried as this user only";
  if (!unprivileged) GTEST_SKIP() << "root cannot be given up here: tried as root only";
}

}  // namespace zimvel::testing
