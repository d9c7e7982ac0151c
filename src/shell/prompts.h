// The prompts that read a line or a number, and the failure report that ends the program.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/failure.h"
#include "shell/console.h"

namespace zimvel {

enum class Answer { kYes, kNo, kNone };

// A yes/no question: reads one keystroke at a time without waiting, upper-cased, into
// `keystroke`, until it is "Y" or "N"; every other key is read and ignored. Waits for keys in
// between; with a `deadline` (monotonic), kNone once it has passed without an answer.
Answer WaitForYesOrNo(Console& console, std::string& keystroke,
                      std::optional<MonoTime> deadline = std::nullopt);

// Writes the prompt at the cursor (no fit test) and lets the user edit one line of up to 255
// characters; after Enter a line end follows from the editing cursor's row. Bound keys pressed
// meanwhile act after Enter.
std::string AskLine(Console& console, std::string_view prompt);
// As AskLine, then reads one number from the line, asking again after "Redo from start".
float AskNumber(Console& console, std::string_view prompt);

// The failure's message and its locator, as the report shows them.
std::string FailureReportLine(const Failure& failure);
// Closes every open file, for a report to call at its step that does so; it reports nothing.
using CloseFiles = std::function<void()>;
// The exit statuses the reports end the program with.
inline constexpr int kFailureStatus = 255;
inline constexpr int kBreakStatus = 0;
// Writes the failure's message and locator at the cursor as plain system output, has the files
// closed, waits for a key and returns kFailureStatus.
int ReportFailure(Console& console, const Failure& failure, const CloseFiles& close_files);
// The end of the report after a break at a prompt ("*Break*" is already written):
// kBreakStatus.
int ReportBreak(Console& console, const CloseFiles& close_files);

}  // namespace zimvel
