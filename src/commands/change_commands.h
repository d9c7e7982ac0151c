// The commands that change the data file: add, import, edit and remove. Each checks what it
// was given before anything is written, and writes through the store's transactions, whole or
// not at all, as the screens' save and removal do. Each returns its exit status and says on
// `messages` what it refused or what failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/text_out.h"

namespace zimvel {

class ChangeHost;
class FileTable;
class TextFile;
struct MemoStart;

// What a changing command works with.
struct ChangeIo {
  FileTable& files;
  ChangeHost& host;
  TextForm form;        // of the text that comes in and of the messages' memo text
  std::FILE* messages;  // standard error
  std::string shown;    // the data file as the messages name it ("notes/Zimvel.Txt")
  int in_fd = 0;        // standard input
  // The memo number as typed, for the message that finds no such memo; empty: as the number.
  std::string number_typed;
};

// A new memo at the end: `title` when given, else the first line of the input; its lines the
// rest of the input. When the input is a terminal, the text comes from the user's editor
// instead (EditorCommand), on a private file that starts with `title` when given: its first
// line the title, its other lines the memo's; when the text is refused or not written, the
// file is kept and named. "Added memo N: TITLE" on `messages`.
int AddMemo(ChangeIo& io, const std::string* title);

// Every memo of the export's JSON in `file` (the input when empty), appended in order in one
// append, all of them or none. "Imported K memos: A to B" on `messages`.
int ImportMemos(ChangeIo& io, const std::string& file);

// Memo `number` removed, only when its title is `title`, when given; "Removed memo N: TITLE"
// on `messages`.
int RemoveMemo(ChangeIo& io, uint64_t number, const std::string* title);

// Memo `number` in the user's editor (EditorCommand), put back in its place when the editor
// ends well and the text changed; when changed text is not written, its file is kept and named.
int EditMemo(ChangeIo& io, uint64_t number);

// The data file open after memo `number`'s title, as the memo screen finds it; null, with the
// message said, when the file holds no memo or not that one (named as `typed`, when given).
TextFile* OpenNumberedMemo(FileTable& files, uint64_t number, const std::string& shown,
                           std::FILE* messages, MemoStart& start, std::string_view typed = {});

// "no memo N in FILE", N as typed when given.
std::string NoSuchMemo(uint64_t number, std::string_view typed, const std::string& shown);

// "zimvel: TEXT" and a line end on `messages`.
void Say(std::FILE* messages, const std::string& text);

// The text of a memo as `edit` hands it to the editor: its title, then its lines, each ending
// in LF, in `form`.
std::string EditorText(const std::string& title, const std::vector<std::string>& lines,
                       TextForm form);

}  // namespace zimvel
