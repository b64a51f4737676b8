// The crash path's portable half: the box's text, the log's entry with the
// stack, and what the exception being handled says of itself.
#include "cmd/admin/crash.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "cmd/admin/app.h"
#include "internal/sys/process.h"

std::string crashMessage(const std::string& description, const std::string& logPath) {
  return "Программа остановилась из-за ошибки:\n" + description + "\n\nПодробности — в журнале:\n" +
         logPath;
}

void logCrash(logFile* log, const std::string& description,
              const std::vector<std::uintptr_t>& frames) {
  if (log == nullptr || !log->isOpen()) return;
  log->write(logEntry(sys::Now(), "сбой: " + description + "\n" + sys::FormatStack(frames)));
}

std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> type(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return (status == 0 && type ? std::string(type.get()) : std::string("std::exception")) + ": " +
           e.what();
  } catch (...) {
    return "исключение C++ неизвестного типа";
  }
}
