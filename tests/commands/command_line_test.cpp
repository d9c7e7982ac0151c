// Reading the command line: what each form asks for, and every refusal with the command
// whose usage goes with it.
#include "commands/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

namespace zimvel {
namespace {

// Splits a line into words with operator>>, so runs of blanks count as one separator and quotes
// mean nothing. An empty line gives no words at all, which is how the "" row stands for a call
// without arguments. It can't make an empty word or a word with a space in it, so cases that need
// those hand ReadCommandLine a list of words instead.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// A line that names no command asks for kScreens, with or without a directory. Each directory
// given is appended in the order typed, so "-C a -C b show 1" yields {"a", "b"} rather than the
// last one alone. A path is kept as it was typed: "~/memos" comes back with its tilde.
TEST(CommandLine, WhatEachFormAsksFor) {
  struct Case {
    const char* line;
    Command command;
    std::vector<std::string> directories;
  };
  const Case cases[] = {
      {"", Command::kScreens, {}},
      {"-C notes", Command::kScreens, {"notes"}},
      {"--directory=notes", Command::kScreens, {"notes"}},
      {"--directory notes list", Command::kList, {"notes"}},
      {"-Cnotes list", Command::kList, {"notes"}},
      {"-C a -C b show 1", Command::kShow, {"a", "b"}},
      {"list", Command::kList, {}},
      {"--help", Command::kHelp, {}},
      {"--version", Command::kVersion, {}},
      {"help", Command::kHelp, {}},
      {"export", Command::kExport, {}},
      {"-C ~/memos sync", Command::kSync, {"~/memos"}},
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(Words(c.line));
    // An empty refusal is the sign that the line was accepted. EXPECT rather than ASSERT lets the
    // rest of the row and the later rows still run after a mismatch, and the streamed line tells
    // which row it was.
    EXPECT_EQ(line.refusal, "") << c.line;
    EXPECT_EQ(line.command, c.command) << c.line;
    EXPECT_EQ(line.directories, c.directories) << c.line;
  }
}

// Numbers keep their order and their repeats, so "show 3 1 3" gives {3, 1, 3}. Leading zeros don't
// switch to octal or cause a refusal: "007" is 7. A number too large for 64 bits is held at
// UINT64_MAX instead of wrapping round to some smaller number that a memo could have.
TEST(CommandLine, ShowTakesWholeNumbersFromOne) {
  struct Case {
    const char* line;
    std::vector<uint64_t> numbers;
  };
  const Case cases[] = {
      {"show 3", {3}},
      {"show 3 1 3", {3, 1, 3}},
      {"show 007", {7}},
      {"show -- 2", {2}},
      {"show 18446744073709551615", {UINT64_MAX}},
      {"show 99999999999999999999999", {UINT64_MAX}},  // well formed: a memo no file has
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(Words(c.line));
    EXPECT_EQ(line.refusal, "") << c.line;
    EXPECT_EQ(line.numbers, c.numbers) << c.line;
  }
}

// Options may stand before or after the text, and "-in" sets both flags just as "-i -n" would. A
// lone "-" is text, not an option. After "--" each word is text even if it looks like an option,
// so "find -i -- --help" searches for "--help" and doesn't ask for help.
TEST(CommandLine, FindOptionsAnywhereBeforeTheirEnd) {
  struct Case {
    const char* line;
    std::string text;
    bool ignore_case;
    bool line_numbers;
  };
  const Case cases[] = {
      {"find milk", "milk", false, false},
      {"find -i milk", "milk", true, false},
      {"find -n milk", "milk", false, true},
      {"find -in milk", "milk", true, true},
      {"find milk -ni", "milk", true, true},
      {"find --ignore-case --line-number milk", "milk", true, true},
      {"find -- -i", "-i", false, false},
      {"find -", "-", false, false},
      {"find -i -- --help", "--help", true, false},
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(Words(c.line));
    EXPECT_EQ(line.refusal, "") << c.line;
    EXPECT_EQ(line.command, Command::kFind) << c.line;
    EXPECT_EQ(line.text, c.text) << c.line;
    EXPECT_EQ(line.ignore_case, c.ignore_case) << c.line;
    EXPECT_EQ(line.line_numbers, c.line_numbers) << c.line;
  }
  // The words are listed by hand because Words would drop the empty one.
  EXPECT_EQ(ReadCommandLine({"find", ""}).text, "") << "an empty text is a text";
}

// Without --format the answer is kJson. A repeated --format is accepted, with the later value
// replacing the earlier one.
TEST(CommandLine, ExportFormats) {
  struct Case {
    const char* line;
    ExportFormat format;
  };
  const Case cases[] = {
      {"export", ExportFormat::kJson},
      {"export --format=json", ExportFormat::kJson},
      {"export --format=markdown", ExportFormat::kMarkdown},
      {"export --format text", ExportFormat::kText},
      {"export --format=text --format=json", ExportFormat::kJson},  // the last one counts
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(Words(c.line));
    EXPECT_EQ(line.refusal, "") << c.line;
    EXPECT_EQ(line.format, c.format) << c.line;
  }
}

TEST(CommandLine, TheCommandsThatChangeTheFileAndPrint) {
  struct Case {
    // Words are given one by one here, since some titles are empty or contain a space.
    std::vector<std::string> words;
    Command command;
    std::vector<uint64_t> numbers;
    // No value means no title was given; an empty string means one was given and is empty. The two
    // must stay apart: {"add"} and {"add", ""} differ in nothing else.
    std::optional<std::string> title;
    // Empty both for a bare "import" and for "import -", so the two read alike. "-" is special to
    // import only in this way; for add it is an ordinary title.
    std::string file;
    bool feed;
  };
  const Case cases[] = {
      {{"add"}, Command::kAdd, {}, {}, "", false},
      {{"add", "Groceries"}, Command::kAdd, {}, "Groceries", "", false},
      {{"add", "two words"}, Command::kAdd, {}, "two words", "", false},
      {{"add", ""}, Command::kAdd, {}, "", "", false},  // given, and refused as empty later
      {{"add", "--", "-x"}, Command::kAdd, {}, "-x", "", false},
      {{"add", "-"}, Command::kAdd, {}, "-", "", false},
      {{"edit", "3"}, Command::kEdit, {3}, {}, "", false},
      {{"edit", "--", "3"}, Command::kEdit, {3}, {}, "", false},
      {{"remove", "2"}, Command::kRemove, {2}, {}, "", false},
      {{"remove", "2", "--title=Call back"}, Command::kRemove, {2}, "Call back", "", false},
      {{"remove", "--title", "T", "2"}, Command::kRemove, {2}, "T", "", false},
      {{"remove", "2", "--title="}, Command::kRemove, {2}, "", "", false},
      {{"import"}, Command::kImport, {}, {}, "", false},
      {{"import", "-"}, Command::kImport, {}, {}, "", false},
      {{"import", "memos.json"}, Command::kImport, {}, {}, "memos.json", false},
      {{"import", "--", "-memos.json"}, Command::kImport, {}, {}, "-memos.json", false},
      {{"print", "7"}, Command::kPrint, {7}, {}, "", false},
      {{"print", "--feed"}, Command::kPrint, {}, {}, "", true},
  };
  for (const Case& c : cases) {
    // The trace adds the row's first two words to each failure below, so the checks need no
    // message of their own. The size test keeps words[1] from being read in one-word rows such as
    // {"add"}; each row needs at least one word.
    SCOPED_TRACE(c.words.size() > 1 ? c.words[0] + " " + c.words[1] : c.words[0]);
    const CommandLine line = ReadCommandLine(c.words);
    EXPECT_EQ(line.refusal, "");
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.numbers, c.numbers);
    // has_title has to be checked beside title, because a missing title and an empty one both
    // leave title as "".
    EXPECT_EQ(line.has_title, c.title.has_value());
    EXPECT_EQ(line.title, c.title.value_or(""));
    EXPECT_EQ(line.file, c.file);
    EXPECT_EQ(line.feed, c.feed);
  }
}

// Asking for help turns the command into kHelp and moves the command asked about to help_on. Plain
// "help" and "help help" both point to kScreens. Help also wins over operands that would otherwise
// be refused: "show 0" is an error, yet "show 0 --help" gives the help on show.
TEST(CommandLine, HelpOnEachCommand) {
  struct Case {
    const char* line;
    Command on;
  };
  const Case cases[] = {
      {"help", Command::kScreens},         {"help list", Command::kList},
      {"help help", Command::kScreens},    {"show --help", Command::kShow},
      {"show 0 --help", Command::kShow},   {"find -i --help", Command::kFind},
      {"export --help", Command::kExport}, {"help add", Command::kAdd},
      {"edit --help", Command::kEdit},     {"remove 1 --help", Command::kRemove},
      {"help import", Command::kImport},   {"print --feed --help", Command::kPrint},
      {"help sync", Command::kSync},       {"sync -h", Command::kSync},
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(Words(c.line));
    EXPECT_EQ(line.refusal, "") << c.line;
    EXPECT_EQ(line.command, Command::kHelp) << c.line;
    EXPECT_EQ(line.help_on, c.on) << c.line;
  }
}

// The usage shown follows the command once one has been recognised; before that it is the one for
// kScreens. So "--bogus" goes with kScreens, while "sync --rebase" goes with kSync and "help
// bogus" with kHelp. Command names are matched by case, hence "LIST" is refused. For print, a
// number and --feed exclude each other, but one of them is required.
TEST(CommandLine, RefusalsAndTheUsageThatGoesWithThem) {
  struct Case {
    const char* line;
    Command usage_of;
  };
  const Case cases[] = {
      {"bogus", Command::kScreens},
      {"Zimvel.Txt", Command::kScreens},
      {"--bogus", Command::kScreens},
      {"-x", Command::kScreens},
      {"-C", Command::kScreens},
      {"--directory", Command::kScreens},
      {"--help list", Command::kScreens},
      {"--version extra", Command::kScreens},
      {"LIST", Command::kScreens},
      {"list extra", Command::kList},
      {"sync origin", Command::kSync},
      {"sync --rebase", Command::kSync},
      {"show", Command::kShow},
      {"show 0", Command::kShow},
      {"show 2.5", Command::kShow},
      {"show x", Command::kShow},
      {"show -1", Command::kShow},
      {"show +1", Command::kShow},
      {"show 1e3", Command::kShow},
      {"show 1 two", Command::kShow},
      {"show --", Command::kShow},
      {"find", Command::kFind},
      {"find -i", Command::kFind},
      {"find -x milk", Command::kFind},
      {"find --regex milk", Command::kFind},
      {"find milk bread", Command::kFind},
      {"export --format=csv", Command::kExport},
      {"export --format", Command::kExport},
      {"export json", Command::kExport},
      {"help bogus", Command::kHelp},
      {"help list show", Command::kHelp},
      {"add one two", Command::kAdd},
      {"add -t x", Command::kAdd},
      {"edit", Command::kEdit},
      {"edit 0", Command::kEdit},
      {"edit 1 2", Command::kEdit},
      {"edit -1", Command::kEdit},
      {"remove", Command::kRemove},
      {"remove x", Command::kRemove},
      {"remove 1 2", Command::kRemove},
      {"remove 1 --title", Command::kRemove},
      {"remove 1 --name=x", Command::kRemove},
      {"import a.json b.json", Command::kImport},
      {"import --all", Command::kImport},
      {"print", Command::kPrint},
      {"print 0", Command::kPrint},
      {"print 1 2", Command::kPrint},
      {"print --feed 1", Command::kPrint},
      {"print 1 --feed", Command::kPrint},
      {"print --eject", Command::kPrint},
  };
  for (const Case& c : cases) {
    const CommandLine line = ReadCommandLine(Words(c.line));
    // Only the presence of a refusal is checked here; TheRefusalsSayWhatIsWrong compares the
    // wording.
    EXPECT_NE(line.refusal, "") << c.line;
    EXPECT_EQ(line.usage_of, c.usage_of) << c.line;
  }
  // An empty word still counts as an operand and fails as a number, unlike in find, where an empty
  // text is accepted.
  EXPECT_NE(ReadCommandLine({"show", ""}).refusal, "") << "an empty number";
}

// Every command reads its options the same way: a value after "=" or in the next word, letters
// bundled, options among the operands, "--" ending them, -h as --help.
TEST(CommandLine, EveryCommandReadsItsOptionsTheSameWay) {
  struct Case {
    std::vector<std::string> words;
    Command command;
    std::vector<std::string> directories;
    std::string value;  // export: the format's name; remove: the title; find: the text
  };
  // An option that needs a value takes the next word whatever it looks like, so "--title --x" sets
  // the title to "--x". With "=", the value starts after the first one: "--title=a=b" gives "a=b".
  // "--directory=" counts as a directory given, {""}, which is not the same as none, {}.
  const Case cases[] = {
      {{"-C", "a", "list"}, Command::kList, {"a"}, ""},
      {{"-Ca", "list"}, Command::kList, {"a"}, ""},
      {{"--directory=a", "list"}, Command::kList, {"a"}, ""},
      {{"--directory", "a", "list"}, Command::kList, {"a"}, ""},
      {{"--directory=", "list"}, Command::kList, {""}, ""},
      {{"-C", "-x", "list"}, Command::kList, {"-x"}, ""},  // a value may start with '-'
      {{"--", "list"}, Command::kList, {}, ""},
      {{"export", "--format=text"}, Command::kExport, {}, "text"},
      {{"export", "--format", "text"}, Command::kExport, {}, "text"},
      {{
           "export",
           "--",
       },
       Command::kExport,
       {},
       "json"},
      {{"remove", "--title=T", "1"}, Command::kRemove, {}, "T"},
      {{"remove", "--title", "T", "1"}, Command::kRemove, {}, "T"},
      {{"remove", "1", "--title", "--x"}, Command::kRemove, {}, "--x"},
      {{"remove", "--title=a=b", "--", "1"}, Command::kRemove, {}, "a=b"},
      {{"find", "-ni", "x"}, Command::kFind, {}, "x"},
      {{"find", "x", "-i", "-n"}, Command::kFind, {}, "x"},
      {{"find", "--", "-n"}, Command::kFind, {}, "-n"},
      {{"list", "-h"}, Command::kHelp, {}, ""},
      {{"find", "-ih"}, Command::kHelp, {}, ""},
      {{"-h"}, Command::kHelp, {}, ""},
      {{"-C", "a", "-h"}, Command::kHelp, {"a"}, ""},
      {{"help", "-h"}, Command::kHelp, {}, ""},
  };
  for (const Case& c : cases) {
    // The whole line goes into the trace, because many rows share their first words and differ
    // only further on.
    std::string shown;
    for (const std::string& word : c.words) shown += word + " ";
    SCOPED_TRACE(shown);
    const CommandLine line = ReadCommandLine(c.words);
    EXPECT_EQ(line.refusal, "");
    EXPECT_EQ(line.command, c.command);
    EXPECT_EQ(line.directories, c.directories);
    // The field that value is compared with depends on the command. Rows for list and help leave
    // value empty, and it isn't looked at for them.
    if (c.command == Command::kExport) {
      // Any value other than "text" stands for kJson, including the "json" of the row that ends
      // its options without naming a format.
      EXPECT_EQ(line.format, c.value == "text" ? ExportFormat::kText : ExportFormat::kJson);
    } else if (c.command == Command::kRemove) {
      EXPECT_TRUE(line.has_title);
      EXPECT_EQ(line.title, c.value);
    } else if (c.command == Command::kFind) {
      EXPECT_EQ(line.text, c.value);
    }
  }
  // The table compares only the text for find, so the flags set by the bundled letters are checked
  // separately here, as is help_on for "-h" after a command.
  const CommandLine find = ReadCommandLine({"find", "-ni", "x"});
  EXPECT_TRUE(find.ignore_case && find.line_numbers) << "both letters of the bundle";
  EXPECT_EQ(ReadCommandLine({"show", "-h"}).help_on, Command::kShow);
}

// Messages are compared in full, so a change of wording must be made here too. An unknown long
// option is quoted whole, with its value, as in '--bogus=1'; from a bundle only the unknown letter
// is quoted, so "-ix" reports '-x'. "-1" is read as an option until "--" makes it an operand, and
// then it is a bad number. A suggestion appears only for a near miss, and case doesn't hinder it:
// "LIST" suggests 'list', while "bogus" gets none.
TEST(CommandLine, TheRefusalsSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> words;
    std::string refusal;
  };
  const Case cases[] = {
      {{"-C"}, "option -C needs a directory"},
      {{"--directory"}, "option --directory needs a directory"},
      {{"export", "--format"}, "option --format needs a format"},
      {{"remove", "1", "--title"}, "option --title needs a title"},
      {{"print", "--feed=yes"}, "option --feed takes no value"},
      {{"list", "--bogus=1"}, "unknown option '--bogus=1'"},
      {{"find", "-x", "milk"}, "unknown option '-x'"},
      {{"find", "-ix", "milk"}, "unknown option '-x'"},
      {{"find", "--line-number", "-ix", "milk"}, "unknown option '-x'"},
      {{"export", "--format=json", "-xi"}, "unknown option '-x'"},
      // A part of a long name is no name, though getopt_long would take it.
      {{"export", "--form=text"}, "unknown option '--form=text'"},
      {{"find", "--ignore", "x"}, "unknown option '--ignore'"},
      {{"--vers"}, "unknown option '--vers'"},
      {{"--versions"}, "unknown option '--versions'"},
      {{"show", "-1"}, "unknown option '-1'"},
      {{"show", "--", "-1"}, "bad memo number '-1'"},
      {{"export", "json"}, "unexpected argument 'json'"},
      {{"--help", "list"}, "unexpected argument 'list'"},
      {{"-h", "--version"}, "--help and --version at once"},
      {{"lst"}, "unknown command 'lst'; did you mean 'list'?"},
      {{"shwo"}, "unknown command 'shwo'; did you mean 'show'?"},
      {{"LIST"}, "unknown command 'LIST'; did you mean 'list'?"},
      {{"exprot"}, "unknown command 'exprot'; did you mean 'export'?"},
      {{"remov"}, "unknown command 'remov'; did you mean 'remove'?"},
      {{"help", "fnd"}, "unknown command 'fnd'; did you mean 'find'?"},
      {{"bogus"}, "unknown command 'bogus'"},
      {{"Zimvel.Txt"}, "unknown command 'Zimvel.Txt'"},
      {{"x"}, "unknown command 'x'"},
  };
  for (const Case& c : cases) {
    // The size test guards words[1], since rows such as {"-C"} have a single word.
    SCOPED_TRACE(c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
    EXPECT_EQ(ReadCommandLine(c.words).refusal, c.refusal);
  }
}

// The typed form is kept beside the parsed number, at the same position, because parsing loses it:
// "007" becomes 7, and each number that is too large becomes the same UINT64_MAX.
TEST(CommandLine, MemoNumbersAreKeptAsTyped) {
  const CommandLine show = ReadCommandLine({"show", "007", "99999999999999999999", "2"});
  // The extra parentheses are needed: without them the macro would split its arguments at the
  // commas inside the braces.
  EXPECT_EQ(show.numbers, (std::vector<uint64_t>{7, UINT64_MAX, 2}));
  EXPECT_EQ(show.numbers_typed, (std::vector<std::string>{"007", "99999999999999999999", "2"}));
  // 18446744073709551616 is UINT64_MAX + 1, the smallest number that no longer fits. The commands
  // that take a single number must keep its typed form as show does.
  for (const char* command : {"edit", "remove", "print"}) {
    const CommandLine line = ReadCommandLine({command, "18446744073709551616"});
    EXPECT_EQ(line.numbers_typed, std::vector<std::string>{"18446744073709551616"}) << command;
  }
}

// The environment is applied as a second step, after the line has been read, and only fills in
// directories when the line gave none. "--directory=" does count as given, so its {""} stays and
// "/memos" is ignored. An empty variable and an unset one (null) both leave directories empty and
// directory_from_environment false.
TEST(CommandLine, ZimvelDirOnlyWithoutDashC) {
  struct Case {
    std::vector<std::string> words;
    const char* zimvel_dir;
    std::vector<std::string> directories;
    bool from_environment;
  };
  const Case cases[] = {
      {{"list"}, "/memos", {"/memos"}, true},
      {{}, "/memos", {"/memos"}, true},
      {{"-C", "here", "list"}, "/memos", {"here"}, false},
      {{"--directory=", "list"}, "/memos", {""}, false},
      {{"list"}, "", {}, false},
      {{"list"}, nullptr, {}, false},
  };
  for (const Case& c : cases) {
    // Not const, because TakeDirectoryFromEnvironment changes the line in place. It gets the
    // variable's value as an argument, so the test needn't touch the environment of the process.
    CommandLine line = ReadCommandLine(c.words);
    TakeDirectoryFromEnvironment(line, c.zimvel_dir);
    EXPECT_EQ(line.directories, c.directories) << (c.zimvel_dir ? c.zimvel_dir : "unset");
    EXPECT_EQ(line.directory_from_environment, c.from_environment);
  }
}

}  // namespace
}  // namespace zimvel
