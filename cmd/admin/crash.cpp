#include "cmd/admin/crash.h"

std::string crashMessage(const std::string& description, const std::string& logPath) {
  return "Программа остановилась из-за ошибки:\n" + description + "\n\nПодробности — в журнале:\n" +
         logPath;
}
