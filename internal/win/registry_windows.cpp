// Registry reads.
#include "internal/text/text.h"
#include "internal/win/desktop_windows.h"

namespace win {

using detail::wide;

namespace {

// A stored string's bytes as UTF-8, up to its first terminator: stored
// strings usually, but not always, carry one.
std::string storedText(const std::string& buf) {
  // An odd last byte is dropped: 5 bytes give 2 units.
  std::u16string w(buf.size() / 2, u'\0');
  for (std::size_t i = 0; i < w.size(); ++i) {
    // Registry strings are little-endian UTF-16, so the bytes 41 04 become 0x0441. The casts to
    // unsigned char keep a byte of 0x80 or above from being sign-extended over the other half.
    w[i] = static_cast<char16_t>(static_cast<unsigned char>(buf[2 * i]) |
                                 static_cast<unsigned char>(buf[2 * i + 1]) << 8);
  }
  if (auto nul = w.find(u'\0'); nul != std::u16string::npos) w.resize(nul);
  return text::FromUTF16(w);
}

}  // namespace

// Asks for the size first, then for the data. `ok` is set only for a string or a number of the
// right length; for another type, or a wrong length, the caller still gets `type`.
RegValue ReadRegistry(RegRoot root, std::string_view key, std::string_view name, REGSAM view) {
  RegValue out;
  HKEY rootKey = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::u16string k = Utf16(key), n = Utf16(name);
  HKEY h = nullptr;
  if (RegOpenKeyExW(rootKey, wide(k), 0, KEY_QUERY_VALUE | view, &h) != ERROR_SUCCESS) return out;
  DWORD type = REG_NONE, size = 0;
  // A null name asks for the key's default value.
  const wchar_t* valueName = name.empty() ? nullptr : wide(n);
  LSTATUS st = RegQueryValueExW(h, valueName, nullptr, &type, nullptr, &size);
  std::string buf;
  bool read = false;
  // The value may grow between two calls; ask again with the new size.
  for (int tries = 0; st == ERROR_SUCCESS && !read && tries < 4; ++tries) {
    buf.assign(size, '\0');
    // The call overwrites `got` with the bytes it stored or, when the buffer is too small, the
    // bytes it needs.
    DWORD got = size;
    st = RegQueryValueExW(h, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buf.data()), &got);
    if (st == ERROR_SUCCESS) {
      buf.resize(got);
      read = true;
    } else if (st == ERROR_MORE_DATA) {
      size = got;
      // Clearing the status lets the loop run again; after four tries `read` is still false and
      // the value counts as unread.
      st = ERROR_SUCCESS;
    }
  }
  RegCloseKey(h);
  if (!read) return out;
  out.type = type;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      out.text = storedText(buf);
      out.ok = true;
      break;
    }
    case REG_DWORD:
    case REG_QWORD: {
      std::size_t want = type == REG_DWORD ? 4 : 8;
      if (buf.size() != want) return out;
      // From the highest byte down, as the data is little-endian: 01 02 00 00 gives 0x0201.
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

RegKeyValues ReadRegistryKey(RegRoot root, std::string_view key) {
  RegKeyValues out;
  HKEY rootKey = root == RegRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  std::u16string k = Utf16(key);
  HKEY h = nullptr;
  LSTATUS st = RegOpenKeyExW(rootKey, wide(k), 0, KEY_QUERY_VALUE, &h);
  // A missing key is no error: `found` stays unset. A key that exists but cannot be opened is
  // found, with an error.
  if (st == ERROR_FILE_NOT_FOUND || st == ERROR_PATH_NOT_FOUND) return out;
  out.found = true;
  if (st != ERROR_SUCCESS) {
    out.error = st;
    return out;
  }
  DWORD count = 0, nameMax = 0, dataMax = 0;
  st = RegQueryInfoKeyW(h, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &nameMax,
                        &dataMax, nullptr, nullptr);
  for (DWORD i = 0; st == ERROR_SUCCESS && i < count; ++i) {
    // `nameMax` counts characters without the terminator, which the call also writes; `dataMax`
    // counts bytes.
    std::u16string name(nameMax + 1, u'\0');
    std::string data(dataMax, '\0');
    // Set anew for each value, because the call replaces both lengths with the actual ones.
    DWORD nameLen = nameMax + 1, dataLen = dataMax, type = REG_NONE;
    st = RegEnumValueW(h, i, reinterpret_cast<wchar_t*>(name.data()), &nameLen, nullptr, &type,
                       reinterpret_cast<BYTE*>(data.data()), &dataLen);
    if (st == ERROR_NO_MORE_ITEMS) {
      // A value went away since the count was taken.
      st = ERROR_SUCCESS;
      break;
    }
    if (st != ERROR_SUCCESS) break;
    name.resize(nameLen);
    data.resize(dataLen);
    RegKeyValues::Entry e;
    e.name = text::FromUTF16(name);
    e.type = type;
    // Values of other types are listed by name and type, without their data.
    if (type == REG_SZ || type == REG_EXPAND_SZ) e.text = storedText(data);
    out.values.push_back(std::move(e));
  }
  RegCloseKey(h);
  if (st != ERROR_SUCCESS) {
    // A value that grew past the sizes taken, or any other failure: the key
    // is not read in part.
    out.error = st;
    out.values.clear();
  }
  return out;
}

}  // namespace win
