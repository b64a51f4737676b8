// Registry reads.
#include "internal/text/text.h"
#include "internal/win/desktop_windows.h"

namespace win {

using detail::wide;

RegValue ReadRegistry(RegRoot root, std::string_view key, std::string_view name, REGSAM view) {
  RegValue out;
  HKEY rootKey = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::u16string k = Utf16(key), n = Utf16(name);
  HKEY h = nullptr;
  if (RegOpenKeyExW(rootKey, wide(k), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return out;
  DWORD type = REG_NONE, size = 0;
  const wchar_t* valueName = name.empty() ? nullptr : wide(n);
  LSTATUS st = RegQueryValueExW(h, valueName, nullptr, &type, nullptr, &size);
  std::string buf;
  bool read = false;
  // The value may grow between two calls; ask again with the new size.
  for (int tries = 0; st == ERROR_SUCCESS && !read && tries < 4; ++tries) {
    buf.assign(size, '\0');
    DWORD got = size;
    st = RegQueryValueExW(h, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (st == ERROR_SUCCESS) {
      buf.resize(got);
      read = true;
    } else if (st == ERROR_MORE_DATA) {
      size = got;
      st = ERROR_SUCCESS;
    }
  }
  RegCloseKey(h);
  if (!read) return out;
  out.type = type;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      std::u16string w(buf.size() / 2, u'\0');
      for (std::size_t i = 0; i < w.size(); ++i) {
        w[i] = static_cast<char16_t>(static_cast<unsigned char>(buf[2 * i]) |
                                     static_cast<unsigned char>(buf[2 * i + 1]) << 8);
      }
      // Stored strings usually, but not always, carry their terminator.
      if (auto nul = w.find(u'\0'); nul != std::u16string::npos) w.resize(nul);
      out.text = text::FromUTF16(w);
      out.ok = true;
      break;
    }
    case REG_DWORD:
    case REG_QWORD: {
      std::size_t want = type == REG_DWORD ? 4 : 8;
      if (buf.size() != want) return out;
      for (std::size_t i = want; i-- > 0;) {
        out.number = out.number << 8 | static_cast<unsigned char>(buf[i]);
      }
      out.ok = true;
      break;
    }
    default: break;
  }
  return out;
}

}  // namespace win
