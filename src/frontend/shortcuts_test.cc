#include "frontend/shortcuts.h"

#include <gtest/gtest.h>

#include <string>

#include "frontend/help_text.h"
#include "frontend/tandor.h"

namespace tandor {
namespace {

// The help text, byte for byte: tabs, the 31-character option column, the
// blanks that end some lines and the final line holding one tab.
constexpr char kExpectedHelp[] =
    "\n"
    "Velmoran Tandor\n"
    "\n"
    "Usage:\n"
    "\n"
    "\ttandor [OPTIONS] [RESOURCES]\n"
    "\n"
    "OPTIONS:\n"
    " -h | --help | help             : Print this help message and exit.\n"
    " -v | --version | version       : Print version information and exit.\n"
    " --schema                       : Print the resources schema and exit.\n"
    " --adapters <adapterFile>       : Load adapter configurations from a json file.\n"
    " --state <stateFile>            : Load state resources from a json file.\n"
    " --stage <stageName>            : Execute the adapters of specified stage.\n"
    " --out <outFile>                : File to save the final state resources to.\n"
    " --log <logFile>                : File to save all logs of Tandor execution.\n"
    " --verbose                      : Print verbose logs.\n"
    " --model <schemaFile|schemaDir> : Load external schema from a json schema file or a "
    "directory of json schema files.\n"
    "\n"
    "Get Resource Value:\n"
    "    --get <resource> [<statefile>]\n"
    "    Tandor can retrieve a single resource value.\n"
    "    When no state file is named, it uses tandor_state.json\n"
    "    in the current directory. When no state file is available\n"
    "    or the value is not present, no value is returned and the\n"
    "    exit code is not zero. No other command line options are \n"
    "    allowed in this mode.\n"
    "\n"
    "\n"
    "RESOURCES:\n"
    " Individual resources may be initialised on the command line\n"
    " in the form KEY=VALUE, where KEY is the name of the resource\n"
    " and VALUE is the value to set.\n"
    "\n"
    "Example:\n"
    "\n"
    "\ttandor Project.Name=\"My Project\"\n"
    "\n"
    "This sets the resource Project.Name to the value \"My Project\".\n"
    "The full list of resource names and descriptions is printed by the\n"
    "--schema option. \n"
    "\n"
    "Resources may also be set with environment variables prefixed\n"
    "with \"TANDOR_\". As some operating systems do not allow \".\" in\n"
    "variable names, the parts of a resource name may be separated\n"
    "with \"_\" instead. Resource names are case-insensitive: for\n"
    "example, the resource project.name is set by the variable \n"
    "TANDOR_PROJECT_NAME.\n"
    "\t\n";

struct Captured {
  std::string out;
  std::string err;
  Output output() {
    return Output(
        [this](std::string_view t) {
          out.append(t);
          return true;
        },
        [this](std::string_view t) {
          err.append(t);
          return true;
        });
  }
};

TEST(HelpProcessorTest, PrintsTheHelpTextUnchanged) {
  Captured captured;
  Tandor tandor({});
  tandor.output = captured.output();
  EXPECT_EQ(HelpProcessor(tandor, {"extra", "%s"}), 0);
  EXPECT_EQ(captured.out, kExpectedHelp);
  EXPECT_EQ(captured.err, "");
}

TEST(VersionTest, ADeveloperVersionSaysSo) {
  Captured release;
  WriteVersion(release.output(), kVersion);
  EXPECT_EQ(release.out, "0.1.800\n");

  Captured developer;
  WriteVersion(developer.output(), "0.0.0");
  EXPECT_EQ(developer.out, "0.0.0\n*** This is a developer version of Tandor ***\n");
}

}  // namespace
}  // namespace tandor
