// An append is one write, but a write is not one step on every file system (a network disk,
// a synced folder, FUSE): a program killed in the middle can leave part of a memo, which then
// swallows the next memo saved. So before an append touches the data file, what it will change
// is put aside in a small record beside it, made durable; the record goes once the append is.
// Whoever next takes the writers' lock and finds a record puts the data file back first; an
// append that fails in this process is put back from its record by the same code.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zimvel {

class Directory;

// The record's name for the data file at `data_path`: hidden, beside it.
std::string RollbackRecordName(const std::string& data_path);

// What a roll-back does with an append that landed whole: the file ends with exactly the text
// the record names.
enum class WholeAppend {
  kKept,       // found by the next lock: its save may have been reported, so it stays
  kTakenBack,  // failed in this process: its caller is told that nothing changed
};

// Writes and makes durable the record for an append to the open data file `data_fd` (at
// `data_path`): its identity, its size before the append, where the append starts writing, the
// bytes from there to that size (a Ctrl-Z and what followed it), and the end and checksum of
// the text `appended` it is about to write there. Returns the record's bytes, as the next
// program would read them. Failure, with no record left, when it cannot.
std::string WriteRollbackRecord(const Directory& directory, const std::string& data_path,
                                int data_fd, uint64_t old_size, uint64_t write_start,
                                std::string_view overwritten, std::string_view appended);

// Removes the record once the append is durable (or undone), and makes that durable too: a
// record left by mistake would take back a memo saved.
void DropRollbackRecord(const Directory& directory, const std::string& data_path);

// The one roll-back of an append, under the writers' lock on `locked_fd`, the data file at
// `data_path`, by the record whose bytes are `record_bytes`. A whole record for this very file
// means an append was under way: unless `whole` keeps an append that landed whole, the bytes it
// overwrote are written back where it began (the Ctrl-Z first, hiding what follows) and the file
// is cut to its old size; either way the file is made durable. (Nothing is written when the name
// no longer leads to the locked file.) Then the record is removed, as is one cut short itself
// (the data file was not touched yet) or one for another file. Failure when the file cannot be
// put back; the record stays then, for the next lock.
void RollBack(const Directory& directory, const std::string& data_path, int locked_fd,
              std::string_view record_bytes, WholeAppend whole);

// The record left beside the data file, if any, rolled back by RollBack keeping a whole append:
// what the writers' lock does first.
void RollBackIfRecorded(const Directory& directory, const std::string& data_path, int locked_fd);

}  // namespace zimvel
