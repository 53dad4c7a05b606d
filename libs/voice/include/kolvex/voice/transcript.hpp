#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace kolvex::voice {

// Removes bracketed and starred noise labels and collapses phrases of up to
// six words that repeat three or more times in a row.
std::string clean_transcript(std::string_view raw);

// Comparison key of a word: trimmed of non-alphanumerics at both ends, lower case.
std::string phrase_key(std::string_view word);

// Trims each text, leaves out the empty ones, joins the rest with one blank.
std::string join_transcript(const std::vector<std::string>& texts);

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Number of Unicode scalar values.
std::size_t count_chars(std::string_view utf8);

}  // namespace kolvex::voice
