#include "adapters/exchange_read.h"

#include <chrono>
#include <string>
#include <thread>

#include "base/fs.h"
#include "base/json.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "gtest/gtest.h"

namespace tandor {
namespace {

using std::chrono::milliseconds;
using test_support::TempDir;

// A file that shows whole only a moment after the read began, as another
// machine's write may on a shared file system: first missing, then cut
// short, then whole.
TEST(ReadExchangeFileTest, WaitsForAFileThatShowsLate) {
  TempDir dir;
  const std::string path = dir.Path("data.json");
  TemporaryPaths temporary;
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_OK(WriteFileAtomic(temporary, path, "{\"a\": {\"b\"", 0600));
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_OK(WriteFileAtomic(temporary, path, "{\"a\": {\"b\": 1}}\n", 0600));
  });
  Result<Value> read = ReadExchangeFile(path, milliseconds(60000));
  writer.join();
  ASSERT_OK(read);
  EXPECT_NE(FindMember(read.value(), "a"), nullptr);
}

// Without patience the file is read once; with some, a file that never
// comes whole fails with the last reading's error once it has passed.
TEST(ReadExchangeFileTest, GivesUpWithTheFilesError) {
  TempDir dir;
  for (milliseconds patience : {milliseconds(0), milliseconds(100)}) {
    Result<Value> missing = ReadExchangeFile(dir.Path("missing.json"), patience);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), ReadJsonFile(dir.Path("missing.json")).error().message());
    dir.Write("cut.json", "{\"a\": ");
    Result<Value> cut = ReadExchangeFile(dir.Path("cut.json"), patience);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().message(), ReadJsonFile(dir.Path("cut.json")).error().message());
  }
}

}  // namespace
}  // namespace tandor
