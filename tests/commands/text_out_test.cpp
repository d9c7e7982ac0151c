// The commands' output: a reader that goes away ends it quietly, a refused write is named, and
// memo text goes out as Unicode or as its bytes.
#include "commands/text_out.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "base/cp437.h"
#include "commands/captured.h"

namespace zimvel {
namespace {

using testing::Captured;

TEST(TextOut, AClosedPipeEndsTheOutputQuietly) {
  // As under a parent that ignores SIGPIPE: the write fails with EPIPE instead.
  const auto old = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  bool closed = false;
  {
    TextOut out(ends[1], TextForm::kBytes);
    try {
      for (int i = 0; i < 100000; ++i) out.Plain("a line of memo text\n");
      out.Flush();
    } catch (const OutputClosed&) {
      closed = true;
    }
  }  // and the destructor stays quiet
  close(ends[1]);
  std::signal(SIGPIPE, old);
  EXPECT_TRUE(closed);
}

TEST(TextOut, AFullDiskIsNamed) {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd < 0) GTEST_SKIP() << "no /dev/full";
  std::string message;
  try {
    TextOut out(fd, TextForm::kBytes);
    out.Plain("x");
    out.Flush();
  } catch (const OutputRefused& refused) {
    message = refused.message;
  }
  close(fd);
  EXPECT_EQ(message, "Disk full");
}

TEST(TextOut, MemoTextAsUnicodeOrAsItsBytes) {
  const std::string text = "Caf\x82 \xF0 \x01\t\x7F";
  EXPECT_EQ(Captured(TextForm::kUnicode, [&](TextOut& out) { out.Text(text); }),
            "Caf\u00e9 \u2261 \u263a\u25cb\u2302");
  EXPECT_EQ(Captured(TextForm::kBytes, [&](TextOut& out) { out.Text(text); }), text);
  EXPECT_EQ(Captured(TextForm::kUnicode, [&](TextOut& out) { out.JsonString("a\"b\\c\x82"); }),
            "a\\\"b\\\\c\u00e9");
  // Longer than the buffer, with plain runs and glyphs across its end.
  std::string long_text;
  std::string long_unicode;
  for (int i = 0; i < 20000; ++i) {
    long_text += "plain run \xB0";
    long_unicode += "plain run \u2591";
  }
  EXPECT_TRUE(Captured(TextForm::kUnicode, [&](TextOut& out) { out.Text(long_text); }) ==
              long_unicode);
}

}  // namespace
}  // namespace zimvel

namespace zimvel {
namespace {

// Each byte's character in UTF-8, one at a time, as the terminal's table gives it.
std::string Utf8Of(const std::string& cp437) {
  std::string out;
  for (const char c : cp437) {
    const char32_t ch = Cp437ToUnicode(static_cast<uint8_t>(c));
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else if (ch < 0x800) {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (ch >> 12));
      out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  return out;
}

// Texts looked at 16 bytes at a time: a byte that needs its glyph at every place of every
// length, the last few bytes included.
TEST(TextOut, EveryPlaceOfAGlyphInShortAndLongTexts) {
  for (size_t length = 1; length <= 40; ++length) {
    for (size_t at = 0; at < length; ++at) {
      for (const char odd : {'\x82', '\x01', '\x7F'}) {
        std::string text(length, 'a');
        text[at] = odd;
        ASSERT_EQ(Captured(TextForm::kUnicode, [&](TextOut& out) { out.Text(text); }), Utf8Of(text))
            << "length " << length << ", byte " << static_cast<int>(odd) << " at " << at;
      }
    }
  }
}

// A line made at once, its number counted up in place and its blocks copied past what counts,
// against the same line put together piece by piece: titles of every kind and length about
// the block size and the long-line limit, numbers across every carry and up to where they
// are written afresh, in both forms, many at a time so the buffer fills and is written out
// between them.
TEST(TextOut, ALineMadeAtOnceIsTheLineMadePieceByPiece) {
  const std::string slack(64, '\xB3');  // readable past the title, never written
  std::vector<std::string> titles = {"",
                                     "a",
                                     "Memo 1 call",
                                     std::string(31, 'x'),
                                     std::string(32, 'x'),
                                     std::string(33, 'x'),
                                     "caf\x82 \"quoted\" \\",
                                     "tab\there",
                                     "\x7F",
                                     "end \xFF"};
  for (const size_t length : {4095, 4096, 4097, 10000, 70000}) {
    titles.push_back(std::string(length, 't'));
    titles.push_back(std::string(length - 1, 't') + "\x82");
  }
  std::vector<std::string> held;
  for (const std::string& title : titles) held.push_back(title + slack);
  // Where each run of numbers starts: counted up from there, then on from a jump.
  const uint64_t firsts[] = {
      1, 7, 95, 9'999'990, 999'999'999'999'990, 9'999'999'999'999'990, UINT64_MAX - 30};
  for (const TextForm form : {TextForm::kUnicode, TextForm::kBytes}) {
    for (const uint64_t first : firsts) {
      const auto number = [&](size_t i) { return i < 40 ? first + i : first / 3 + i; };
      const std::string got = Captured(form, [&](TextOut& out) {
        DecimalCount count;
        for (size_t i = 0; i < 80; ++i) {
          count.To(number(i));
          const std::string& title = held[i % held.size()];
          out.CountAndLine(count, std::string_view(title.data(), title.size() - slack.size()));
          out.Count(count);
          out.Plain("\n");
        }
      });
      const std::string want = Captured(form, [&](TextOut& out) {
        for (size_t i = 0; i < 80; ++i) {
          out.Plain(std::to_string(number(i)) + "\t");
          out.Text(titles[i % titles.size()]);
          out.Plain(std::string("\n").append(std::to_string(number(i))).append("\n"));
        }
      });
      ASSERT_EQ(got.size(), want.size()) << "from " << first;
      ASSERT_TRUE(got == want) << "from " << first;
    }
  }
}

// Counted up in place from 0 through every carry of six digits, as to_chars writes them.
TEST(TextOut, ACountUpInPlaceIsTheNumberWritten) {
  const std::string got = Captured(TextForm::kBytes, [](TextOut& out) {
    DecimalCount count;
    for (uint64_t n = 1; n <= 1'000'001; ++n) {
      count.To(n);
      out.Count(count);
      out.Plain(" ");
    }
  });
  std::string want;
  for (uint64_t n = 1; n <= 1'000'001; ++n) want += std::to_string(n) + " ";
  ASSERT_TRUE(got == want);
}

}  // namespace
}  // namespace zimvel
