// print N and print --feed: memo N to the printer as F5 on its memo screen sends it, and the
// page feed of F7, through the same printer code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zimvel {

class ChangeHost;
class FileTable;
class PrinterPort;

// Memo `number` to `port`, the heading dated `date_line` ("December 21, 2024"); the count of
// lines since a page break starts at 0. The exit status; what failed is said on `messages`, a
// memo not there named as `typed` when given.
int PrintNumberedMemo(FileTable& files, uint64_t number, PrinterPort& port,
                      const std::string& date_line, ChangeHost& host, const std::string& shown,
                      std::FILE* messages, std::string_view typed = {});

// A form feed to `port`.
int FeedPrinterPage(PrinterPort& port, std::FILE* messages);

}  // namespace zimvel
