#include "commands/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <span>
#include <string_view>

namespace zimvel {
namespace {

struct Named {
  std::string_view name;
  Command command;
};
constexpr Named kCommands[] = {
    {"list", Command::kList},     {"show", Command::kShow},     {"find", Command::kFind},
    {"export", Command::kExport}, {"add", Command::kAdd},       {"edit", Command::kEdit},
    {"remove", Command::kRemove}, {"import", Command::kImport}, {"print", Command::kPrint},
    {"merge", Command::kMerge},   {"sync", Command::kSync},     {"help", Command::kHelp}};

bool LookUp(std::string_view word, Command& command) {
  for (const auto& [name, named] : kCommands) {
    if (word == name) {
      command = named;
      return true;
    }
  }
  return false;
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// How many letters to put in, take out, change or swap with their neighbour to make `from`
// into `to`, case aside (the optimal string alignment distance).
size_t Distance(std::string_view from, std::string_view to) {
  std::vector<std::vector<size_t>> d(from.size() + 1, std::vector<size_t>(to.size() + 1));
  for (size_t i = 0; i <= from.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= to.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= from.size(); ++i) {
    for (size_t j = 1; j <= to.size(); ++j) {
      const size_t changed = Lower(from[i - 1]) == Lower(to[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + changed});
      if (i > 1 && j > 1 && Lower(from[i - 1]) == Lower(to[j - 2]) &&
          Lower(from[i - 2]) == Lower(to[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[from.size()][to.size()];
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

// --- Options ------------------------------------------------------------------------------------

// One option of a command: its long name, its letter (0 for none) and, when it takes a value,
// what the value is ("a directory"; null for none).
struct Option {
  const char* name;
  char letter;
  const char* value;
};

constexpr Option kHelpOption{"help", 'h', nullptr};
constexpr Option kTopOptions[] = {
    {"directory", 'C', "a directory"}, kHelpOption, {"version", 0, nullptr}};
constexpr Option kOnlyHelp[] = {kHelpOption};
constexpr Option kFindOptions[] = {
    {"ignore-case", 'i', nullptr}, {"line-number", 'n', nullptr}, kHelpOption};
constexpr Option kExportOptions[] = {{"format", 0, "a format"}, kHelpOption};
constexpr Option kRemoveOptions[] = {{"title", 0, "a title"}, kHelpOption};
constexpr Option kPrintOptions[] = {{"feed", 0, nullptr}, kHelpOption};

// What the words after a command's name hold, in the order given: its options (each with the
// index of its Option and its value) and the other words, its operands.
struct Given {
  struct Chosen {
    size_t option;
    std::string value;
  };
  std::vector<Chosen> options;
  std::vector<std::string> operands;
  bool help = false;
  std::string fault;  // the first option refused, when there is one
  size_t read = 0;    // how many words were read (all of them unless `stop_at_operand`)

  bool Has(size_t option) const {
    return std::any_of(options.begin(), options.end(),
                       [option](const Chosen& chosen) { return chosen.option == option; });
  }
};

// The long option `element` must name in full: getopt_long also takes a part of a name.
bool NamesInFull(std::string_view element, std::string_view name) {
  element.remove_prefix(2);
  return element.substr(0, element.find('=')) == name;
}

// Reads `words` by getopt_long against `table`, the same way for every command: "--opt=value",
// "--opt value", "-x value" and "-xvalue", bundled letters ("-in"), options anywhere among the
// operands, and "--" to end them. With `stop_at_operand` the reading ends at the first operand,
// which is left unread, as for the words before the command.
Given ReadOptions(std::span<const std::string> words, std::span<const Option> table,
                  bool stop_at_operand) {
  // getopt_long wants writable words after a program's name. '-' hands back the operands in
  // order among the options (whatever POSIXLY_CORRECT says), '+' stops at the first; ':'
  // tells a missing value apart from an unknown option.
  std::vector<std::string> storage;
  storage.reserve(words.size() + 1);
  storage.emplace_back("zimvel");
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  for (std::string& word : storage) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(storage.size());

  constexpr int kNoLetter = 256;  // the values of the options without a letter start here
  std::string letters = stop_at_operand ? "+:" : "-:";
  std::vector<option> longs;
  for (size_t i = 0; i < table.size(); ++i) {
    const Option& o = table[i];
    const int value = o.letter != 0 ? o.letter : kNoLetter + static_cast<int>(i);
    longs.push_back({o.name, o.value != nullptr ? required_argument : no_argument, nullptr, value});
    if (o.letter != 0) letters += std::string(1, o.letter) + (o.value != nullptr ? ":" : "");
  }
  longs.push_back({nullptr, 0, nullptr, 0});
  const auto by_value = [&](int value) {
    for (size_t i = 0; i < table.size(); ++i) {
      if (value == (table[i].letter != 0 ? table[i].letter : kNoLetter + static_cast<int>(i))) {
        return i;
      }
    }
    return table.size();
  };

  Given given;
  const auto refuse = [&given](std::string why) {
    if (given.fault.empty()) given.fault = std::move(why);
  };
  optind = 0;  // starts getopt afresh, for every command line read
  opterr = 0;  // its messages are ours
  for (;;) {
    int long_index = -1;
    optarg = nullptr;
    const int c = getopt_long(argc, argv.data(), letters.c_str(), longs.data(), &long_index);
    if (c == -1) break;
    if (c == 1) {
      given.operands.emplace_back(optarg);
      continue;
    }
    // A long option's word is behind it: the last word read, or the one before when its value
    // was the next word. A letter may stand inside a bundle, so it is named by itself.
    const std::string word = argv[optind - 1];
    const std::string long_word =
        optarg != nullptr && optarg == argv[optind - 1] ? argv[optind - 2] : word;
    const std::string long_name = word.substr(0, word.find('='));
    const size_t known = by_value(c == '?' || c == ':' ? optopt : c);
    if (c == ':') {
      const bool is_long = word.starts_with("--");
      refuse("option " + (is_long ? long_name : "-" + std::string(1, table[known].letter)) +
             " needs " + table[known].value);
    } else if (c == '?' && optopt != 0 && known < table.size()) {
      refuse("option " + long_name + " takes no value");  // --feed=1
    } else if (c == '?') {
      refuse("unknown option " +
             Quoted(optopt == 0 ? word : "-" + std::string(1, static_cast<char>(optopt))));
    } else if (long_index >= 0 && !NamesInFull(long_word, table[known].name)) {
      refuse("unknown option " + Quoted(long_word));
    } else if (table[known].name == std::string_view(kHelpOption.name)) {
      given.help = true;
    } else {
      given.options.push_back({known, optarg != nullptr ? optarg : ""});
    }
  }
  given.read = static_cast<size_t>(optind - 1);
  for (int i = optind; i < argc && !stop_at_operand; ++i) given.operands.emplace_back(argv[i]);
  if (!stop_at_operand) given.read = words.size();
  return given;
}

// --- The commands -------------------------------------------------------------------------------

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

// Takes `word` as a memo number of `command`'s, kept also as typed.
bool TakeNumber(CommandLine& line, const std::string& word) {
  uint64_t number = 0;
  if (!ReadMemoNumber(word, number)) return false;
  line.numbers.push_back(number);
  line.numbers_typed.push_back(word);
  return true;
}

CommandLine ReadShow(CommandLine line, const Given& given) {
  for (const std::string& word : given.operands) {
    if (!TakeNumber(line, word)) {
      return Refused(std::move(line), "bad memo number " + Quoted(word), Command::kShow);
    }
  }
  if (line.numbers.empty()) return Refused(std::move(line), "no memo number", Command::kShow);
  return line;
}

CommandLine ReadFind(CommandLine line, const Given& given) {
  line.ignore_case = given.Has(0);
  line.line_numbers = given.Has(1);
  if (given.operands.empty()) {
    return Refused(std::move(line), "no text to look for", Command::kFind);
  }
  if (given.operands.size() > 1) {
    return Refused(std::move(line), "one text only, got also " + Quoted(given.operands[1]),
                   Command::kFind);
  }
  line.text = given.operands[0];
  return line;
}

// The one memo number of edit, remove and print.
CommandLine ReadOneNumber(CommandLine line, const Given& given, Command command) {
  if (given.operands.empty()) return Refused(std::move(line), "no memo number", command);
  if (given.operands.size() > 1) {
    return Refused(std::move(line), "one memo number only, got also " + Quoted(given.operands[1]),
                   command);
  }
  if (!TakeNumber(line, given.operands[0])) {
    return Refused(std::move(line), "bad memo number " + Quoted(given.operands[0]), command);
  }
  return line;
}

// add [TITLE] and import [FILE]: at most one word, in `word` when there is one.
CommandLine ReadAtMostOne(CommandLine line, const Given& given, Command command, std::string& word,
                          bool& is_given) {
  if (given.operands.size() > 1) {
    return Refused(std::move(line), "unexpected argument " + Quoted(given.operands[1]), command);
  }
  is_given = !given.operands.empty();
  if (is_given) word = given.operands[0];
  return line;
}

CommandLine ReadRemove(CommandLine line, const Given& given) {
  for (const Given::Chosen& chosen : given.options) {
    line.title = chosen.value;  // --title: the last one counts
    line.has_title = true;
  }
  return ReadOneNumber(std::move(line), given, Command::kRemove);
}

CommandLine ReadPrint(CommandLine line, const Given& given) {
  line.feed = given.Has(0);
  if (!line.feed) return ReadOneNumber(std::move(line), given, Command::kPrint);
  if (!given.operands.empty()) {
    return Refused(std::move(line), "--feed takes no memo number, got " + Quoted(given.operands[0]),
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

CommandLine ReadExport(CommandLine line, const Given& given) {
  for (const Given::Chosen& chosen : given.options) {  // --format: the last one counts
    if (!ReadFormat(chosen.value, line.format)) {
      return Refused(std::move(line), "unknown format " + Quoted(chosen.value), Command::kExport);
    }
  }
  if (!given.operands.empty()) {
    return Refused(std::move(line), "unexpected argument " + Quoted(given.operands[0]),
                   Command::kExport);
  }
  return line;
}

// merge BASE OURS THEIRS, or OURS THEIRS.
CommandLine ReadMerge(CommandLine line, const Given& given) {
  if (given.operands.size() < 2) {
    return Refused(std::move(line),
                   given.operands.empty() ? "no files to merge" : "two or three files to merge",
                   Command::kMerge);
  }
  if (given.operands.size() > 3) {
    return Refused(std::move(line), "unexpected argument " + Quoted(given.operands[3]),
                   Command::kMerge);
  }
  line.merge_files = given.operands;
  return line;
}

// The refusal of a word that names no command, with the nearest command when one is near.
std::string UnknownCommand(std::string_view word) {
  std::string why = "unknown command " + Quoted(word);
  std::string_view nearest;
  size_t best = word.size() <= 3 ? 1 : 2;  // more than that is another word, not a slip
  for (const auto& [name, command] : kCommands) {
    if (const size_t distance = Distance(word, name); distance <= best) {
      if (distance < best || nearest.empty()) nearest = name;
      best = distance;
    }
  }
  if (!nearest.empty()) why += "; did you mean " + Quoted(nearest) + "?";
  return why;
}

CommandLine ReadHelp(CommandLine line, const Given& given) {
  if (given.operands.size() > 1) {
    return Refused(std::move(line), "unexpected argument " + Quoted(given.operands[1]),
                   Command::kHelp);
  }
  Command on = Command::kScreens;
  if (!given.operands.empty() && !LookUp(given.operands[0], on)) {
    return Refused(std::move(line), UnknownCommand(given.operands[0]), Command::kHelp);
  }
  line.help_on = on == Command::kHelp ? Command::kScreens : on;  // help on help: all of it
  return line;
}

std::span<const Option> OptionsOf(Command command) {
  switch (command) {
    case Command::kFind:
      return kFindOptions;
    case Command::kExport:
      return kExportOptions;
    case Command::kRemove:
      return kRemoveOptions;
    case Command::kPrint:
      return kPrintOptions;
    default:
      return kOnlyHelp;
  }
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
  // What comes before the command: the directories, or --help or --version alone.
  const Given top = ReadOptions(args, kTopOptions, true);
  const std::span<const std::string> after(args.begin() + static_cast<std::ptrdiff_t>(top.read),
                                           args.end());
  if (!top.fault.empty()) return Refused(std::move(line), top.fault, Command::kScreens);
  for (const Given::Chosen& chosen : top.options) {
    if (chosen.option == 0) line.directories.push_back(chosen.value);
  }
  const bool version = top.Has(2);
  if (top.help || version) {
    // Nothing may follow; the directories before it do no harm.
    if (!after.empty()) {
      return Refused(std::move(line), "unexpected argument " + Quoted(after[0]), Command::kScreens);
    }
    if (top.help && version) {
      return Refused(std::move(line), "--help and --version at once", Command::kScreens);
    }
    line.command = top.help ? Command::kHelp : Command::kVersion;
    return line;
  }
  if (after.empty()) return line;  // the screens

  Command command = Command::kScreens;
  if (!LookUp(after[0], command)) {
    return Refused(std::move(line), UnknownCommand(after[0]), Command::kScreens);
  }
  line.command = command;
  const Given given = ReadOptions(after.subspan(1), OptionsOf(command), false);
  if (command == Command::kHelp) {
    if (given.help) return line;  // help --help: all of it
    if (!given.fault.empty()) return Refused(std::move(line), given.fault, command);
    return ReadHelp(std::move(line), given);
  }
  // COMMAND --help (or -h), anywhere before a "--", whatever else is there.
  if (given.help) {
    line.command = Command::kHelp;
    line.help_on = command;
    return line;
  }
  if (!given.fault.empty()) return Refused(std::move(line), given.fault, command);
  switch (command) {
    case Command::kList:
    case Command::kSync:
      if (!given.operands.empty()) {
        return Refused(std::move(line), "unexpected argument " + Quoted(given.operands[0]),
                       command);
      }
      return line;
    case Command::kShow:
      return ReadShow(std::move(line), given);
    case Command::kFind:
      return ReadFind(std::move(line), given);
    case Command::kExport:
      return ReadExport(std::move(line), given);
    case Command::kAdd: {
      std::string title;
      bool titled = false;
      line = ReadAtMostOne(std::move(line), given, command, title, titled);
      line.title = std::move(title);
      line.has_title = titled;
      return line;
    }
    case Command::kEdit:
      return ReadOneNumber(std::move(line), given, command);
    case Command::kRemove:
      return ReadRemove(std::move(line), given);
    case Command::kImport: {
      bool named = false;
      std::string file;
      line = ReadAtMostOne(std::move(line), given, command, file, named);
      line.file = file == "-" ? "" : std::move(file);  // "-" is standard input, as for cat
      return line;
    }
    case Command::kPrint:
      return ReadPrint(std::move(line), given);
    case Command::kMerge:
      return ReadMerge(std::move(line), given);
    default:
      return line;
  }
}

void TakeDirectoryFromEnvironment(CommandLine& line, const char* zimvel_dir) {
  if (!line.directories.empty() || zimvel_dir == nullptr || zimvel_dir[0] == '\0') return;
  if (line.command == Command::kMerge) return;
  line.directories.emplace_back(zimvel_dir);
  line.directory_from_environment = true;
}

}  // namespace zimvel
