/*
 * Turns the arguments after the program's name into a CommandLine, without running a command or
 * opening a file. ReadCommandLine takes the directories and the command word, then hands the words
 * after it to that command's reader, such as ReadFind or ReadExport. A reader takes the
 * half-filled CommandLine by value and gives it back, filled further or marked by Refused. Several
 * readers share SplitWords for their options and "--". A caller must look at `refusal` before the
 * other fields, since a refused line keeps what was read so far.
 */
#include "commands/command_line.h"

#include <cstddef>
#include <functional>
#include <string_view>

namespace zimvel {
namespace {

struct Named {
  std::string_view name;
  Command command;
};
// Read both ways, by LookUp from word to command and by CommandName from command to word. kScreens
// and kVersion are left out, so neither can be typed as a command word.
constexpr Named kCommands[] = {{"list", Command::kList},     {"show", Command::kShow},
                               {"find", Command::kFind},     {"export", Command::kExport},
                               {"add", Command::kAdd},       {"edit", Command::kEdit},
                               {"remove", Command::kRemove}, {"import", Command::kImport},
                               {"print", Command::kPrint},   {"help", Command::kHelp}};

bool LookUp(std::string_view word, Command& command) {
  for (const auto& [name, named] : kCommands) {
    if (word == name) {
      command = named;
      return true;
    }
  }
  return false;
}

// `why` must not be empty, as an empty refusal means an accepted line.
CommandLine Refused(CommandLine line, std::string why, Command usage_of) {
  line.refusal = std::move(why);
  line.usage_of = usage_of;
  return line;
}

std::string Quoted(std::string_view word) {
  std::string quoted;
  quoted.reserve(word.size() + 2);
  quoted.push_back('\'');
  quoted.append(word);
  quoted.push_back('\'');
  return quoted;
}

// A memo number: decimal digits only, 1 or more. Past UINT64_MAX it stays there: a number
// well formed, yet of no memo.
bool ReadMemoNumber(std::string_view word, uint64_t& number) {
  if (word.empty()) return false;
  uint64_t value = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return false;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tested before multiplying, so that the product cannot wrap round. After 1844674407370955161
    // a digit 5 gives UINT64_MAX exactly; a digit 6 lowers the limit to 1844674407370955160, so
    // the value becomes UINT64_MAX and stays there for any further digits.
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  number = value;
  // Zero is refused here, "000" included; "007" is 7.
  return value >= 1;
}

// There are no options to know here, so "-1" or a second "--" fails as a bad memo number.
CommandLine ReadShow(CommandLine line, const std::vector<std::string>& args) {
  bool options_over = false;
  for (const std::string& arg : args) {
    if (!options_over && arg == "--") {
      options_over = true;
      continue;
    }
    uint64_t number = 0;
    if (!ReadMemoNumber(arg, number)) {
      return Refused(std::move(line), "bad memo number " + Quoted(arg), Command::kShow);
    }
    line.numbers.push_back(number);
  }
  if (line.numbers.empty()) return Refused(std::move(line), "no memo number", Command::kShow);
  return line;
}

CommandLine ReadFind(CommandLine line, const std::vector<std::string>& args) {
  bool options_over = false;
  // Kept apart from `text`, because an empty TEXT counts as given.
  bool have_text = false;
  for (const std::string& arg : args) {
    // A lone "-" and an empty word are too short to be options and are taken as TEXT. The size
    // test also makes arg[1] below valid.
    const bool option = !options_over && arg.size() > 1 && arg[0] == '-';
    if (option && arg == "--") {
      options_over = true;
    } else if (option && arg == "--ignore-case") {
      line.ignore_case = true;
    } else if (option && arg == "--line-number") {
      line.line_numbers = true;
    } else if (option && arg[1] != '-') {
      // Short flags may be joined: "-in" sets both, while "-ix" is refused with '-x' named.
      for (const char flag : std::string_view(arg).substr(1)) {
        if (flag == 'i') {
          line.ignore_case = true;
        } else if (flag == 'n') {
          line.line_numbers = true;
        } else {
          return Refused(std::move(line), "unknown option " + Quoted(std::string("-") + flag),
                         Command::kFind);
        }
      }
    } else if (option) {
      return Refused(std::move(line), "unknown option " + Quoted(arg), Command::kFind);
    } else if (have_text) {
      return Refused(std::move(line), "one text only, got also " + Quoted(arg), Command::kFind);
    } else {
      line.text = arg;
      have_text = true;
    }
  }
  if (!have_text) return Refused(std::move(line), "no text to look for", Command::kFind);
  return line;
}

// What follows the command, as options (each in `options`, which reads it and returns false
// for one it does not know) and the words that are not options.
struct Words {
  std::vector<std::string> plain;
  std::string unknown;  // the first option not known, when there is one
};

// `option` gets the index by reference, so that an option whose value is the next word can step
// `i` past it.
Words SplitWords(const std::vector<std::string>& args,
                 const std::function<bool(std::string_view arg, size_t& i)>& option) {
  Words words;
  bool options_over = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_over && arg == "--") {
      options_over = true;
    } else if (!options_over && arg.size() > 1 && arg[0] == '-') {
      // `arg` stays bound to the option's own word even when the callback moves `i`, so the right
      // word is reported.
      if (!option(arg, i) && words.unknown.empty()) words.unknown = arg;
    } else {
      words.plain.push_back(arg);
    }
  }
  return words;
}

// SplitWords handles "--" before it asks this, so commands without options still accept it.
const auto kNoOptions = [](std::string_view, size_t&) { return false; };

// The one memo number of edit, remove and print.
CommandLine ReadOneNumber(CommandLine line, const Words& words, Command command) {
  // Reported ahead of a missing number: "edit -5" is refused for the option '-5', since SplitWords
  // takes it for one.
  if (!words.unknown.empty()) {
    return Refused(std::move(line), "unknown option " + Quoted(words.unknown), command);
  }
  if (words.plain.empty()) return Refused(std::move(line), "no memo number", command);
  if (words.plain.size() > 1) {
    return Refused(std::move(line), "one memo number only, got also " + Quoted(words.plain[1]),
                   command);
  }
  uint64_t number = 0;
  if (!ReadMemoNumber(words.plain[0], number)) {
    return Refused(std::move(line), "bad memo number " + Quoted(words.plain[0]), command);
  }
  line.numbers.push_back(number);
  return line;
}

// add [TITLE] and import [FILE]: at most one word.
CommandLine ReadAtMostOne(CommandLine line, const std::vector<std::string>& args, Command command,
                          std::string& word, bool* given = nullptr) {
  const Words words = SplitWords(args, kNoOptions);
  if (!words.unknown.empty()) {
    return Refused(std::move(line), "unknown option " + Quoted(words.unknown), command);
  }
  if (words.plain.size() > 1) {
    return Refused(std::move(line), "unexpected argument " + Quoted(words.plain[1]), command);
  }
  // With no word, `word` and `*given` keep the caller's values. `given` tells an empty title that
  // was typed from no title at all.
  if (!words.plain.empty()) {
    word = words.plain[0];
    if (given != nullptr) *given = true;
  }
  return line;
}

CommandLine ReadAdd(CommandLine line, const std::vector<std::string>& args) {
  std::string title;
  bool given = false;
  line = ReadAtMostOne(std::move(line), args, Command::kAdd, title, &given);
  line.title = std::move(title);
  line.has_title = given;
  return line;
}

CommandLine ReadImport(CommandLine line, const std::vector<std::string>& args) {
  std::string file;
  line = ReadAtMostOne(std::move(line), args, Command::kImport, file);
  line.file = file == "-" ? "" : std::move(file);  // "-" is standard input, as for cat
  return line;
}

CommandLine ReadRemove(CommandLine line, const std::vector<std::string>& args) {
  constexpr std::string_view kTitleIs = "--title=";
  bool title_missing = false;
  // The callback writes into `line` while SplitWords runs, so `line` may be moved from only after
  // this call. Of several titles the last one stays.
  const Words words = SplitWords(args, [&](std::string_view arg, size_t& i) {
    if (arg.starts_with(kTitleIs)) {
      line.title = arg.substr(kTitleIs.size());
    } else if (arg == "--title" && i + 1 < args.size()) {
      // Takes the next word whatever it looks like. For {"--title", "-x", "3"} `i` goes from 0 to
      // 1, "-x" becomes the title, and the loop carries on at "3", the memo number.
      line.title = args[++i];
    } else if (arg == "--title") {
      title_missing = true;
    } else {
      return false;
    }
    line.has_title = true;
    return true;
  });
  // Has a flag of its own because the callback returns true for this case, so `words.unknown` does
  // not show it.
  if (title_missing) return Refused(std::move(line), "--title needs a title", Command::kRemove);
  return ReadOneNumber(std::move(line), words, Command::kRemove);
}

CommandLine ReadPrint(CommandLine line, const std::vector<std::string>& args) {
  const Words words = SplitWords(args, [&](std::string_view arg, size_t&) {
    if (arg != "--feed") return false;
    line.feed = true;
    return true;
  });
  // Decided once all words are split, since --feed may follow a number: "print 3 --feed" is
  // refused below, not read as memo 3.
  if (!line.feed) return ReadOneNumber(std::move(line), words, Command::kPrint);
  if (!words.unknown.empty()) {
    return Refused(std::move(line), "unknown option " + Quoted(words.unknown), Command::kPrint);
  }
  if (!words.plain.empty()) {
    return Refused(std::move(line), "--feed takes no memo number, got " + Quoted(words.plain[0]),
                   Command::kPrint);
  }
  return line;
}

bool ReadFormat(std::string_view name, ExportFormat& format) {
  if (name == "json") {
    format = ExportFormat::kJson;
  } else if (name == "markdown") {
    format = ExportFormat::kMarkdown;
  } else if (name == "text") {
    format = ExportFormat::kText;
  } else {
    return false;
  }
  return true;
}

// Export takes no plain words, so even "--" is refused here. A repeated --format keeps the last
// one, but each name must be known. With no arguments the default in CommandLine stands.
CommandLine ReadExport(CommandLine line, const std::vector<std::string>& args) {
  constexpr std::string_view kFormatIs = "--format=";
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    std::string_view name;
    if (arg.starts_with(kFormatIs)) {
      name = arg.substr(kFormatIs.size());
    } else if (arg == "--format" && i + 1 < args.size()) {
      name = args[++i];
    } else if (arg == "--format") {
      return Refused(std::move(line), "--format needs a format", Command::kExport);
    } else {
      return Refused(std::move(line), "unexpected argument " + Quoted(arg), Command::kExport);
    }
    if (!ReadFormat(name, line.format)) {
      return Refused(std::move(line), "unknown format " + Quoted(name), Command::kExport);
    }
  }
  return line;
}

CommandLine ReadHelp(CommandLine line, const std::vector<std::string>& args) {
  if (args.size() > 1) {
    return Refused(std::move(line), "unexpected argument " + Quoted(args[1]), Command::kHelp);
  }
  // Stays kScreens when no command is named, which asks for the whole usage.
  Command on = Command::kScreens;
  if (!args.empty() && !LookUp(args[0], on)) {
    return Refused(std::move(line), "unknown command " + Quoted(args[0]), Command::kHelp);
  }
  line.help_on = on == Command::kHelp ? Command::kScreens : on;  // help on help: all of it
  return line;
}

}  // namespace

const char* CommandName(Command command) {
  for (const auto& [name, named] : kCommands) {
    // data() ends in a NUL here because each name in the table views a whole string literal.
    if (named == command) return name.data();
  }
  return "";
}

CommandLine ReadCommandLine(const std::vector<std::string>& args) {
  CommandLine line;
  size_t i = 0;
  // What comes before the command: the directories, or --help or --version alone.
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-C" || arg == "--directory") {
      if (i + 1 == args.size()) {
        return Refused(std::move(line), "option " + arg + " needs a directory", Command::kScreens);
      }
      line.directories.push_back(args[++i]);
    } else if (arg.starts_with("-C")) {
      // The exact "-C" was caught above, so at least one character follows: "-Cnotes" gives
      // "notes".
      line.directories.push_back(arg.substr(2));
    } else if (arg.starts_with("--directory=")) {
      line.directories.push_back(arg.substr(std::string_view("--directory=").size()));
    } else if (arg == "--help" || arg == "--version") {
      if (i + 1 < args.size()) {
        return Refused(std::move(line), "unexpected argument " + Quoted(args[i + 1]),
                       Command::kScreens);
      }
      line.command = arg == "--help" ? Command::kHelp : Command::kVersion;
      return line;
    } else if (!arg.empty() && arg[0] == '-') {
      return Refused(std::move(line), "unknown option " + Quoted(arg), Command::kScreens);
    } else {
      break;
    }
  }
  if (i == args.size()) return line;  // the screens

  Command command = Command::kScreens;
  if (!LookUp(args[i], command)) {
    return Refused(std::move(line), "unknown command " + Quoted(args[i]), Command::kScreens);
  }
  // Leaves out the command word, so that the readers count their arguments from 0.
  const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                      args.end());
  // Set ahead of the readers, so that a line they refuse still carries its command.
  line.command = command;
  if (command == Command::kHelp) return ReadHelp(std::move(line), rest);
  // COMMAND --help, anywhere before a "--".
  for (const std::string& arg : rest) {
    if (arg == "--") break;
    // Comes before the command's own reader, so "show abc --help" gives the help rather than
    // refusing 'abc', while "find -- --help" looks for the text "--help".
    if (arg == "--help") {
      line.command = Command::kHelp;
      line.help_on = command;
      return line;
    }
  }
  switch (command) {
    case Command::kList:
      if (!rest.empty()) {
        return Refused(std::move(line), "unexpected argument " + Quoted(rest[0]), command);
      }
      return line;
    case Command::kShow:
      return ReadShow(std::move(line), rest);
    case Command::kFind:
      return ReadFind(std::move(line), rest);
    case Command::kExport:
      return ReadExport(std::move(line), rest);
    case Command::kAdd:
      return ReadAdd(std::move(line), rest);
    case Command::kEdit:
      return ReadOneNumber(std::move(line), SplitWords(rest, kNoOptions), command);
    case Command::kRemove:
      return ReadRemove(std::move(line), rest);
    case Command::kImport:
      return ReadImport(std::move(line), rest);
    case Command::kPrint:
      return ReadPrint(std::move(line), rest);
    // Not reached with the present table: help returned above, and LookUp yields neither kScreens
    // nor kVersion. A command added to the table needs a case here, or its arguments are accepted
    // unread.
    default:
      return line;
  }
}

}  // namespace zimvel
