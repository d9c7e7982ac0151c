/*
 * Builds the program's help as strings and hands them to the caller; it prints nothing and sets no
 * exit status. One short form per command is the shared piece: a command's own help puts it above
 * a written description, and the usage line puts it above a pointer to that help. A command
 * without a description of its own gets the whole usage, a fixed text with its own copy of the
 * forms. No state is kept, so calls may come in any order. Nothing ties these texts to the reading
 * of the arguments, so an option changed there must be changed here by hand.
 */
#include "commands/help.h"

namespace zimvel {
namespace {

// Gives the bare form, without "Usage: " or a line end, because CommandHelp and UsageLine each put
// their own words around it. The pointer is to a string literal, which lives as long as the
// program, so a caller may keep it and must not free it.
const char* Synopsis(Command command) {
  switch (command) {
    case Command::kList:
      return "zimvel [-C DIR] list";
    case Command::kShow:
      return "zimvel [-C DIR] show N...";
    case Command::kFind:
      return "zimvel [-C DIR] find [-i] [-n] TEXT";
    case Command::kExport:
      return "zimvel [-C DIR] export [--format=json|markdown|text]";
    case Command::kAdd:
      return "zimvel [-C DIR] add [TITLE]";
    case Command::kEdit:
      return "zimvel [-C DIR] edit N";
    case Command::kRemove:
      return "zimvel [-C DIR] remove N [--title=TITLE]";
    case Command::kImport:
      return "zimvel [-C DIR] import [FILE]";
    case Command::kPrint:
      return "zimvel [-C DIR] print N | print --feed";
    // The two forms stand apart because the number of files picks between them: three are BASE
    // OURS THEIRS, two are OURS THEIRS.
    case Command::kMerge:
      return "zimvel [-C DIR] merge BASE OURS THEIRS | merge OURS THEIRS";
    case Command::kSync:
      return "zimvel [-C DIR] sync";
    case Command::kHelp:
      return "zimvel help [COMMAND]";
    // kScreens and kVersion land here. A command added to the enum without a case of its own would
    // also get this general form, and the default keeps a compiler's warning on unhandled
    // enumerators quiet.
    default:
      return "zimvel [-C DIR] [COMMAND [ARGS...]]";
  }
}

}  // namespace

// Not put together from Synopsis, so a command's form stands in both places and a change to one
// must be made in the other. The wording may differ: merge is "[BASE] OURS THEIRS" here and two
// forms joined by "|" there.
std::string WholeUsage() {
  // The adjacent literals are joined when compiled, so each piece carries its own "\n" and leading
  // spaces. Descriptions start after 40 characters: "Usage: zimvel [-C DIR]" takes 22 and 18
  // spaces follow. A form too long for that, such as find's, which ends at 42, has its description
  // on the next line. The exit statuses at the end repeat the values in exit_status.h (kDone 0,
  // kNothingToShow and kRefused 1, kBadCommandLine 2) and must change with them.
  return "Usage: zimvel [-C DIR]                  the screens, in an 80 x 25 terminal\n"
         "       zimvel [-C DIR] list             every memo: its number, a tab, its title\n"
         "       zimvel [-C DIR] show N...        memo N: its title, then its lines\n"
         "       zimvel [-C DIR] find [-i] [-n] TEXT\n"
         "                                        the memos whose title or a line holds TEXT\n"
         "       zimvel [-C DIR] export [--format=json|markdown|text]\n"
         "                                        every memo, for a backup or another program\n"
         "       zimvel [-C DIR] add [TITLE]      a new memo, from stdin or your editor\n"
         "       zimvel [-C DIR] edit N           memo N in your editor, put back in place\n"
         "       zimvel [-C DIR] remove N [--title=TITLE]\n"
         "                                        memo N removed (if it has that title)\n"
         "       zimvel [-C DIR] import [FILE]    the memos of an export's JSON, added\n"
         "       zimvel [-C DIR] print N | print --feed\n"
         "                                        memo N to the printer, as F5 prints it\n"
         "       zimvel [-C DIR] merge [BASE] OURS THEIRS\n"
         "                                        memo files merged memo by memo into OURS\n"
         "       zimvel [-C DIR] sync             the memos committed, pulled and pushed by git\n"
         "       zimvel help [COMMAND] | zimvel [COMMAND] -h, --help | zimvel --version\n"
         "A memo keeper for an 80 x 25 colour terminal, driven by function keys.\n"
         "\n"
         "Main menu:  F1 view a memo   F3 create a memo   F5 delete the data file   F7 quit\n"
         "Memos are kept in the plain-text file Zimvel.Txt in the current directory, or in\n"
         "DIR with -C DIR (--directory=DIR), or where ZIMVEL_DIR says when there is no -C:\n"
         "ZIMVEL_DIR=~/memos keeps one set of memos wherever you start. The commands need\n"
         "no terminal; those that change the file do it whole or not at all, as the\n"
         "screens do, and check the text first.\n"
         "Printing goes to /dev/lp0, or where ZIMVEL_PRINTER says: a device or file path,\n"
         "or |command to pipe each print into a command (for example \"|lp -o raw\").\n"
         "\n"
         "Exit status of the commands: 0 done; 1 nothing to show (no data file, no memo N,\n"
         "no match for find), a change refused (nothing written) or a failure; 2 a bad\n"
         "command line.\n";
}

// Returns the usage line followed by the command's description, or the whole usage for a command
// that has none. The descriptions state promises that other code keeps, so a change in what a
// command does belongs here too.
std::string CommandHelp(Command command) {
  // Starting from a std::string is what makes the + work, as two C strings cannot be added. Each
  // case below then appends one joined literal to a copy of this line.
  const std::string usage = std::string("Usage: ") + Synopsis(command) + "\n";
  // There is no default on purpose of the check it allows: with every enumerator named, a compiler
  // that warns on unhandled ones can point out a new command that has no help.
  switch (command) {
    case Command::kList:
      return usage +
             "Lists every memo of the data file: its number, a tab and its title, one memo a\n"
             "line, numbered as the memo list (F1) numbers them.\n"
             "\n"
             "Example:\n"
             "  zimvel list | grep -i dentist\n";
    case Command::kShow:
      return usage +
             "Shows memo N: its title on the first line, then its lines, without the closing\n"
             "\"**\". N is the number the memo list shows (1 for the first memo); several\n"
             "memos are shown one after the other, in the order given.\n"
             "\n"
             "Examples:\n"
             "  zimvel show 3\n"
             "  zimvel -C ~/notes show 1 2 | less\n";
    case Command::kFind:
      return usage +
             "Lists the memos whose title or a line holds TEXT (plain text, no patterns):\n"
             "number, tab, title. Exit status 1, and no message, when none does.\n"
             "\n"
             "  -i, --ignore-case  letters match whatever their case\n"
             "  -n, --line-number  each matching line instead, as N:L:text (L 0 for the title)\n"
             "  --                 what follows is TEXT, even when it starts with '-'\n"
             "\n"
             "Examples:\n"
             "  zimvel find -i milk\n"
             "  zimvel find -n 'call back'\n";
    // The default named here is the initial value of CommandLine::format, kJson; the two have to
    // agree.
    case Command::kExport:
      return usage +
             "Writes out every memo.\n"
             "\n"
             "  --format=json      (the default) an array of {\"number\", \"title\", \"lines\"},\n"
             "                     UTF-8: each byte of the file as the character it shows\n"
             "  --format=markdown  each memo as a \"## title\" heading and its lines\n"
             "  --format=text      the memos as the data file holds them (CR LF, each closed\n"
             "                     by \"**\"), whatever the locale: a copy Zimvel reads back\n"
             "\n"
             "Examples:\n"
             "  zimvel export > memos.json\n"
             "  zimvel export --format=text > Zimvel.Txt.copy\n";
    // TITLE left out and TITLE given but empty are different cases, which CommandLine keeps apart
    // with `has_title`: the first takes the title from the input, the second is an empty title and
    // is refused. In the printf example the doubled backslashes show as "\n", left for the shell's
    // printf to turn into line ends.
    case Command::kAdd:
      return usage +
             "Adds a memo at the end of the data file: TITLE as its title and the lines of\n"
             "standard input as its lines, or, with no TITLE, the first line of standard input\n"
             "as its title. When standard input is a terminal, the memo is written in your\n"
             "editor instead, as for edit: the title on the first line (TITLE, when given),\n"
             "then the lines; text refused or not written is kept and its file named.\n"
             "Says \"Added memo N: TITLE\" on standard error, where N is the number the memo\n"
             "got. The data file is made when it is missing. Under a UTF-8 locale the\n"
             "text is UTF-8, each character stored as its code page 437 byte; under any other\n"
             "locale its bytes are stored as they are. Lines end in LF or CR LF.\n"
             "Refused, with nothing written and the line named: an empty or blank title, a\n"
             "character code page 437 cannot hold, a NUL or Ctrl-Z, a carriage return inside a\n"
             "line, a line that is exactly \"**\" (it would end the memo early), text that is\n"
             "not UTF-8. Lines may be of any length; the memo may have no line at all.\n"
             "\n"
             "Examples:\n"
             "  zimvel add Groceries <<'EOF'\n"
             "  milk\n"
             "  bread\n"
             "  EOF\n"
             "  printf 'Call back\\nask about the invoice\\n' | zimvel add\n";
    // Status 0 is what RunEditor returns for an editor that ended well; one ended by signal 9
    // gives 137 and a shell that could not be run gives 127, so both count as a failed editor. The
    // 'code --wait' example works because RunEditor hands the setting to the shell as a command
    // with the path added, not as one program name.
    case Command::kEdit:
      return usage +
             "Opens memo N in an editor ($VISUAL, else $EDITOR, else vi) as a private file\n"
             "(mode 0600, in $TMPDIR or /tmp): its title on the first line, then its lines.\n"
             "When the editor ends with status 0 and the text changed, the memo is put back in\n"
             "its place, every other memo byte for byte as it was; the text is checked as for\n"
             "add. Nothing is written when the text is unchanged or the editor fails. When\n"
             "changed text is not written (refused, memo N changed meanwhile, a failure), the\n"
             "file is kept and its path said, so nothing typed is lost.\n"
             "\n"
             "Examples:\n"
             "  zimvel edit 3\n"
             "  EDITOR='code --wait' zimvel edit 3\n";
    // The guard matters because numbers go by place: once memo 1 is removed, the former memo 2 is
    // memo 1, and the same command run again would mean another memo.
    case Command::kRemove:
      return usage +
             "Removes memo N from the data file, as F9 on its memo screen does, and says\n"
             "\"Removed memo N: TITLE\" on standard error. With --title, only when memo N still\n"
             "has that title: a script's guard against numbers that moved.\n"
             "\n"
             "Examples:\n"
             "  zimvel remove 3\n"
             "  zimvel remove 1 --title=Groceries\n";
    // JsonReader takes the keys in any order, needs "title" and "lines", and lets "number" be
    // absent; an unknown or repeated key is refused. So {"title":"a","lines":[]} is a whole memo.
    // ReadMemosJson in its block form hands over each memo before the next is read, so "all or
    // none" holds only if nothing is written until the read has succeeded.
    case Command::kImport:
      return usage +
             "Adds every memo of a JSON file in the shape export writes (standard input when\n"
             "no FILE is given, or FILE is -) at the end of the data file, in order, in one\n"
             "append: all of them or, when one is refused, none. Each memo is checked as for\n"
             "add. The memos' \"number\" is not used: they are numbered where they land, and\n"
             "standard error says which (\"Imported 40 memos: 12 to 51\"). The JSON is held\n"
             "to JSON's grammar (RFC 8259) and must be UTF-8.\n"
             "\n"
             "Examples:\n"
             "  zimvel import memos.json\n"
             "  zimvel export | zimvel -C ~/other import\n";
    // The quotes around '|lp -o raw' in the example are needed: without them the shell would take
    // the bar as its own pipe.
    case Command::kPrint:
      return usage +
             "Prints memo N byte for byte as F5 on its memo screen prints it (the heading\n"
             "dated today), to /dev/lp0 or where ZIMVEL_PRINTER says; --feed sends the page\n"
             "feed of F7.\n"
             "\n"
             "Examples:\n"
             "  zimvel print 3\n"
             "  ZIMVEL_PRINTER='|lp -o raw' zimvel print 3 && zimvel print --feed\n";
    // In the driver line git replaces %O, %A and %B with the common ancestor, our version and
    // theirs, which is the order BASE OURS THEIRS. Git takes the result from the %A file, and that
    // is why the merge writes over OURS; another order in the example would lose the result.
    // ZIMVEL_DIR is left out by TakeDirectoryFromEnvironment.
    case Command::kMerge:
      return usage +
             "Merges memo files memo by memo and writes the result over OURS, whole or not\n"
             "at all, as every change is written. The files are named relative to the\n"
             "current directory (ZIMVEL_DIR plays no part) and may have any name.\n"
             "\n"
             "With BASE, the version both started from (the form of a git merge driver):\n"
             "each side's changes are taken: a memo added on one side is added at its place,\n"
             "one removed on one side and unchanged on the other is removed, one edited on\n"
             "one side is replaced. Where both sides changed the same memos differently\n"
             "(both added at the end, both edited one memo), the result keeps OURS' memos,\n"
             "then THEIRS' that OURS does not already hold, and standard error says so\n"
             "(\"kept both versions of memo 12: Shopping\"). A memo removed on one side and\n"
             "edited on the other is kept as edited. Nothing either side added or edited is\n"
             "ever dropped, and no conflict marker is ever written.\n"
             "\n"
             "Without BASE (a conflict copy left by a file-sync tool): every memo of OURS in\n"
             "its order, and each memo of THEIRS that OURS lacks after the memos it follows\n"
             "in THEIRS. With no base, a removal on one side cannot be told from an addition\n"
             "on the other: a memo removed on one side comes back.\n"
             "\n"
             "Memos are compared whole, byte for byte as the file holds them, and read as\n"
             "the memo list reads them. What a file holds beyond whole memos is kept byte\n"
             "for byte: a last memo without its \"**\" line, or lines ending in LF alone\n"
             "(which read as one line), stay as they are while last; one that now has a memo\n"
             "after it gets the line end and \"**\" a save would write first. What follows\n"
             "the first Ctrl-Z is no memo: it is taken as it is from the side that changed it\n"
             "(from OURS when both did, which standard error says), without BASE from OURS,\n"
             "or from THEIRS when OURS has none.\n"
             "\n"
             "Exit status: 0 merged; 1 a file could not be read or written, or OURS was\n"
             "replaced meanwhile (OURS is left as it was); 2 a bad command line.\n"
             "\n"
             "Examples:\n"
             "  git config merge.zimvel.driver 'zimvel merge %O %A %B'\n"
             "  zimvel merge Zimvel.Txt 'Zimvel (conflicted copy).Txt'\n";
    // The two settings work as a pair: the attribute names the driver "zimvel", and
    // merge.zimvel.driver says what to run for that name, so the names must match. The attribute
    // is committed and travels with the memos, but a repository's config is not cloned, so each
    // machine's copy needs its own.
    case Command::kSync:
      return usage +
             "Carries the memos between machines through git. The data file's directory must\n"
             "lie in a git work tree. The first sync sets up the memo-wise merge there: the\n"
             "line \"Zimvel.Txt merge=zimvel\" at the end of .gitattributes (committed with\n"
             "the memos) and merge.zimvel.driver in the repository's own config (this program\n"
             "by its full path; nothing global). Each sync then commits Zimvel.Txt when it\n"
             "changed (and .gitattributes, nothing else), the message saying what changed\n"
             "(\"Added 2 memos, removed 1\"); pulls with a merge (git pull --no-rebase: your\n"
             "history is never rebased), Zimvel.Txt merged memo by memo, so that no memo added\n"
             "or edited on either side is lost and no conflict marker gets in; and pushes. A\n"
             "branch with no upstream is pushed to the repository's one remote and tracks it\n"
             "(git push -u); with no remote the memos are committed and nothing is sent. When\n"
             "git fails, its output is shown as it printed it, then the command that failed,\n"
             "and the status is 1. See \"Memos on several machines\" in the manual page.\n"
             "\n"
             "Examples:\n"
             "  git init ~/memos && git -C ~/memos remote add origin ssh://host/memos.git\n"
             "  zimvel -C ~/memos sync\n";
    // These three have no description here. kScreens is also the initial value of
    // CommandLine::help_on, so help asked for without a command comes this way.
    case Command::kHelp:
    case Command::kScreens:
    case Command::kVersion:
      break;
  }
  // Stands after the switch so that a value with no case still returns a text; running off the end
  // of the function would be undefined.
  return WholeUsage();
}

// Gives two lines, not one. For kList they are "Usage: zimvel [-C DIR] list" and "Try 'zimvel help
// list' for more."
std::string UsageLine(Command command) {
  // kScreens is set apart because its CommandName is empty, which would leave "zimvel help " with
  // a trailing space; kHelp because its help is the whole usage anyway. The two branches differ in
  // type, and the literal is converted to std::string. CommandName must not give null here, as
  // appending null to a string is undefined.
  const std::string help = command == Command::kScreens || command == Command::kHelp
                               ? "zimvel help"
                               : std::string("zimvel help ") + CommandName(command);
  return std::string("Usage: ") + Synopsis(command) + "\nTry '" + help + "' for more.\n";
}

}  // namespace zimvel
