/*
 * Answers the command-line words that take the place of a run. RunStartupSteps looks the word up
 * in the map from NewShortcutMap and ends the start-up with the code its processor returns. Help
 * and version need only the output, so lambdas drop their other arguments, while --get also uses
 * the run's manager and recorder.
 */
#include "frontend/shortcuts.h"

#include "frontend/help_text.h"
#include "frontend/run_settings.h"
#include "frontend/run_state_file.h"
#include "store/convert.h"

namespace tandor {

int HelpProcessor(const Output& output) { return output.Printed(output.Write(kHelpText), 1); }

int VersionProcessor(const Output& output) {
  // Printed keeps 0 as 0 and turns the errno of a failed write into 1.
  return output.Printed(WriteVersion(output, kVersion), 1);
}

int WriteVersion(const Output& output, std::string_view version) {
  int err = output.log({Value(version)});
  // Skipped after a failed first write, so the errno returned is that of the first failure.
  if (err == 0 && version == "0.0.0") {
    err = output.log({Value("*** This is a developer version of Tandor ***")});
  }
  return err;
}

int GetModeProcessor(const StartupContext& run, const std::vector<std::string>& args) {
  run.recorder.Reset();
  const Output& out = run.output;
  if (args.empty() || args.size() > 2) {
    out.logErr(
        {Value("invalid arguments provided for --get.\nPlease see --help for more information.")});
    out.logErr({Value(args)});
    return 9;
  }
  const std::string& key = args[0];
  Result<StateFile> state =
      ReadStateFileOfRun(run.manager, args.size() == 2 ? args[1] : kDefaultStateFile);
  if (!state.ok()) {
    out.logErr({Value("Error loading state file:"), Value(state.error().message())});
    return 9;
  }
  Result<Value> value = state.value().data.Get(key);
  if (!value.ok()) {
    out.logErrf("unable to retrieve resource %s: %s\n",
                {Value(key), Value(value.error().message())});
    return 9;
  }
  // A successful conversion alone is not enough: as<std::string>() below needs the result to hold
  // a string.
  Result<Value> text = Convert(value.value(), "string");
  if (!text.ok() || !text.value().is<std::string>()) {
    out.logErr({Value("unable to convert resource value for output")});
    return 9;
  }
  return out.Printed(out.Write(text.value().as<std::string>()), 9);
}

ShortcutMap NewShortcutMap() {
  const ShortcutProcessor help = [](const StartupContext& run, const std::vector<std::string>&) {
    return HelpProcessor(run.output);
  };
  const ShortcutProcessor version = [](const StartupContext& run, const std::vector<std::string>&) {
    return VersionProcessor(run.output);
  };
  return {
      {"-h", help},
      {"--help", help},
      {"help", help},
      {"-v", version},
      {"--version", version},
      {"version", version},
      {"--get", GetModeProcessor},
  };
}

}  // namespace tandor
