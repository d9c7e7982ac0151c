// A removal replaces the data file with a new one, which must keep what the old one had beside
// its bytes: the ACL, the extended attributes, every mode bit, the owner and group. Checked
// with the system's own tools (getfacl, getfattr), as a user would look.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "view/viewing.h"

namespace zimvel {
namespace {

using testing::MemoFile;
using testing::Viewing;

// What `command` prints, and whether it ended well.
struct Output {
  bool ok = false;
  std::string text;
};

Output RunCommand(const std::string& command) {
  Output out;
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return out;
  char chunk[512];
  for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.text.append(chunk, got);
  out.ok = pclose(pipe) == 0;
  return out;
}

std::string Quoted(const std::string& path) {
  return "'" + path + "'";
}

// The ACL and every extended attribute, without the file's name.
std::string AclOf(const std::string& path) {
  return RunCommand("getfacl --omit-header --numeric " + Quoted(path)).text;
}
std::string AttributesOf(const std::string& path) {
  const Output out = RunCommand("getfattr --dump --match=- --encoding=hex " + Quoted(path));
  const size_t first_line_end = out.text.find('\n');  // "# file: ..."
  return first_line_end == std::string::npos ? out.text : out.text.substr(first_line_end + 1);
}

TEST(RemovalMetadata, TheNewFileKeepsTheAclAndExtendedAttributes) {
  Viewing h(MemoFile({"A", "B"}), "1\r");
  const std::string data = h.Path("Zimvel.Txt");
  if (!RunCommand("setfacl --modify=u:nobody:rw-,g:nogroup:r-- " + Quoted(data)).ok ||
      !RunCommand("setfattr --name=user.colour --value=blue " + Quoted(data)).ok ||
      !RunCommand("setfattr --name=user.empty " + Quoted(data)).ok) {
    GTEST_SKIP() << "setfacl/setfattr missing (Debian's acl and attr) or no ACL and user "
                    "attributes on this file system";
  }
  const std::string acl = AclOf(data);
  const std::string attributes = AttributesOf(data);
  ASSERT_NE(acl.find("user:65534:rw-"), std::string::npos) << acl;
  ASSERT_NE(attributes.find("user.colour=0x626c7565"), std::string::npos) << attributes;
  h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(9));
  h.terminal.StopWhenShown("} Removed!");
  h.Run();
  ASSERT_EQ(h.dir.Read("Zimvel.Txt"), MemoFile({"B"}));
  EXPECT_EQ(AclOf(data), acl);
  EXPECT_EQ(AttributesOf(data), attributes);
}

TEST(RemovalMetadata, TheNewFileKeepsEveryModeBitAndTheOwner) {
  const bool root = geteuid() == 0;
  const passwd* nobody = getpwnam("nobody");
  const group* nogroup = getgrnam("nogroup");
  // Root may give the file away; anyone else keeps it their own, in their own group.
  const uid_t owner = root && nobody ? nobody->pw_uid : geteuid();
  const gid_t group = root && nogroup ? nogroup->gr_gid : getegid();
  for (const mode_t mode : {02664, 02640, 01644, 0600}) {
    SCOPED_TRACE(::testing::Message() << std::oct << mode);
    Viewing h(MemoFile({"A", "B"}), "2\r");
    const std::string data = h.Path("Zimvel.Txt");
    ASSERT_EQ(chown(data.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(data.c_str(), mode), 0);
    h.terminal.PressWhenShown("F9 > Remove Memo", KeyStroke::Function(9));
    h.terminal.StopWhenShown("} Removed!");
    h.Run();
    ASSERT_EQ(h.dir.Read("Zimvel.Txt"), MemoFile({"A"}));
    struct stat info {};
    ASSERT_EQ(stat(data.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, mode);
    EXPECT_EQ(info.st_uid, owner);
    EXPECT_EQ(info.st_gid, group);
  }
}

}  // namespace
}  // namespace zimvel
