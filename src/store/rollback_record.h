// An append is one write, but a write is not one step on every file system (a network disk,
// a synced folder, FUSE): a program killed in the middle can leave part of a memo, which then
// swallows the next memo saved. So before an append touches the data file, what it will change
// is put aside in a small record beside it, made durable; the record goes once the append is.
// Whoever next takes the writers' lock and finds a record puts the data file back first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zimvel {

class Directory;

// The record's name for the data file at `data_path`: hidden, beside it.
std::string RollbackRecordName(const std::string& data_path);

// Writes and makes durable the record for an append to the open data file `data_fd` (at
// `data_path`): its identity, its size before the append, where the append starts writing and
// the bytes from there to that size (a Ctrl-Z and what followed it). Failure when it cannot.
void WriteRollbackRecord(const Directory& directory, const std::string& data_path, int data_fd,
                         uint64_t old_size, uint64_t write_start, std::string_view overwritten);

// Removes the record once the append is durable (or undone), and makes that durable too: a
// record left by mistake would take back a memo saved.
void DropRollbackRecord(const Directory& directory, const std::string& data_path);

// Under the writers' lock on `locked_fd`, the data file at `data_path`: a whole record for this
// very file means an append was cut short, and the file is put back as the record says, made
// durable, and the record removed. A record cut short itself (the data file was not touched
// yet) or one for another file is removed. Failure when the file cannot be put back.
void RollBackIfRecorded(const Directory& directory, const std::string& data_path, int locked_fd);

}  // namespace zimvel
