// UTF-8 and the few Unicode properties the program needs: white space,
// simple case mapping, code-point counting and UTF-16 conversion.
//
// Invalid UTF-8 never stops these functions: an invalid or truncated
// sequence decodes as U+FFFD and consumes exactly one byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

inline constexpr char32_t kReplacement = U'\uFFFD';

// Decodes the code point that starts at s[i] and advances i past it.
// Precondition: i < s.size().
char32_t DecodeRune(std::string_view s, std::size_t& i);

// Appends the UTF-8 form of c; surrogates and values above U+10FFFF are
// written as U+FFFD.
void AppendRune(std::string& out, char32_t c);

bool ValidUTF8(std::string_view s);

// Number of code points, invalid bytes counting one each.
std::size_t RuneCount(std::string_view s);

// The first n code points of s (the whole text when it is shorter).
std::string_view FirstRunes(std::string_view s, std::size_t n);

// Unicode White_Space property.
bool IsSpace(char32_t c);
std::string_view TrimSpace(std::string_view s);

// Unicode general categories used by the address rules.
bool IsLetter(char32_t c);  // L*
bool IsMark(char32_t c);    // M*
bool IsDigit(char32_t c);   // Nd

// Simple (one-to-one) case mapping from UnicodeData.txt.
char32_t ToLower(char32_t c);
char32_t ToUpper(char32_t c);

// Lower-cases every code point; invalid bytes become U+FFFD.
std::string ToLower(std::string_view s);

// Equality under simple case folding (as when matching JSON member names
// without regard to letter case).
bool EqualFold(std::string_view a, std::string_view b);

// Host names as browsers read them (UTS #46, from the mapping table of
// one Unicode version; see unicode_tables.cpp).
enum class IdnaStatus { Valid, Mapped, Ignored, Disallowed };
// The status of c for non-transitional processing without the STD3 rules
// (deviations stay, as the browsers keep them); appends to `out` what c
// becomes: c itself when valid, its mapping when mapped, nothing else.
IdnaStatus IdnaMap(char32_t c, std::u32string& out);
// Normalisation form C.
std::u32string NFC(std::u32string_view s);
// The canonical combining class (0 for starters); 9 is a virama.
int CombiningClass(char32_t c);
// The joining type ('D', 'L', 'R', 'T', 'C'), 'U' for none.
char JoiningType(char32_t c);

// UTF-16 for the Windows API. Invalid UTF-8 becomes U+FFFD; unpaired
// surrogates in UTF-16 become U+FFFD.
std::u16string ToUTF16(std::string_view s);
std::string FromUTF16(std::u16string_view s);

}  // namespace text
