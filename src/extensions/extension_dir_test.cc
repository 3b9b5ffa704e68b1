#include "extensions/extension_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/fs.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"

namespace tandor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::TempDir;

// An environment and executable path that live in the test alone.
struct FakePlatform {
  std::map<std::string, std::string> env;
  // A path whose folder is not expected to exist; tests that need a real folder replace it.
  Result<std::string> executable = std::string("/nowhere/tandor");

  // The functions hold a pointer to this object, so it must outlive the platform returned. In
  // exchange they see later changes to env and executable.
  ExtensionPlatform platform() {
    return ExtensionPlatform{
        [this](const std::string& name) {
          // Looks the name up with find, since operator[] would add an empty entry for each
          // variable read.
          auto it = env.find(name);
          return it == env.end() ? std::string() : it->second;
        },
        [this](const std::string& name, const std::string& value) {
          env[name] = value;
          return Error();
        },
        [this] { return executable; },
    };
  }
};

TEST(FindDirTest, TakesTheFirstFolderInNameOrderIgnoringCase) {
  TempDir dir;
  // Neither file may be taken: both names begin with "extensions" when case is ignored, but they
  // are longer, and they are not folders.
  dir.Write("EXTENSIONS.txt", "{}");
  dir.Write("extensionsfile", "{}");
  std::string upper = dir.MakeDir("Extensions");
  dir.MakeDir("extensions");
  Result<std::string> found = FindDir(dir.path(), "extensions");
  ASSERT_OK(found);
  EXPECT_EQ(found.value(), upper);  // "E" sorts before "e"
}

TEST(FindDirTest, ANamedFileOrAMissingRootFindsNothing) {
  TempDir dir;
  dir.Write("extensions", "{}");
  Result<std::string> found = FindDir(dir.path(), "extensions");
  ASSERT_OK(found);
  EXPECT_EQ(found.value(), "");

  Result<std::string> missing = FindDir(JoinPath(dir.path(), "gone"), "extensions");
  ASSERT_OK(missing);
  EXPECT_EQ(missing.value(), "");
}

TEST(FindDirTest, ARootThatIsNotAFolderFails) {
  TempDir dir;
  std::string file = dir.Write("plain", "{}");
  Result<std::string> found = FindDir(file, "extensions");
  ASSERT_FALSE(found.ok());
  // Searching backwards from position 0 can only match at the start, so this is a prefix check.
  // The cause after it comes from the system and is left open.
  EXPECT_EQ(found.error().message().rfind("unable to read directory \"" + file + "\": ", 0), 0u)
      << found.error().message();
}

TEST(FilesThatEndWithTest, KeepsFilesWithTheSuffixIgnoringCaseInNameOrder) {
  TempDir dir;
  std::string b = dir.Write("b.JSON", "{}");
  std::string a = dir.Write("a.json", "{}");
  // A folder is left out even when its name has the suffix.
  dir.MakeDir("c.json");
  dir.Write("d.json.bak", "{}");
  // Has no dot and is shorter than the suffix, so it must not match.
  dir.Write("json", "{}");
  dir.MakeDir("sub");
  dir.Write("sub/e.json", "{}");
  Result<std::vector<std::string>> files = FilesThatEndWith(dir.path(), ".json");
  ASSERT_OK(files);
  // "b.JSON" was written first, so this shows sorting by name as well as ignoring case.
  EXPECT_THAT(files.value(), ElementsAre(a, b));
}

TEST(FilesThatEndWithTest, AMissingFolderHasNoFilesAndAFileIsAnError) {
  TempDir dir;
  Result<std::vector<std::string>> none = FilesThatEndWith(dir.Path("gone"), ".json");
  ASSERT_OK(none);
  EXPECT_THAT(none.value(), IsEmpty());

  // The path exists but is not a folder, so it must fail instead of reading as empty.
  std::string file = dir.Write("x.json", "{}");
  Result<std::vector<std::string>> broken = FilesThatEndWith(file, ".json");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message().rfind("unable to check for extensions directory: ", 0), 0u);
}

TEST(GetExtensionDirTest, TheVariableWinsWhenNotEmpty) {
  TempDir dir;
  dir.MakeDir("extensions");
  FakePlatform fake;
  fake.executable = JoinPath(dir.path(), "tandor");
  // The value is returned although nothing exists there, and it wins over the real folder beside
  // the executable.
  fake.env["TANDOR_EXTENSIONS"] = "/does/not/exist";
  EXPECT_EQ(GetExtensionDir(fake.platform()).value(), "/does/not/exist");

  fake.env["TANDOR_EXTENSIONS"] = "";  // empty counts as not set
  EXPECT_EQ(GetExtensionDir(fake.platform()).value(), JoinPath(dir.path(), "extensions"));
}

TEST(GetExtensionDirTest, NoFolderBesideTheExecutableMeansNone) {
  TempDir dir;
  FakePlatform fake;
  fake.executable = JoinPath(dir.path(), "tandor");
  // The executable itself need not exist; only its parent folder is searched.
  Result<std::string> found = GetExtensionDir(fake.platform());
  ASSERT_OK(found);
  EXPECT_EQ(found.value(), "");
}

TEST(GetExtensionDirTest, AnUnknownExecutablePathIsWrapped) {
  FakePlatform fake;
  // Makes the path lookup fail; with no variable set, the search depends on it.
  fake.executable = Error("readlink /proc/self/exe: no such file or directory");
  Result<std::string> found = GetExtensionDir(fake.platform());
  ASSERT_FALSE(found.ok());
  EXPECT_EQ(found.error().message(),
            "unable to check for extensions directory: readlink /proc/self/exe: "
            "no such file or directory");
}

TEST(UpdatePathTest, PutsTheFoldersInFrontOfPath) {
  FakePlatform fake;
  fake.env["PATH"] = "/usr/bin:/bin";
  EXPECT_OK(UpdatePath({"/ext", "/more"}, fake.platform()));
  EXPECT_EQ(fake.env["PATH"], "/ext:/more:/usr/bin:/bin");

  fake.env["PATH"] = "";  // an empty PATH gains no trailing ":"
  EXPECT_OK(UpdatePath({"/ext"}, fake.platform()));
  EXPECT_EQ(fake.env["PATH"], "/ext");
}

}  // namespace
}  // namespace tandor
