#include "commands/sync_command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "commands/change_commands.h"
#include "commands/read_to_end.h"
#include "store/end_mark.h"
#include "store/memos.h"
#include "store/writer_lock.h"

extern char** environ;

namespace zimvel {
namespace {

constexpr std::string_view kAttributesFile = ".gitattributes";
// The attributes line, and the driver's name in the repository's config.
constexpr std::string_view kAttributesLine = "Zimvel.Txt merge=zimvel";
constexpr const char* kDriverName = "Zimvel memo-wise merge";
constexpr const char* kPullMerge[] = {"pull", "--no-rebase", "--no-edit", "--ff"};

// --- Memos of a file's bytes --------------------------------------------------------------------

// Each memo of `bytes` whole, as the readers split them: a line ends at a CR (with the LF right
// after it) unless the line so far ends in a LF, when the CR stays in it; NUL bytes are no part
// of a line; a line "**" ends a memo, but never its title; the first Ctrl-Z ends the file; what
// follows the last end line is one more memo when it holds a byte.
std::vector<std::string_view> SplitMemos(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<std::string_view> memos;
  size_t memo_start = 0;
  size_t at = 0;
  std::string line;
  while (at < bytes.size()) {
    const bool title = at == memo_start;
    line.clear();
    while (at < bytes.size()) {
      const size_t stop =
          std::min(bytes.find_first_of(std::string_view("\r\0", 2), at), bytes.size());
      line.append(bytes.substr(at, stop - at));
      at = stop;
      if (at == bytes.size()) break;
      if (bytes[at++] == '\0') continue;
      if (!line.empty() && line.back() == kLineFeed) {
        line += kCarriageReturn;
        continue;
      }
      if (at < bytes.size() && bytes[at] == kLineFeed) ++at;
      break;
    }
    if (!title && line == kEndMark) {
      memos.push_back(bytes.substr(memo_start, at - memo_start));
      memo_start = at;
    }
  }
  if (memo_start < bytes.size()) memos.push_back(bytes.substr(memo_start));
  return memos;
}

// A memo's first line, as the file holds it.
std::string_view TitleOf(std::string_view memo) {
  return memo.substr(0, memo.find('\r'));
}

std::string Counted(size_t count, const char* what) {
  return std::to_string(count) + " " + what + (count == 1 ? "" : "s");
}

// --- Running git
// ----------------------------------------------------------------------------------

struct GitRun {
  bool started = false;
  int status = -1;  // the exit status; 128 + the signal when one ended it
  std::string out;  // standard output, when captured
};

enum class GitOutput {
  kCaptured,  // standard output taken, standard error dropped, standard input empty: a question
  kShown      // both to `messages`, standard input the user's: a step the user sees
};

// git with `args`, as a child with an argument vector (no shell), in the current directory.
GitRun RunGit(const std::vector<std::string>& args, GitOutput output, std::FILE* messages) {
  std::fflush(messages);
  std::vector<std::string> words{"git"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  GitRun run;
  int pipe_fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (output == GitOutput::kCaptured) {
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return run;
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, ::fileno(messages), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ::fileno(messages), STDERR_FILENO);
  }
  // The program ignores SIGPIPE and SIGXFSZ for itself; git gets them back as it expects.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int refused = posix_spawnp(&pid, "git", &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (pipe_fds[1] >= 0) ::close(pipe_fds[1]);
  if (refused != 0) {
    if (pipe_fds[0] >= 0) ::close(pipe_fds[0]);
    errno = refused;
    return run;
  }
  run.started = true;
  if (pipe_fds[0] >= 0) {
    ReadToEnd(pipe_fds[0], run.out);
    ::close(pipe_fds[0]);
  }
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
  return run;
}

// What git answers to a question, byte for byte; nullopt when git said no.
std::optional<std::string> Read(const std::vector<std::string>& args, std::FILE* messages) {
  GitRun run = RunGit(args, GitOutput::kCaptured, messages);
  if (!run.started || run.status != 0) return std::nullopt;
  return std::move(run.out);
}

// The same for an answer of one line, its line end taken off.
std::optional<std::string> Ask(const std::vector<std::string>& args, std::FILE* messages) {
  std::optional<std::string> answer = Read(args, messages);
  if (answer && !answer->empty() && answer->back() == '\n') answer->pop_back();
  return answer;
}

// A word as a POSIX shell reads it back: itself when it holds only plain characters, else in
// single quotes.
std::string ShellWord(std::string_view word) {
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+=:,@%") == std::string_view::npos;
  if (plain) return std::string(word);
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A step the user sees: git's output goes to `messages` as git prints it; when it fails, the
// command follows it. False then.
bool Step(const std::vector<std::string>& args, std::FILE* messages) {
  const GitRun run = RunGit(args, GitOutput::kShown, messages);
  if (run.started && run.status == 0) return true;
  std::string command = "git";
  for (const std::string& arg : args) command.append(" ").append(ShellWord(arg));
  if (!run.started) {
    Say(messages, command + ": git could not be started: " + std::strerror(errno));
  } else {
    Say(messages, command + ": failed with exit status " + std::to_string(run.status));
  }
  return false;
}

// --- The steps of a sync
// --------------------------------------------------------------------------

// The running program, for git to run as the merge driver in this repository: its absolute
// path, so the driver is this Zimvel whatever PATH holds when git runs it.
std::string ThisProgram() {
  std::string path(4096, '\0');
  const ssize_t got = ::readlink("/proc/self/exe", path.data(), path.size());
  if (got <= 0 || static_cast<size_t>(got) >= path.size()) return "zimvel";
  path.resize(static_cast<size_t>(got));
  return path;
}

// The driver's config in this repository: set (again) when it names another program.
bool SetUpDriver(std::FILE* messages) {
  // git puts %O %A %B in for the files; a '%' of the path itself is written "%%" for it.
  std::string program;
  for (const char c : ShellWord(ThisProgram()))
    program += c == '%' ? std::string("%%") : std::string(1, c);
  const std::string driver = program + " merge %O %A %B";
  if (Ask({"config", "--local", "--get", "merge.zimvel.driver"}, messages) == driver) return true;
  return Step({"config", "--local", "merge.zimvel.name", kDriverName}, messages) &&
         Step({"config", "--local", "merge.zimvel.driver", driver}, messages);
}

// The lines of `text` that hold something, each without its LF.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = std::min(text.find('\n', at), text.size());
    if (end > at) lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

bool HasAttributesLine(const std::string& text) {
  const std::vector<std::string> lines = Lines(text);
  return std::any_of(lines.begin(), lines.end(), [](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line == kAttributesLine;
  });
}

// The data file's merge attribute, added at the end of .gitattributes when git does not give
// it yet; the lines there stay as they are. `added` says whether it was.
bool SetUpAttributes(std::FILE* messages, bool& added) {
  added = false;
  const std::optional<std::string> merge =
      Ask({"check-attr", "merge", "--", std::string(kDataFileName)}, messages);
  if (merge && merge->ends_with(": merge: zimvel")) return true;
  // Never through a link: git reads no .gitattributes that is one, and what it names may lie
  // anywhere outside the work tree.
  const int fd =
      ::open(kAttributesFile.data(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0666);
  std::string text;
  if (fd < 0 && errno == ELOOP) {
    Say(messages, std::string(kAttributesFile) +
                      " is a symbolic link, which git does not read; make it a file of its own");
    return false;
  }
  if (fd < 0 || !ReadToEnd(fd, text)) {
    Say(messages, std::string(kAttributesFile) + ": " + std::strerror(errno));
    if (fd >= 0) ::close(fd);
    return false;
  }
  const std::string line =
      (text.empty() || text.back() == '\n' ? "" : "\n") + std::string(kAttributesLine) + "\n";
  const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  const int error = errno;
  if (::close(fd) != 0 || !written) {
    Say(messages, std::string(kAttributesFile) + ": " + std::strerror(written ? errno : error));
    return false;
  }
  added = true;
  return true;
}

bool ReadWhole(std::string_view name, std::string& bytes) {
  const int fd = ::open(std::string(name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool read = ReadToEnd(fd, bytes);
  ::close(fd);
  return read;
}

// Commits the data file, and .gitattributes when `with_attributes`, when they differ from HEAD;
// no other path, whatever else the index holds. `committed` says whether a commit was made.
bool CommitDataFile(const Directory& directory, bool with_attributes, std::FILE* messages,
                    bool& committed) {
  committed = false;
  const std::string data_file(kDataFileName);
  const bool born = Ask({"rev-parse", "--verify", "-q", "HEAD"}, messages).has_value();
  const std::optional<std::string> before =
      born ? Read({"cat-file", "blob", "HEAD:./" + data_file}, messages) : std::nullopt;
  struct stat data_stat {};
  const bool present = ::lstat(data_file.c_str(), &data_stat) == 0;
  // No program changes the file between its reading and its commit.
  std::optional<WriterLock> lock;
  if (present) lock.emplace(directory, kDataFileName);
  std::string after;
  if (present && !ReadWhole(data_file, after)) {
    Say(messages, data_file + ": " + std::strerror(errno));
    return false;
  }
  std::vector<std::string> paths;
  if (present) {
    paths.push_back(data_file);
    if (!Step({"add", "--", data_file}, messages)) return false;
  } else if (before) {  // deleted (F5): the deletion is what changed
    paths.push_back(data_file);
    // Out of the index already when a sync's commit failed after this, or `git rm` ran.
    if (!Step({"rm", "--cached", "-q", "--ignore-unmatch", "--", data_file}, messages)) {
      return false;
    }
  }
  if (with_attributes) {
    paths.emplace_back(kAttributesFile);
    if (!Step({"add", "--", std::string(kAttributesFile)}, messages)) return false;
  }
  if (paths.empty()) return true;
  std::vector<std::string> diff{"diff", "--cached", "--quiet", "HEAD", "--"};
  diff.insert(diff.end(), paths.begin(), paths.end());
  if (born && RunGit(diff, GitOutput::kCaptured, messages).status == 0) return true;

  // The same bytes differ from HEAD too (an empty file HEAD lacks, a mode changed): git takes
  // no commit without a message.
  std::string message;
  if (after != before.value_or("") || !with_attributes) {
    message = ChangeSummary(before.value_or(""), after);
  }
  if (with_attributes) {
    message += message.empty() ? "Set up" : "; set up";
    message += " the memo-wise merge of " + data_file;
  }
  std::vector<std::string> commit{"commit", "-q", "-m", message, "--"};
  commit.insert(commit.end(), paths.begin(), paths.end());
  if (!Step(commit, messages)) return false;
  Say(messages, "committed: " + message);
  committed = true;
  return true;
}

// Pulls with a merge and pushes: to the upstream, or to the one remote's branch of this name,
// then set as the upstream.
bool PullAndPush(std::FILE* messages) {
  const std::optional<std::string> branch =
      Ask({"symbolic-ref", "--short", "-q", "HEAD"}, messages);
  if (!branch) {
    Say(messages, "nothing was sent: HEAD is on no branch (check one out: git switch BRANCH)");
    return false;
  }
  std::optional<std::string> remote =
      Ask({"config", "--get", "branch." + *branch + ".remote"}, messages);
  const bool tracked =
      remote && Ask({"config", "--get", "branch." + *branch + ".merge"}, messages).has_value();
  if (!remote) {
    const std::vector<std::string> remotes = Lines(Ask({"remote"}, messages).value_or(""));
    if (remotes.empty()) {
      Say(messages,
          "nothing was sent: this repository has no remote (add one: git remote add origin URL)");
      return true;
    }
    if (remotes.size() > 1) {
      Say(messages, "nothing was sent: branch " + *branch +
                        " has no upstream and there are several remotes (choose one: git push -u "
                        "REMOTE " +
                        *branch + ")");
      return false;
    }
    remote = remotes[0];
  }
  const std::vector<std::string> pull(std::begin(kPullMerge), std::end(kPullMerge));
  if (tracked && Ask({"rev-parse", "--verify", "-q", "@{upstream}"}, messages)) {
    if (!Step(pull, messages) || !Step({"push"}, messages)) return false;
    Say(messages,
        "synced with " +
            Ask({"rev-parse", "--abbrev-ref", "@{upstream}"}, messages).value_or(*remote));
    return true;
  }
  // No upstream yet (a fresh clone of an empty repository, a branch made here): what the
  // remote holds of this branch is merged first, then the branch is pushed and tracked.
  if (!Step({"fetch", *remote}, messages)) return false;
  const std::string theirs = "refs/remotes/" + *remote + "/" + *branch;
  if (Ask({"rev-parse", "--verify", "-q", theirs}, messages)) {
    // Two fresh clones of an empty repository each start a history of their own: their
    // first sync merges the two, the data file memo by memo as always.
    std::vector<std::string> pull_from = pull;
    pull_from.insert(pull_from.end(), {"--allow-unrelated-histories", *remote, *branch});
    if (!Step(pull_from, messages)) return false;
  }
  if (!Ask({"rev-parse", "--verify", "-q", "HEAD"}, messages)) {
    Say(messages, "nothing was sent: no memo has been committed yet");
    return true;
  }
  if (!Step({"push", "-u", *remote, *branch}, messages)) return false;
  Say(messages, "synced with " + *remote + "/" + *branch);
  return true;
}

}  // namespace

std::string ChangeSummary(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> old_memos = SplitMemos(before);
  const std::vector<std::string_view> new_memos = SplitMemos(after);
  // The memos both hold, as a multiset: each old memo is kept while the new file still has a
  // copy of it not yet matched.
  std::map<std::string_view, size_t> in_new;
  for (const std::string_view memo : new_memos) ++in_new[memo];
  std::vector<bool> old_kept(old_memos.size());
  std::map<std::string_view, size_t> kept;
  for (size_t i = 0; i < old_memos.size(); ++i) {
    if (auto found = in_new.find(old_memos[i]); found != in_new.end() && found->second > 0) {
      --found->second;
      ++kept[old_memos[i]];
      old_kept[i] = true;
    }
  }
  std::vector<bool> new_kept(new_memos.size());
  for (size_t j = 0; j < new_memos.size(); ++j) {
    if (auto found = kept.find(new_memos[j]); found != kept.end() && found->second > 0) {
      --found->second;
      new_kept[j] = true;
    }
  }
  // Between the k-th and the (k+1)-th kept memo of each side, a memo gone and a memo come with
  // the same title pair off as an edit (what edit does: the memo replaced in its place); the
  // rest were removed and added.
  size_t added = 0, edited = 0, removed = 0;
  size_t i = 0, j = 0;
  while (i < old_memos.size() || j < new_memos.size()) {
    // The titles come here, counted: a gap may hold every memo of a file.
    std::unordered_map<std::string_view, size_t> come;
    for (; j < new_memos.size() && !new_kept[j]; ++j) {
      ++come[TitleOf(new_memos[j])];
      ++added;
    }
    for (; i < old_memos.size() && !old_kept[i]; ++i) {
      const auto same = come.find(TitleOf(old_memos[i]));
      if (same == come.end() || same->second == 0) {
        ++removed;
        continue;
      }
      --same->second;
      ++edited;
      --added;
    }
    if (i < old_memos.size()) ++i;
    if (j < new_memos.size()) ++j;
  }
  std::vector<std::string> parts;
  if (added > 0) parts.push_back("added " + Counted(added, "memo"));
  if (edited > 0)
    parts.push_back("edited " + (parts.empty() ? Counted(edited, "memo") : std::to_string(edited)));
  if (removed > 0)
    parts.push_back("removed " +
                    (parts.empty() ? Counted(removed, "memo") : std::to_string(removed)));
  if (parts.empty()) {
    return old_memos == new_memos ? "Changed the data file outside its memos"
                                  : "Reordered the memos";
  }
  std::string summary;
  for (const std::string& part : parts) summary += (summary.empty() ? "" : ", ") + part;
  summary[0] = static_cast<char>(summary[0] - 'a' + 'A');
  return summary;
}

int SyncDataFile(const Directory& directory, std::FILE* messages) {
  const GitRun inside =
      RunGit({"rev-parse", "--is-inside-work-tree"}, GitOutput::kCaptured, messages);
  if (!inside.started) {
    Say(messages, std::string("git could not be started (") + std::strerror(errno) +
                      "); sync needs git installed");
    return 1;
  }
  if (inside.status != 0 || inside.out != "true\n") {
    std::string here = "the current directory";
    if (char* const path = ::getcwd(nullptr, 0)) {
      here = path;
      std::free(path);
    }
    Say(messages, here +
                      " is not in a git work tree; to keep the memos in git, run there: "
                      "git init (then git remote add origin URL, to send them to another "
                      "repository), and zimvel sync again");
    return 1;
  }
  // git keeps a link as a link: the memos where it leads would never be carried.
  struct stat data_stat {};
  if (::lstat(kDataFileName.data(), &data_stat) == 0 && S_ISLNK(data_stat.st_mode)) {
    Say(messages, std::string(kDataFileName) +
                      " is a symbolic link, which git would keep in place of the memos; sync "
                      "in the directory of the file it leads to");
    return 1;
  }
  bool attributes_added = false;
  if (!SetUpDriver(messages) || !SetUpAttributes(messages, attributes_added)) return 1;
  // .gitattributes goes into the commit when this sync wrote the line or HEAD lacks it.
  struct stat attributes_stat {};
  const bool with_attributes =
      attributes_added ||
      (::lstat(kAttributesFile.data(), &attributes_stat) == 0 &&
       !HasAttributesLine(
           Read({"cat-file", "blob", "HEAD:./" + std::string(kAttributesFile)}, messages)
               .value_or("")));
  bool committed = false;
  if (!CommitDataFile(directory, with_attributes, messages, committed)) return 1;
  if (!committed) Say(messages, "nothing to commit: the memos are as last committed");
  return PullAndPush(messages) ? 0 : 1;
}

}  // namespace zimvel
