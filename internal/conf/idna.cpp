// Host names in their ASCII form: what the browser reports for a page of an
// internationalised host. Lower-casing and punycode (RFC 3492) per label are
// all the address rules need.
#include <cstdint>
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

}  // namespace

std::string ToASCII(std::string_view host) {
  const std::string lower = text::ToLower(host);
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
