/*
 * Takes the last component of a folder path by text alone, without touching the disk.
 */
#include "internal/browser/runtime.h"

std::string versionOfFolder(std::string_view folder) {
  // A trailing separator would otherwise leave an empty component.
  while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
    folder.remove_suffix(1);
  std::size_t slash = folder.find_last_of("\\/");
  return std::string(slash == std::string_view::npos ? folder : folder.substr(slash + 1));
}
