/*
 * Checks how environment entries become settings: which are dropped, in what order the rest come
 * out, and which names are reserved. The entries are passed in as literals, so the real
 * environment plays no part.
 */
#include "frontend/environment.h"

#include <gtest/gtest.h>

namespace tandor {
namespace {

using Kind = EnvironmentSetting::Kind;

TEST(ReadTandorVariablesTest, KeepsTheSystemOrderAndSortsOutTheReservedNames) {
  std::vector<EnvironmentSetting> settings = ReadTandorVariables({
      "PATH=/bin",
      "TANDOR_PROJECT_NAME=demo=1",  // a second "=" belongs to the value
      "tandor_project_name=ignored",
      "TANDOR_EXTENSIONS=/ext",
      "TANDOR_Extensions=/ext2",
      "TANDOR_adapters=a.json",
      "TANDOR_NOEQUALS",
      "TANDOR_project.name=",
      "TANDOR_=empty name",
  });
  // Nine entries go in and four come out. PATH and the lower-case prefix fail the prefix check,
  // both spellings of the extensions variable are reserved, and TANDOR_NOEQUALS has no value part.
  ASSERT_EQ(settings.size(), 4u);
  EXPECT_EQ(settings[0].kind, Kind::kResource);
  EXPECT_EQ(settings[0].variable, "TANDOR_PROJECT_NAME");
  EXPECT_EQ(settings[0].name, "PROJECT.NAME");
  EXPECT_EQ(settings[0].value, "demo=1");
  EXPECT_EQ(settings[1].kind, Kind::kAdapterFile);
  EXPECT_EQ(settings[1].value, "a.json");
  EXPECT_EQ(settings[2].kind, Kind::kResource);
  // The variable keeps its own spelling, while the name is the part after the prefix.
  EXPECT_EQ(settings[2].variable, "TANDOR_project.name");
  EXPECT_EQ(settings[2].name, "project.name");
  EXPECT_EQ(settings[2].value, "");
  // An empty name is kept as a setting here, not skipped.
  EXPECT_EQ(settings[3].name, "");
  EXPECT_EQ(settings[3].value, "empty name");
}

TEST(ReadTandorVariablesTest, TheRunsOwnSettingsAreNeverResources) {
  // The last case shows that a reserved name must match whole: "slurm.partition" only shares its
  // beginning with "slurm.jobs" and stays a resource.
  struct Case {
    std::string entry;
    Kind kind;
  } cases[] = {
      {"TANDOR_JOBS=4", Kind::kJobs},
      {"TANDOR_executor=slurm", Kind::kExecutor},
      {"TANDOR_EXECUTOR=slurm", Kind::kExecutor},
      {"TANDOR_SLURM_JOBS=20", Kind::kSlurmJobs},
      {"TANDOR_slurm.jobs=20", Kind::kSlurmJobs},
      {"TANDOR_EXCHANGE_DIR=/shared", Kind::kExchangeDir},
      {"TANDOR_Exchange.Dir=/shared", Kind::kExchangeDir},
      {"TANDOR_SLURM_PARTITION=batch", Kind::kResource},
  };
  for (const Case& c : cases) {
    std::vector<EnvironmentSetting> settings = ReadTandorVariables({c.entry});
    // Stops the test before settings[0] is read from an empty list.
    ASSERT_EQ(settings.size(), 1u) << c.entry;
    EXPECT_EQ(settings[0].kind, c.kind) << c.entry;
    EXPECT_EQ(settings[0].value, c.entry.substr(c.entry.find('=') + 1)) << c.entry;
  }
}

}  // namespace
}  // namespace tandor
