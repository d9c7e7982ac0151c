// The export's JSON read a block at a time gives what reading it whole gives, whatever the
// blocks' sizes (an escape, a key or a number cut anywhere): the same memos, or the same fault
// at the same byte. A read that fails is told, even after a fault of the JSON before it.
#include "commands/json_in.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace zimvel {
namespace {

struct Read {
  std::vector<std::pair<std::string, std::vector<std::string>>> memos;
  std::string why;
  bool operator==(const Read&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
  return out << read.memos.size() << " memos, " << ::testing::PrintToString(read.why);
}

Read Whole(std::string_view json) {
  std::vector<JsonMemo> memos;
  Read read;
  if (!ReadMemosJson(json, memos, read.why)) return read;
  for (const JsonMemo& memo : memos) read.memos.emplace_back(memo.title, memo.lines);
  return read;
}

// `json` handed over in blocks of at most `block` bytes; a read fails (EIO) after `fail_after`.
JsonOutcome InBlocks(std::string_view json, size_t block, Read& read,
                     size_t fail_after = SIZE_MAX) {
  size_t at = 0;
  const JsonBlocks blocks = [&](char* into, size_t room) -> ssize_t {
    if (at >= fail_after) {
      errno = EIO;
      return -1;
    }
    const size_t count = std::min({room, block, json.size() - at, fail_after - at});
    std::memcpy(into, json.data() + at, count);
    at += count;
    return static_cast<ssize_t>(count);
  };
  uint64_t expected = 0;
  const JsonOutcome outcome = ReadMemosJson(blocks, [&](const JsonMemo& memo, uint64_t number) {
    EXPECT_EQ(number, ++expected);
    read.memos.emplace_back(memo.title, memo.lines);
  });
  if (outcome.read != JsonRead::kMemos) read.memos.clear();
  read.why = outcome.why;
  return outcome;
}

TEST(JsonIn, BlockByBlockReadsAsTheWholeText) {
  const std::string texts[] = {
      R"([{"number": 1, "title": "A\u2261\"\\\/\b\f\n\r\t", "lines": ["x", "", "\ud83d\ude00"]},)"
      R"( {"lines": [], "title": "B"}])",
      "[]",
      " [ ] ",
      "",
      "[",
      R"([{"title": "\u00e9\u00)",
      R"([{"title": "\ud83dx"}])",
      R"([{"title": "\ud83d\u0041"}])",
      R"([{"title": "\udc00"}])",
      R"([{"title": "\q"}])",
      R"([{"title": "a)",
      R"([{"title": "a\)",
      R"([{"number": x}])",
      R"([{"number": 12, "number": 3}])",
      R"([{"number": 012, "title": "A", "lines": []}])",
      R"([{"number": 1.5e+3, "title": "A", "lines": []}])",
      R"([{"number": -0, "title": "A", "lines": []}])",
      "[{\"title\": \"\xE2\x89\xA1\", \"lines\": [\"\xF0\x9F\x98\x80\"]}]",
      "[{\"title\": \"\xE2\x89\", \"lines\": []}]",
      "[{\"title\": \"\xED\xA0\x80\", \"lines\": []}]",
      R"([{"title": "A", "lines": [1]}])",
      "[{\"title\": \"A\tB\", \"lines\": []}]",
      R"([{"title": "A", "lines": []}] [])",
      R"([{"title": "A", "lines": []}, {"title": "B"}])",
      R"([{"lines": []}])",
      R"({})",
  };
  for (const std::string& json : texts) {
    const Read whole = Whole(json);
    for (const size_t block : {size_t{1}, size_t{2}, size_t{3}, size_t{5}, size_t{64} << 10}) {
      Read read;
      const JsonOutcome outcome = InBlocks(json, block, read);
      EXPECT_NE(outcome.read, JsonRead::kUnreadable);
      EXPECT_EQ(read, whole) << json << " in blocks of " << block;
    }
  }
}

TEST(JsonIn, AReadThatFailsIsToldWhereverTheJsonWentWrong) {
  const std::string json = R"([{"title": "A", "lines": []}, {"title": 1}, {"title": "C"}])";
  for (const size_t fail_after : {size_t{0}, size_t{10}, size_t{40}, json.size()}) {
    Read read;
    const JsonOutcome outcome = InBlocks(json, 7, read, fail_after);
    EXPECT_EQ(outcome.read, JsonRead::kUnreadable) << fail_after;
    EXPECT_EQ(outcome.error, EIO);
  }
}

}  // namespace
}  // namespace zimvel
