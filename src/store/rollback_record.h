// An append is one write, but a write is not one step on every file system (a network disk,
// a synced folder, FUSE): a program killed in the middle can leave part of a memo, which then
// swallows the next memo saved. So before an append touches the data file, what it will change
// is put aside in a small record beside it, made durable; the record goes once the append is.
// Whoever next takes the writers' lock and finds a record puts the data file back first; an
// append that fails in this process is put back from its record by the same code; and while a
// record stands, readers read the file as that roll-back would leave it.
//
// A record is believed only when it is a plain file, owned by the user who runs the program or
// by the data file's owner, and made for that very file: in a folder that others may write,
// anyone can put a file under the record's name.
#pragma once

#include <sys/stat.h>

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

// The record of one append: its bytes, as the next program would read them, and whether they
// were written beside the data file (else the folder refused a new file, and only this
// program holds them).
struct RollbackRecord {
  std::string bytes;
  bool beside = true;
};

// Writes and makes durable the record for an append to the open data file `data_fd` (at
// `data_path`): its identity, its size before the append, where the append starts writing, the
// bytes from there to that size (a Ctrl-Z and what followed it), and the end and checksum of
// the text `appended` it is about to write there. A folder that refuses the new file (no
// write permission, a read-only file system, another user's file under the name in a sticky
// folder) leaves the record held here only (`beside` false): the append goes on without one.
// Failure, with no record left, for any other refusal (a full disk, a directory under the
// record's name).
RollbackRecord WriteRollbackRecord(const Directory& directory, const std::string& data_path,
                                   int data_fd, uint64_t old_size, uint64_t write_start,
                                   std::string_view overwritten, std::string_view appended);

// Removes the record once the append is durable (or undone), and makes that durable too: a
// record left by mistake would take back a memo saved.
void DropRollbackRecord(const Directory& directory, const std::string& data_path);

// The one roll-back of an append, under the writers' lock on `locked_fd`, the data file at
// `data_path`, by `record`. A whole record for this very file means an append was under way:
// unless `whole` keeps an append that landed whole, the bytes it overwrote are written back
// where it began (the Ctrl-Z first, hiding what follows) and the file is cut to its old size;
// either way the file is made durable. (Nothing is written when the name no longer leads to the
// locked file.) Then the record is removed when it lies beside the file, as is one cut short
// itself (the data file was not touched yet) or one for another file. Failure when the file
// cannot be put back; the record stays then, for the next lock.
void RollBack(const Directory& directory, const std::string& data_path, int locked_fd,
              const RollbackRecord& record, WholeAppend whole);

// What the writers' lock does first with whatever stands under the record's name. A record it
// may believe (above) for this very file is rolled back by RollBack keeping a whole append,
// once it is known that this user may remove it (else the failure, nothing written). Anything
// else is never written from: a link, a pipe, a socket or a device is removed unopened, a
// plain file of another user's removed unread, a record for another file or cut short removed
// too, each only where this user may remove it (else left, and ignored by every reader); a
// directory is left for the append to report.
void RollBackIfRecorded(const Directory& directory, const std::string& data_path, int locked_fd);

// What a reader takes of the data file: its bytes up to `end`, then `tail`.
struct ReaderView {
  uint64_t end = UINT64_MAX;
  std::string tail;
};

// How readers take the data file open as `data_fd` (`opened` its fstat) by the name
// `data_path`, without the writers' lock. While a record the lock would roll back names it, as
// the roll-back would leave it: the bytes before the append's start, then the bytes the record
// put aside (ending at the old size), or the whole append when it landed whole. Else as it
// stands, up to its size now: an append begun after this look is not met half-way. One look at
// the record's name (where a link leads, when the name is a link), looked again only when the
// file changed while it looked.
ReaderView ViewForReaders(const Directory& directory, const std::string& data_path, int data_fd,
                          const struct stat& opened);

}  // namespace zimvel
