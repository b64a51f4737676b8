// Host names as a browser reads them: the UTS #46 processing of a host
// (non-transitional, without the STD3 rules, as the URL standard asks) gives
// the Unicode form the program keeps, and its ASCII form (punycode, RFC 3492,
// per label) is what the browser reports for a page of the host.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/conf/conf.h"
#include "internal/text/text.h"

namespace conf {
namespace {

constexpr uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr uint32_t kInitialBias = 72, kInitialN = 128;

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
  delta = first ? delta / kDamp : delta / 2;
  delta += delta / points;
  uint32_t k = 0;
  while (delta > ((kBase - kTMin) * kTMax) / 2) {
    delta /= kBase - kTMin;
    k += kBase;
  }
  return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digit(uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

// The punycode of a label's code points; false on overflow.
bool punycode(const std::vector<char32_t>& in, std::string& out) {
  uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  uint32_t basic = 0;
  for (char32_t c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++basic;
    }
  }
  uint32_t h = basic;
  if (basic > 0) out += '-';
  const uint32_t total = static_cast<uint32_t>(in.size());
  while (h < total) {
    uint32_t m = UINT32_MAX;
    for (char32_t c : in) {
      if (c >= n && c < m) m = c;
    }
    if (uint64_t(m - n) * (h + 1) + delta > UINT32_MAX) return false;
    delta += (m - n) * (h + 1);
    n = m;
    for (char32_t c : in) {
      if (c < n && ++delta == 0) return false;
      if (c != n) continue;
      uint32_t q = delta;
      for (uint32_t k = kBase;; k += kBase) {
        uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
        if (q < t) break;
        out += digit(t + (q - t) % (kBase - t));
        q = (q - t) / (kBase - t);
      }
      out += digit(q);
      bias = adapt(delta, h + 1, h == basic);
      delta = 0;
      ++h;
    }
    ++delta;
    ++n;
  }
  return true;
}

// The code points of a punycode text (without "xn--"); nullopt when it is
// not one.
std::optional<std::u32string> unpunycode(std::string_view in) {
  std::u32string out;
  const size_t dash = in.rfind('-');
  const size_t basic = dash == std::string_view::npos ? 0 : dash;
  for (size_t i = 0; i < basic; ++i) {
    if (static_cast<unsigned char>(in[i]) >= 0x80) return std::nullopt;
    out += static_cast<char32_t>(in[i]);
  }
  uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  for (size_t pos = dash == std::string_view::npos ? 0 : dash + 1; pos < in.size();) {
    const uint32_t oldi = i;
    uint32_t w = 1;
    for (uint32_t k = kBase;; k += kBase) {
      if (pos >= in.size()) return std::nullopt;
      const char ch = in[pos++];
      uint32_t d = 0;
      if (ch >= 'a' && ch <= 'z') {
        d = static_cast<uint32_t>(ch - 'a');
      } else if (ch >= 'A' && ch <= 'Z') {
        d = static_cast<uint32_t>(ch - 'A');
      } else if (ch >= '0' && ch <= '9') {
        d = static_cast<uint32_t>(ch - '0') + 26;
      } else {
        return std::nullopt;
      }
      if (d > (UINT32_MAX - i) / w) return std::nullopt;
      i += d * w;
      const uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
      if (d < t) break;
      if (w > UINT32_MAX / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    const auto len = static_cast<uint32_t>(out.size() + 1);
    bias = adapt(i - oldi, len, oldi == 0);
    if (i / len > UINT32_MAX - n) return std::nullopt;
    n += i / len;
    i %= len;
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || out.size() > 255) return std::nullopt;
    out.insert(out.begin() + i, n);
    ++i;
  }
  return out;
}

bool ascii(std::u32string_view s) {
  for (char32_t c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// The joiners are taken only where a script needs them (RFC 5892,
// appendix A.1 and A.2): after a virama, or a zero width non-joiner between
// letters that join towards it.
bool joinersFit(std::u32string_view label) {
  for (size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    if (c != 0x200C && c != 0x200D) continue;
    if (i > 0 && text::CombiningClass(label[i - 1]) == 9) continue;
    if (c == 0x200D) return false;
    size_t l = i;
    while (l > 0 && text::JoiningType(label[l - 1]) == 'T') --l;
    if (l == 0 ||
        (text::JoiningType(label[l - 1]) != 'L' && text::JoiningType(label[l - 1]) != 'D'))
      return false;
    size_t r = i + 1;
    while (r < label.size() && text::JoiningType(label[r]) == 'T') ++r;
    if (r == label.size() ||
        (text::JoiningType(label[r]) != 'R' && text::JoiningType(label[r]) != 'D'))
      return false;
  }
  return true;
}

// The validity criteria of a label: in normal form C, no leading combining
// mark, only valid code points, joiners where they fit. The bidi rule is not
// asked: node's domainToASCII, the browsers' rule these tests follow, does
// not ask it either.
bool validLabel(std::u32string_view label) {
  if (label.empty()) return true;
  if (text::NFC(label) != label) return false;
  if (text::IsMark(label.front())) return false;
  std::u32string same;
  for (char32_t c : label) {
    same.clear();
    if (text::IdnaMap(c, same) != text::IdnaStatus::Valid) return false;
  }
  return joinersFit(label);
}

}  // namespace

std::optional<std::string> MapHost(std::string_view host) {
  std::u32string mapped;
  for (size_t i = 0; i < host.size();) {
    const size_t at = i;
    char32_t c = text::DecodeRune(host, i);
    // An invalid byte is no character of a name.
    if (c == text::kReplacement && i - at == 1) return std::nullopt;
    if (text::IdnaMap(c, mapped) == text::IdnaStatus::Disallowed) return std::nullopt;
  }
  mapped = text::NFC(mapped);
  if (mapped.empty()) return std::nullopt;
  std::string out;
  size_t start = 0;
  while (true) {
    size_t dot = mapped.find(U'.', start);
    std::u32string_view label =
        std::u32string_view(mapped).substr(start, dot == std::u32string::npos ? dot : dot - start);
    if (label.starts_with(U"xn--")) {
      // A label in ASCII form stays so, once it reads as a valid label.
      if (!ascii(label)) return std::nullopt;
      std::string text;
      for (char32_t c : label.substr(4)) text += static_cast<char>(c);
      const auto decoded = unpunycode(text);
      if (!decoded || decoded->empty() || ascii(*decoded) || !validLabel(*decoded))
        return std::nullopt;
    } else if (!validLabel(label)) {
      return std::nullopt;
    }
    for (char32_t c : label) text::AppendRune(out, c);
    if (dot == std::u32string::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

std::string ToASCII(std::string_view host) {
  const std::optional<std::string> mapped = MapHost(host);
  if (!mapped) return {};
  const std::string& lower = *mapped;
  std::string out;
  size_t start = 0;
  while (true) {
    size_t dot = lower.find('.', start);
    std::string_view label =
        std::string_view(lower).substr(start, dot == std::string::npos ? dot : dot - start);
    std::vector<char32_t> runes;
    bool ascii = true;
    for (size_t i = 0; i < label.size();) {
      char32_t c = text::DecodeRune(label, i);
      if (c >= 0x80) ascii = false;
      runes.push_back(c);
    }
    // No host has labels this long; giving up keeps a hostile configured
    // host from costing seconds on every comparison.
    if (runes.size() > 63) return {};
    if (ascii) {
      out += label;
    } else {
      out += "xn--";
      if (!punycode(runes, out)) return {};
    }
    if (dot == std::string::npos) break;
    out += '.';
    start = dot + 1;
  }
  return out;
}

}  // namespace conf
