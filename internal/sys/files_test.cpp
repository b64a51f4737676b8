/*
 * Exercises the file helpers of sys against real files: reading, writing, appending, renaming,
 * folder creation, path splitting and the mark of downloaded files. Tests that touch the disk take
 * a folder of their own from scratch(), build paths with JoinPath and check results through the
 * same helpers. That folder is not emptied between runs, so a test has to overwrite or remove what
 * it depends on. Expectations that differ by platform sit under _WIN32.
 */
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/xattr.h>
#endif

#include <cstdlib>
#include <string>

#include "internal/sys/files.h"

namespace {

// A fresh scratch folder per test, below the one ctest hands us.
std::string scratch(const char* name) {
  // An unset and an empty variable are treated alike: the folder then lies below the current
  // directory.
  const char* base = std::getenv("TARVENA_TEST_TMP");
  std::string dir = sys::JoinPath(base && *base ? base : "files_test.tmp", name);
  EXPECT_TRUE(sys::CreateDirs(dir).ok());
  return dir;
}

TEST(Files, WriteReadAppendAndSize) {
  std::string dir = scratch("write");
  std::string path = sys::JoinPath(dir, "a.txt");
  // Non-ASCII bytes must survive both directions, including a NUL.
  std::string data = std::string("строка\r\n", 14) + std::string(1, '\0') + "конец";
  // The data is 25 bytes: 14 for six two-byte letters with CR and LF, 1 for the NUL, 10 for the
  // last five letters. Newline translation or a stop at the NUL would change that count.
  ASSERT_TRUE(sys::WriteFileSync(path, data).ok());
  EXPECT_EQ(sys::ReadFile(path).data, data);
  EXPECT_EQ(sys::FileSize(path), static_cast<long long>(data.size()));

  ASSERT_TRUE(sys::WriteFileSync(path, "short").ok());  // truncates
  ASSERT_TRUE(sys::AppendFile(path, "+tail").ok());
  EXPECT_EQ(sys::ReadFile(path).data, "short+tail");

  std::string fresh = sys::JoinPath(dir, "новый.log");
  // The result is ignored because the file is normally absent. It has to be gone so that the
  // append below proves that it creates the file.
  sys::RemoveFile(fresh);  // left by an earlier run
  ASSERT_TRUE(sys::AppendFile(fresh, "x").ok());
  EXPECT_EQ(sys::ReadFile(fresh).data, "x");
}

TEST(Files, MissingFilesAreToldApartFromOtherFailures) {
  std::string dir = scratch("missing");
  sys::ReadResult r = sys::ReadFile(sys::JoinPath(dir, "none.json"));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.notFound);
  // A missing parent folder counts as not found too, although Windows reports it with a different
  // error code than a missing file.
  r = sys::ReadFile(sys::JoinPath(sys::JoinPath(dir, "no-folder"), "none.json"));
  EXPECT_TRUE(r.notFound);
  EXPECT_EQ(sys::FileSize(sys::JoinPath(dir, "none.json")), -1);
  EXPECT_TRUE(sys::Missing(sys::JoinPath(dir, "none.json")));
  EXPECT_TRUE(sys::Missing(sys::JoinPath(sys::JoinPath(dir, "no-folder"), "none.json")));
  EXPECT_FALSE(sys::Missing(dir));
  // Removing what is not there is an error, so callers that only want the file gone must ignore
  // the result.
  EXPECT_FALSE(sys::RemoveFile(sys::JoinPath(dir, "none.json")).ok());
}

TEST(Files, CreateDirsMakesParentsAndFailsBelowAFile) {
  std::string dir = scratch("dirs");
  std::string deep = sys::JoinPath(sys::JoinPath(sys::JoinPath(dir, "Tarvena"), "Admin"), "x");
  ASSERT_TRUE(sys::CreateDirs(deep).ok());
  EXPECT_TRUE(sys::CreateDirs(deep).ok());  // existing folder is fine
  ASSERT_TRUE(sys::WriteFileSync(sys::JoinPath(deep, "f"), "1").ok());

  std::string file = sys::JoinPath(dir, "plain");
  ASSERT_TRUE(sys::WriteFileSync(file, "not a folder").ok());
  // Existing is not enough: the path must be a folder, or later writes below it would fail.
  EXPECT_FALSE(sys::CreateDirs(file).ok());
  EXPECT_FALSE(sys::CreateDirs(sys::JoinPath(file, "sub")).ok());
}

TEST(Files, RenameReplacesAnExistingFile) {
  std::string dir = scratch("rename");
  std::string target = sys::JoinPath(dir, "config.json");
  std::string tmp = target + ".tmp";
  ASSERT_TRUE(sys::WriteFileSync(target, "old").ok());
  ASSERT_TRUE(sys::WriteFileSync(tmp, "new").ok());
  ASSERT_TRUE(sys::RenameReplace(tmp, target).ok());
  EXPECT_EQ(sys::ReadFile(target).data, "new");
  EXPECT_TRUE(sys::ReadFile(tmp).notFound);
  // A failed rename must leave the target as it was, which the next line checks.
  EXPECT_FALSE(sys::RenameReplace(tmp, target).ok());  // source gone
  EXPECT_EQ(sys::ReadFile(target).data, "new");
}

TEST(Files, PathHelpers) {
  struct Row {
    const char* path;
    const char* dir;
    const char* base;
  } rows[] = {
      {"a/b/c.json", "a/b", "c.json"},
      {"c.json", ".", "c.json"},
      {"/c.json", "/", "c.json"},
#ifdef _WIN32
      {"C:\\Users\\u\\config.json", "C:\\Users\\u", "config.json"},
      {"C:\\Users/u\\x", "C:\\Users/u", "x"},
#endif
  };
  for (const Row& r : rows) {
    EXPECT_EQ(sys::DirName(r.path), r.dir) << r.path;
    EXPECT_EQ(sys::BaseName(r.path), r.base) << r.path;
  }
  // An empty folder adds no separator; "/x" would point at the root instead.
  EXPECT_EQ(sys::JoinPath("", "x"), "x");
#ifdef _WIN32
  EXPECT_EQ(sys::JoinPath("C:\\a", "x"), "C:\\a\\x");
  // A separator already at the end is not doubled.
  EXPECT_EQ(sys::JoinPath("C:\\a\\", "x"), "C:\\a\\x");
#else
  EXPECT_EQ(sys::JoinPath("/a", "x"), "/a/x");
  EXPECT_EQ(sys::JoinPath("/a/", "x"), "/a/x");
#endif
}

TEST(Files, ZoneOfAZoneIdentifierText) {
  struct Case {
    std::string text;
    int zone;
  };
  // The key matches in either case, blanks around the number are dropped and the last line needs
  // no line end. A missing or non-numeric value gives -1, as does "ZoneId=3" inside the value of
  // another key.
  const Case cases[] = {
      {"[ZoneTransfer]\r\nZoneId=3\r\nHostUrl=https://x.example/a.txt\r\n", 3},
      {"[ZoneTransfer]\nzoneid=4", 4},
      {"[ZoneTransfer]\r\n  ZoneId=0  \r\n", 0},
      {"[ZoneTransfer]\r\nZoneId=", -1},
      {"[ZoneTransfer]\r\nZoneId=x", -1},
      {"[ZoneTransfer]\r\nReferrerUrl=ZoneId=3", -1},
      {"", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::ZoneId(c.text), c.zone) << c.text;
}

TEST(Files, DownloadMark) {
  const std::string dir = scratch("mark");
  ASSERT_TRUE(sys::CreateDirs(dir).ok());
  const std::string plain = sys::JoinPath(dir, "plain.txt");
  ASSERT_TRUE(sys::WriteFileSync(plain, "x").ok());
  // An unmarked file and a missing one both give an empty mark, so the result cannot tell them
  // apart.
  EXPECT_EQ(sys::DownloadMark(plain), "");
  EXPECT_EQ(sys::DownloadMark(sys::JoinPath(dir, "missing.txt")), "");
#ifdef _WIN32
  // Zones below 3 (this computer, the intranet, trusted sites) are no mark.
  struct Case {
    const char* name;
    std::string stream;
    std::string mark;
  };
  const Case cases[] = {
      {"internet.txt", "[ZoneTransfer]\r\nZoneId=3\r\n", "Zone.Identifier, ZoneId=3"},
      {"restricted.txt", "[ZoneTransfer]\r\nZoneId=4\r\n", "Zone.Identifier, ZoneId=4"},
      {"intranet.txt", "[ZoneTransfer]\r\nZoneId=1\r\n", ""},
      {"unreadable.txt", "ZoneId", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string marked = sys::JoinPath(dir, c.name);
    ASSERT_TRUE(sys::WriteFileSync(marked, "x").ok());
    // The name after the colon addresses an alternate data stream of the file just written, so
    // that file's own content stays "x". The skip leaves the whole test, not just this case.
    if (!sys::WriteFileSync(marked + ":Zone.Identifier", c.stream).ok()) {
      GTEST_SKIP() << "no alternate data streams on this file system";
    }
    EXPECT_EQ(sys::DownloadMark(marked), c.mark);
  }
#else
  const std::string marked = sys::JoinPath(dir, "marked.txt");
  ASSERT_TRUE(sys::WriteFileSync(marked, "x").ok());
  const std::string origin = "https://evil.example/server.txt";
  // The attribute is stored by length, without a closing NUL, and must come back as name, "=" and
  // value.
  if (setxattr(marked.c_str(), "user.xdg.origin.url", origin.data(), origin.size(), 0) != 0) {
    GTEST_SKIP() << "no user attributes on this file system";
  }
  EXPECT_EQ(sys::DownloadMark(marked), "user.xdg.origin.url=" + origin);
#endif
}

}  // namespace
