// The commands that change the data file: add, import, edit and remove. Each checks what it
// was given before anything is written, and writes through the store's transactions, whole or
// not at all, as the screens' save and removal do. Each returns its exit status and says on
// `messages` what it refused or what failed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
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
};

// A new memo at the end: `title` when given, else the first line of the input; its lines the
// rest of the input.
int AddMemo(ChangeIo& io, const std::string* title);

// Every memo of the export's JSON in `file` (the input when empty), appended in order in one
// append, all of them or none.
int ImportMemos(ChangeIo& io, const std::string& file);

// Memo `number` removed, only when its title is `title`, when given; "Removed memo N: TITLE"
// on `messages`.
int RemoveMemo(ChangeIo& io, uint64_t number, const std::string* title);

// Memo `number` in the user's editor (EditorCommand), put back in its place when the editor
// ends well and the text changed; when changed text is not written, its file is kept and named.
int EditMemo(ChangeIo& io, uint64_t number);

// The data file open after memo `number`'s title, as the memo screen finds it; null, with the
// message said, when the file holds no memo or not that one.
TextFile* OpenNumberedMemo(FileTable& files, uint64_t number, const std::string& shown,
                           std::FILE* messages, MemoStart& start);

// "zimvel: TEXT" and a line end on `messages`.
void Say(std::FILE* messages, const std::string& text);

// The text of a memo as `edit` hands it to the editor: its title, then its lines, each ending
// in LF, in `form`.
std::string EditorText(const std::string& title, const std::vector<std::string>& lines,
                       TextForm form);

}  // namespace zimvel
