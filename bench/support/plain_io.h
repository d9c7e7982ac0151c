// The physical limits the program's file passes are measured against: the plainest code that
// moves the same bytes with the same system calls and nothing else.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zimvel::bench {

// The floor of any pass: the file read with read() into a page-aligned buffer and nothing
// done with the bytes, once for each buffer size from 128 KiB to 1 MiB; the fastest read's
// seconds. Throws unless every read saw `size` bytes.
double BareReadSeconds(const std::string& path, uint64_t size);

// The pieces the bare reads on threads take unless told: the size the screens' passes read.
inline constexpr uint64_t kBareReadPiece = uint64_t{256} << 10;

// The floor of a pass that reads on several threads: the file read with pread() in pieces of
// `piece` bytes into page-aligned buffers, on `threads` threads taking the pieces in turn,
// nothing done with the bytes; the fastest of three reads' seconds.
double BareReadOnThreadsSeconds(const std::string& path, uint64_t size, int threads,
                                uint64_t piece = kBareReadPiece);

// One such read of the first `size` bytes on `threads` threads; the bytes read.
uint64_t ReadBareOnThreads(const std::string& path, uint64_t size, int threads,
                           uint64_t piece = kBareReadPiece);

// One bare read of the whole file into a page-aligned buffer of 256 KiB; the bytes read.
uint64_t ReadBare(const std::string& path);

// Copies `from` to a new file `to` with `cp`, then syncs the copy; the seconds both took.
double CpThenSyncSeconds(const std::string& from, const std::string& to);
// The same with a copy_file_range() loop and one fsync.
double CopyRangeThenSyncSeconds(const std::string& from, const std::string& to);

// Reads the file with read() into a 1 MB buffer and counts CR LF "**" CR LF (no floor: it
// calls memchr for every '*'; kept as the old figure's limit).
uint64_t CountEndLinesPlain(const std::string& path);

// Copies `from` to a new file `to` with read() and write() of 1 MB, then one fsync.
void CopyPlain(const std::string& from, const std::string& to);

// Appends `bytes` to `path` with one write() and one fsync.
void AppendPlain(const std::string& path, std::string_view bytes);
// The same as a save makes it durable and undoable: a small record written and synced beside
// the file, the folder synced, the append synced, the record removed and the folder synced.
void AppendPlainWithRecord(const std::string& path, std::string_view bytes);

// Syncs `path` and then its directory, so that no later sync of either pays for an earlier
// change, such as the link just made (between measurements).
void SyncFileAndDirectory(const std::string& path);

// Cuts `path` back to `size` bytes and makes that durable (between measurements).
void TruncateDurably(const std::string& path, uint64_t size);

}  // namespace zimvel::bench
