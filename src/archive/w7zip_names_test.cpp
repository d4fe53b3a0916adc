// Names outside ASCII on every platform: a small archive made by 7-Zip (7zz)
// with Cyrillic names and blanks unpacks below a Cyrillic destination with a
// blank, with exactly those names and no mangled others, whatever the
// process's locale. Portable: it runs on Linux and on Windows (Wine).
#include <gtest/gtest.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "archive/w7zip.h"
#include "platform/folders.h"
#include "support/test_env.h"

namespace w7zip {
namespace {

namespace fs = std::filesystem;
using lzelvo_setup::JoinPath;

// 7zz a -m0=LZMA2 -mtm=off: "Ёлка.txt" ("ёлка\n"), "Папка с пробелом/файл
// один.txt" ("один\n") and the empty folder "пустая папка".
const char kArchive[] =
    "\x37\x7a\xbc\xaf\x27\x1c\x00\x04\xe9\xc6\xa5\x5b\xa1\x00\x00\x00\x00\x00\x00\x00"
    "\x22\x00\x00\x00\x00\x00\x00\x00\xf7\xe1\xc1\x22\x01\x00\x11\xd1\x91\xd0\xbb\xd0"
    "\xba\xd0\xb0\x0a\xd0\xbe\xd0\xb4\xd0\xb8\xd0\xbd\x0a\x00\x00\x00\x81\x33\x07\xae"
    "\x0f\xcf\x5d\x2f\x0c\x07\xc8\x43\x7f\x41\xb1\xfa\xfd\xe5\xc7\x7d\xe9\x6d\x3c\xf6"
    "\x20\xa3\x4a\x13\x55\x0f\x7b\x39\xcd\x16\x51\x50\x29\x5f\xb4\xba\x18\xee\x39\x61"
    "\x33\x43\xe5\x49\xe0\x3a\xff\xdb\x7d\x23\xf9\xaa\x5d\x0b\x23\xc0\x16\x6b\x36\x0b"
    "\xde\x86\xac\xa1\x0e\x4f\x74\xf2\xc5\x38\x0d\xc5\x96\xb1\xbb\xf0\x88\x4c\x02\xa9"
    "\xaa\x47\x68\x2b\x3e\x3d\xfc\xbd\x55\x1a\xbc\xb8\xf2\x70\x9b\x9a\x9f\x68\x52\xc5"
    "\xc4\xae\x18\xec\x84\x06\x18\xff\x90\xe9\xcd\x49\xc3\xd5\x7b\xea\x05\x59\x3f\xd8"
    "\x92\x84\x95\x5b\xa6\x61\xac\xc1\x19\x60\x00\x00\x00\x17\x06\x16\x01\x09\x80\x8b"
    "\x00\x07\x0b\x01\x00\x01\x23\x03\x01\x01\x05\x5d\x00\x10\x00\x00\x0c\x80\xd2\x0a"
    "\x01\x3b\x84\x92\xb9\x00\x00";

// Every name below `dir`, relative, with "/" between folders.
std::set<std::string> NamesBelow(const std::string& dir) {
  std::set<std::string> names;
  const fs::path base = lzelvo_setup::FileSystemPath(dir);
  for (const auto& item : fs::recursive_directory_iterator(base)) {
    names.insert(fs::relative(item.path(), base).generic_u8string());
  }
  return names;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(lzelvo_setup::FileSystemPath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ExtractNamesTest, CyrillicNamesWithBlanksUnpackUnderACyrillicFolderInAnyLocale) {
  lzelvo_setup::test_support::ScopedTestEnv env;
  const std::string work = JoinPath(env.root(), "work");
  fs::create_directories(lzelvo_setup::FileSystemPath(work));
  const std::string archive = JoinPath(work, "архив дистрибутива.7z");
  {
    std::ofstream out(lzelvo_setup::FileSystemPath(archive), std::ios::binary);
    out.write(kArchive, sizeof kArchive - 1);
  }
  // "C", then the locale the environment names (LANG on Linux, the user's
  // code page on Windows).
  const struct {
    const char* locale;
    const char* folder;
  } cases[] = {{"C", "Игры и приложения"}, {"", "Игры и приложения по окружению"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::setlocale(LC_CTYPE, c.locale);
    const std::string destination = JoinPath(JoinPath(work, c.folder), "Zelvo");
    Extract(archive, destination, nullptr, nullptr);
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(NamesBelow(destination),
              (std::set<std::string>{"Ёлка.txt", "Папка с пробелом",
                                     "Папка с пробелом/файл один.txt", "пустая папка"}));
    EXPECT_EQ(ReadAll(JoinPath(JoinPath(destination, "Папка с пробелом"), "файл один.txt")),
              "один\n");
  }
  EXPECT_EQ(
      NamesBelow(work),
      (std::set<std::string>{
          "архив дистрибутива.7z", "Игры и приложения", "Игры и приложения/Zelvo",
          "Игры и приложения по окружению", "Игры и приложения по окружению/Zelvo",
          "Игры и приложения/Zelvo/Ёлка.txt", "Игры и приложения/Zelvo/Папка с пробелом",
          "Игры и приложения/Zelvo/Папка с пробелом/файл один.txt",
          "Игры и приложения/Zelvo/пустая папка", "Игры и приложения по окружению/Zelvo/Ёлка.txt",
          "Игры и приложения по окружению/Zelvo/Папка с пробелом",
          "Игры и приложения по окружению/Zelvo/Папка с пробелом/файл один.txt",
          "Игры и приложения по окружению/Zelvo/пустая папка"}));
}

}  // namespace
}  // namespace w7zip
