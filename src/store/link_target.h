// A data file may be a symbolic link (one kept in a synced folder, say): it is read and
// changed where the link leads, and the link itself stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace zimvel {

class Directory;

// The path, relative to `directory` or absolute, of the file `name` leads to through its
// symbolic links; `name` itself when it is no link. A link that leads nowhere gives the path
// it leads to, for a file made there; a loop of links gives `name`, whose use then fails.
std::string LinkTarget(const Directory& directory, std::string_view name);

// The name `leaf` in the folder that holds `path`: where a file that takes `path`'s place by
// a rename must be built.
std::string Beside(const std::string& path, std::string_view leaf);

}  // namespace zimvel
