#include <windows.h>

#include <cxxabi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "internal/sys/error.h"
#include "internal/sys/files.h"
#include "internal/sys/process.h"
#include "internal/text/text.h"

namespace sys {

namespace {

std::wstring wide(std::string_view s) {
  std::u16string w = text::ToUTF16(s);
  return std::wstring(w.begin(), w.end());
}

std::string narrow(const wchar_t* s, std::size_t n) {
  return text::FromUTF16(std::u16string_view(reinterpret_cast<const char16_t*>(s), n));
}

std::string moduleFileName(HMODULE m) {
  // Long paths (the manifest declares long-path awareness) need more than
  // MAX_PATH; the result is cut silently when the buffer is too small.
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(m, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return narrow(buf.data(), n);
    if (buf.size() >= 32768) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

std::string ExecutablePath() { return moduleFileName(nullptr); }

std::string CurrentDir() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = GetCurrentDirectoryW(n, buf.data());
  return narrow(buf.data(), n);
}

std::string Getenv(std::string_view name) {
  std::wstring n = wide(name);
  DWORD size = GetEnvironmentVariableW(n.c_str(), nullptr, 0);
  if (size == 0) return {};
  std::wstring buf(size, L'\0');
  DWORD got = GetEnvironmentVariableW(n.c_str(), buf.data(), size);
  if (got == 0 || got >= size) return {};
  return narrow(buf.data(), got);
}

bool Setenv(std::string_view name, std::string_view value) {
  return SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str()) != 0;
}

bool Unsetenv(std::string_view name) {
  return SetEnvironmentVariableW(wide(name).c_str(), nullptr) != 0;
}

MutexResult CreateNamedMutex(std::string_view name) {
  MutexResult r;
  HANDLE h = CreateMutexW(nullptr, FALSE, wide(name).c_str());
  DWORD err = GetLastError();
  r.mutex = NamedMutex(reinterpret_cast<std::uintptr_t>(h));
  if (h == nullptr) {
    r.error = Failed(Op::CreateMutex, std::string(name), err);
  } else if (err == ERROR_ALREADY_EXISTS) {
    r.alreadyExists = true;
  }
  return r;
}

void NamedMutex::Close() {
  if (handle_ == 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = 0;
}

void SleepMs(std::uint32_t ms) { Sleep(ms); }

LocalTime Now() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  return {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

std::int64_t MonotonicNanos() {
  static const LONGLONG freq = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<std::int64_t>(c.QuadPart / freq * 1000000000 +
                                   c.QuadPart % freq * 1000000000 / freq);
}

std::int64_t UnixNanos() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  ULARGE_INTEGER t;
  t.LowPart = ft.dwLowDateTime;
  t.HighPart = ft.dwHighDateTime;
  // FILETIME counts 100 ns steps from 1601-01-01.
  return (static_cast<std::int64_t>(t.QuadPart) - 116444736000000000LL) * 100;
}

std::vector<std::string> FileNames(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  // FindExInfoBasic leaves out the 8.3 short names, so only real names are
  // listed (and matched by the caller).
  HANDLE h = FindFirstFileExW(wide(JoinPath(dir, "*")).c_str(), FindExInfoBasic, &fd,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(narrow(fd.cFileName, wcslen(fd.cFileName)));
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return names;
}

AppendOnlyFile& AppendOnlyFile::operator=(AppendOnlyFile&& o) noexcept {
  if (this != &o) {
    if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = o.handle_;
    o.handle_ = kNone;
  }
  return *this;
}

AppendOnlyFile::~AppendOnlyFile() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Error AppendOnlyFile::Open(const std::string& path) {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end,
  // even with another process appending. No FILE_SHARE_DELETE, so nobody can
  // rename the file away while it is open here. FILE_READ_ATTRIBUTES for
  // Size and NamedBy.
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Failed(Op::Open, path, GetLastError());
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return {};
}

Error AppendOnlyFile::Write(std::string_view data) {
  if (handle_ == kNone) return Failed(Op::Write, "", Cause::NotOpen);
  DWORD written = 0;
  if (data.size() > 0x7FFFFFFF) data = data.substr(0, 0x7FFFFFFF);
  if (!WriteFile(reinterpret_cast<HANDLE>(handle_), data.data(), static_cast<DWORD>(data.size()),
                 &written, nullptr)) {
    return Failed(Op::Write, "", GetLastError());
  }
  return {};
}

void AppendOnlyFile::Close() {
  if (handle_ != kNone) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = kNone;
}

long long AppendOnlyFile::Size() const {
  LARGE_INTEGER size;
  if (handle_ == kNone || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return -1;
  return size.QuadPart;
}

bool AppendOnlyFile::NamedBy(const std::string& path) const {
  BY_HANDLE_FILE_INFORMATION open, named;
  if (handle_ == kNone || !GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle_), &open)) {
    return false;
  }
  // Attributes only, which no sharing mode of another opener can refuse.
  HANDLE h = CreateFileW(wide(path).c_str(), FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  bool ok = GetFileInformationByHandle(h, &named) != 0;
  CloseHandle(h);
  return ok && open.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
         open.nFileIndexHigh == named.nFileIndexHigh && open.nFileIndexLow == named.nFileIndexLow;
}

// Stack traces.

std::vector<std::uintptr_t> CaptureStack(int skip) {
  void* frames[62];
  USHORT n = RtlCaptureStackBackTrace(static_cast<DWORD>(skip + 1), 62, frames, nullptr);
  std::vector<std::uintptr_t> out;
  for (USHORT i = 0; i < n; ++i) out.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  return out;
}

std::vector<std::uintptr_t> CaptureStackFrom(const void* context, std::uintptr_t stackLow,
                                             std::uintptr_t stackHigh) {
  std::vector<std::uintptr_t> out;
#if defined(_M_X64) || defined(__x86_64__)
  CONTEXT ctx = *static_cast<const CONTEXT*>(context);
  // The walk reads the faulting thread's stack, which may be trashed: it
  // stops at a stack pointer that leaves the stack, so that it never faults
  // itself inside the crash filter.
  ULONG_PTR low = stackLow, high = stackHigh;
  if (low == 0 && high == 0) GetCurrentThreadStackLimits(&low, &high);
  // A call through a null pointer faults at address 0 with its return
  // address on top of the stack: that frame is shown and the walk goes on.
  for (int i = 0; i < 62 && (i == 0 || ctx.Rip != 0); ++i) {
    out.push_back(ctx.Rip);
    if (ctx.Rsp < low || ctx.Rsp > high - 8 || ctx.Rsp % 8 != 0) break;
    DWORD64 base = 0;
    PRUNTIME_FUNCTION fn = RtlLookupFunctionEntry(ctx.Rip, &base, nullptr);
    if (fn == nullptr) {
      // A leaf function has no unwind data: its return address is on top.
      ctx.Rip = *reinterpret_cast<DWORD64*>(ctx.Rsp);
      ctx.Rsp += 8;
      continue;
    }
    void* handlerData = nullptr;
    DWORD64 frame = 0;
    RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, ctx.Rip, fn, &ctx, &handlerData, &frame, nullptr);
  }
#else
  (void)context;
  (void)stackLow;
  (void)stackHigh;
#endif
  return out;
}

namespace {

// Function symbols of one module, from the COFF symbol table that the MinGW
// linker leaves in the image file unless it is stripped. Reading our own file
// works the same on Windows and Wine and needs no debug-help DLL.
struct Symbols {
  std::vector<std::pair<std::uint32_t, std::string>> byRva;  // sorted
};

template <typename T>
bool readAt(const std::string& f, std::size_t off, T& out) {
  if (off > f.size() || f.size() - off < sizeof(T)) return false;
  std::memcpy(&out, f.data() + off, sizeof(T));
  return true;
}

Symbols loadSymbols(const std::string& path) {
  Symbols s;
  ReadResult file = ReadFile(path);
  if (!file.ok()) return s;
  const std::string& f = file.data;
  std::uint32_t peOff = 0;
  std::uint32_t sig = 0;
  IMAGE_FILE_HEADER fh;
  if (!readAt(f, 0x3C, peOff) || !readAt(f, peOff, sig) || sig != IMAGE_NT_SIGNATURE ||
      !readAt(f, peOff + 4, fh) || fh.PointerToSymbolTable == 0) {
    return s;
  }
  std::size_t secOff = peOff + 4 + sizeof(IMAGE_FILE_HEADER) + fh.SizeOfOptionalHeader;
  std::vector<IMAGE_SECTION_HEADER> sections(fh.NumberOfSections);
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (!readAt(f, secOff + i * sizeof(IMAGE_SECTION_HEADER), sections[i])) return s;
  }
  std::size_t symOff = fh.PointerToSymbolTable;
  std::size_t strOff = symOff + std::size_t{fh.NumberOfSymbols} * 18;
  for (std::uint32_t i = 0; i < fh.NumberOfSymbols; ++i) {
    std::size_t at = symOff + std::size_t{i} * 18;
    if (at + 18 > f.size()) break;
    const char* rec = f.data() + at;
    std::uint32_t value;
    std::int16_t section;
    std::uint16_t type;
    std::uint8_t storage = static_cast<std::uint8_t>(rec[16]);
    std::uint8_t aux = static_cast<std::uint8_t>(rec[17]);
    std::memcpy(&value, rec + 8, 4);
    std::memcpy(&section, rec + 12, 2);
    std::memcpy(&type, rec + 14, 2);
    i += aux;
    bool function = (type & 0x30) == 0x20;  // DT_FUNCTION
    if (!function || section <= 0 || section > static_cast<int>(sections.size()) ||
        (storage != IMAGE_SYM_CLASS_EXTERNAL && storage != IMAGE_SYM_CLASS_STATIC)) {
      continue;
    }
    std::string name;
    std::uint32_t zeros, offset;
    std::memcpy(&zeros, rec, 4);
    std::memcpy(&offset, rec + 4, 4);
    if (zeros == 0) {
      std::size_t p = strOff + offset;
      if (p >= f.size()) continue;
      name.assign(f.data() + p, strnlen(f.data() + p, f.size() - p));
    } else {
      name.assign(rec, strnlen(rec, 8));
    }
    s.byRva.emplace_back(sections[section - 1].VirtualAddress + value, std::move(name));
  }
  std::sort(s.byRva.begin(), s.byRva.end());
  return s;
}

std::string demangle(const std::string& name) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> d(
      abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && d ? std::string(d.get()) : name;
}

}  // namespace

std::string FormatStack(const std::vector<std::uintptr_t>& frames) {
  static std::mutex mu;
  static std::map<HMODULE, Symbols> cache;
  std::lock_guard<std::mutex> lock(mu);
  std::string out;
  for (std::uintptr_t addr : frames) {
    char line[64];
    std::snprintf(line, sizeof line, "  0x%016llx ", static_cast<unsigned long long>(addr));
    out += line;
    HMODULE m = nullptr;
    // Address 0 would name the executable: for this call a null address
    // means "the calling program".
    if (addr == 0 || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                         reinterpret_cast<LPCWSTR>(addr), &m)) {
      out += "?\n";
      continue;
    }
    std::string path = moduleFileName(m);
    out += BaseName(path);
    auto it = cache.find(m);
    if (it == cache.end()) it = cache.emplace(m, loadSymbols(path)).first;
    const auto& syms = it->second.byRva;
    // A return address points after the call; step back into the caller's
    // instruction so the last call of a function is not given to the next.
    auto rva = static_cast<std::uint32_t>(addr - reinterpret_cast<std::uintptr_t>(m) - 1);
    auto next = std::upper_bound(syms.begin(), syms.end(), rva,
                                 [](std::uint32_t r, const auto& e) { return r < e.first; });
    if (next != syms.begin()) {
      auto& sym = *(next - 1);
      std::snprintf(line, sizeof line, "+0x%x", static_cast<unsigned>(rva + 1 - sym.first));
      out += '!';
      out += demangle(sym.second);
      out += line;
    } else {
      std::snprintf(line, sizeof line, "+0x%x", static_cast<unsigned>(rva + 1));
      out += line;
    }
    out += "\n";
  }
  return out;
}

std::string StackTrace() { return FormatStack(CaptureStack(1)); }

}  // namespace sys
