// UTF-8, both ways: a character's bytes, and the next character of a text, refusing every
// ill-formed sequence (overlong forms, surrogates, past U+10FFFF, a sequence cut short).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zimvel {

// The longest UTF-8 form of a character.
inline constexpr size_t kMostUtf8Bytes = 4;

// The UTF-8 form of `ch` into `bytes`, and how many bytes it has (1 to 4). `ch` is a Unicode
// scalar value: at most U+10FFFF and no surrogate (the readers here never make another).
size_t EncodeUtf8(char32_t ch, char (&bytes)[kMostUtf8Bytes]);

// The same, appended to `text`.
void AppendUtf8(char32_t ch, std::string& text);

// The character that starts at `at` in `text` (at < text.size()), `at` moved past it; none
// when the bytes there are not well-formed UTF-8, `at` then past the lead byte.
std::optional<char32_t> NextUtf8(std::string_view text, size_t& at);

}  // namespace zimvel
