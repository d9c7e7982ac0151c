// Appending memos: to the data file under its lock, or, when there is none, into a new file
// built whole under a name of its own.
#include <exception>
#include <functional>
#include <optional>

#include "base/failure.h"
#include "store/end_mark.h"
#include "store/file_table.h"
#include "store/link_target.h"
#include "store/memo_text.h"
#include "store/memos.h"
#include "store/rollback_record.h"
#include "store/writer_lock.h"

namespace zimvel {
namespace {

// Hands the lines of what is appended to the file, each by WriteLine: appended text waits whole
// for its one write.
using PutLines = std::function<void(TextFile&)>;

// Does the data file exist?
bool Exists(FileTable& files, std::string_view name) {
  try {
    files.OpenForReading(name);
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kFileNotFound)) throw;
    return false;
  }
  files.CloseAllFiles();
  return true;
}

// The text appended to the data file, under the lock that keeps another program's change
// out. Whole or not at all: a failure puts the file back as it was. False, with nothing done,
// when there is no data file. (The append's invariants are numbered in store/memos.h.)
bool AppendToDataFile(FileTable& files, std::string_view name, const PutLines& put,
                      ChangeHost& host) {
  files.CloseAllFiles();
  // Taking the lock is the probe: it opens the data file, or finds there is none. I1: a record
  // left by a program killed part-way is rolled back under it first.
  std::optional<WriterLock> lock;
  try {
    lock.emplace(files.Dir(), name);
  } catch (const Failure& failure) {
    if (failure.Code() != static_cast<int>(FailureCode::kFileNotFound)) throw;
    return false;
  }
  TextFile& file = files.OpenForAppending(name, host.CountsMemos());
  host.AppendsAfter(file.MemosBefore());
  host.BeforeWriting();
  const WholeChange whole(host);
  const std::string path(name);
  // I2: the record names the whole text and is durable before any byte of the file changes;
  // I11: where the folder takes no record, it is held here only.
  RollbackRecord record;
  try {
    put(file);
    record = WriteRollbackRecord(files.Dir(), path, file.Descriptor(), file.SizeAtOpen(),
                                 file.WriteStart(), file.CutOff(), file.PendingText());
  } catch (...) {          // memory refused too: the text waiting would be written at the close
    file.DropUnwritten();  // nothing reached the file, and nothing is to reach it later
    throw;
  }
  try {
    // I3: the one write; I4: durable before the record goes.
    file.Sync();
    files.CloseAllFiles();
  } catch (...) {
    // I5: put back from the record by the roll-back the next lock would run after a crash here;
    // I6: taken back even if it landed whole, for the save is reported as failed.
    try {
      RollBack(files.Dir(), path, lock->Descriptor(), record, WholeAppend::kTakenBack);
    } catch (const std::exception&) {
      // The failure that made the save fail is the one to report; the record, left, has the
      // next program put the file back.
    }
    throw;
  }
  try {
    if (record.beside) DropRollbackRecord(files.Dir(), path);
  } catch (const std::exception&) {
    // The memo is in the file and durable, which is what the user is told; a record left
    // behind names the whole memo, so the next program keeps it (I6).
  }
  return true;
}

// A data file holding just the text, built under a name of its own and then given the data
// file's name. False, with nothing done, when another program made the data file first.
// (The creation's invariants are numbered in store/memos.h.)
bool CreateDataFile(FileTable& files, std::string_view name, const PutLines& put,
                    ChangeHost& host) {
  const std::string new_name = NewFileNameFor(name);
  // The recovery from the probe's "File not found": no handler runs until the memo is about
  // to be written.
  host.SuspendHandlers();
  files.CloseAllFiles();
  const WriterLock lock(files.Dir(), new_name, WriterLock::FreshFile{});  // I1
  const auto discard = [&] {
    files.CloseAllFilesUnchecked();
    files.DropFile(new_name);  // ours: it is locked
  };
  TextFile* opened = nullptr;
  try {
    if (!Exists(files, name)) opened = &files.OpenLockedForWriting(lock);
  } catch (...) {
    discard();  // the file made fresh goes with whatever stopped the save, memory refused too
    throw;
  }
  if (opened == nullptr) {
    discard();
    host.ResumeHandlers();
    return false;
  }
  TextFile& file = *opened;
  host.ResumeHandlers();
  host.AppendsAfter(0);
  host.BeforeWriting();
  const WholeChange whole(host);
  try {
    put(file);
    file.Sync();  // I2: whole and durable before it has the name
    files.CloseAllFiles();
    files.PlaceNewFile(new_name, name);  // I2: never over a data file; I3: taken back unsynced
  } catch (const Failure& failure) {
    discard();  // I3
    if (failure.Code() == static_cast<int>(FailureCode::kFileAlreadyExists)) return false;
    throw;
  } catch (...) {
    discard();  // I3, memory refused part-way too
    throw;
  }
  return true;
}

// Appending and creating each give way when another program changes whether the data file
// exists. A data file that is a symbolic link is saved into where it leads; the link stays.
void Append(FileTable& files, std::string_view data_file, const PutLines& put, ChangeHost& host) {
  for (;;) {
    const std::string target = LinkTarget(files.Dir(), data_file);
    if (AppendToDataFile(files, target, put, host) || CreateDataFile(files, target, put, host)) {
      return;
    }
  }
}

}  // namespace

void AppendMemo(FileTable& files, std::string_view data_file, std::string_view title,
                std::span<const std::string> lines, ChangeHost& host) {
  Append(
      files, data_file,
      [&](TextFile& file) {
        file.WriteLine(title);
        for (const std::string& line : lines) file.WriteLine(line);
      },
      host);
}

void AppendMemos(FileTable& files, std::string_view data_file, std::span<const MemoText> memos,
                 ChangeHost& host) {
  if (memos.empty()) return;
  Append(
      files, data_file,
      [&](TextFile& file) {
        for (const MemoText& memo : memos) WriteMemoText(memo, file);
      },
      host);
}

void GatheredMemos::Add(const MemoText& memo) {
  const auto line = [this](std::string_view text) {
    bytes_.append(text);
    bytes_ += kCarriageReturn;
    bytes_ += kLineFeed;
  };
  ForEachMemoLine(memo, line);
  ++count_;
}

void AppendGatheredMemos(FileTable& files, std::string_view data_file, const GatheredMemos& memos,
                         ChangeHost& host) {
  if (memos.Count() == 0) return;
  // The bytes as they are, in one piece after what completes the file (WriteFirst adds them to
  // the text waiting for the one write as it adds that): the text waiting is then made once,
  // at the size it ends with, instead of growing line by line.
  Append(
      files, data_file, [&](TextFile& file) { file.WriteFirst(memos.Bytes()); }, host);
}

}  // namespace zimvel
