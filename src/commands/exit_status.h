// The exit statuses of the commands, as shell users expect them.
#pragma once

namespace zimvel {

inline constexpr int kDone = 0;
inline constexpr int kNothingToShow = 1;  // also a file that failed, and a change refused
inline constexpr int kRefused = 1;
inline constexpr int kBadCommandLine = 2;

}  // namespace zimvel
