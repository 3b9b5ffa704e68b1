#ifndef TANDOR_FRONTEND_COMMAND_LINE_ARGS_H_
#define TANDOR_FRONTEND_COMMAND_LINE_ARGS_H_

#include <memory>

#include "frontend/cli_option.h"

namespace tandor {

// The handlers of the start-up options. Each gets exactly the arguments its
// option takes, and its pass is where ParseCommandLine puts the option.

// --stage NAME (pass 0): appends NAME, lower-cased (Unicode), to the
// manager's stages; a repeated name is added again.
std::shared_ptr<CLIOption> NewSetStageOption();
// --out FILE (pass 1): where the state file is written; the last one wins.
std::shared_ptr<CLIOption> NewStateOutputOption();
// --log FILE (pass 1): where the log file is written, logging "Writing logs
// to FILE"; the last one wins.
std::shared_ptr<CLIOption> NewLogOutputOption();
// --verbose and --debug (pass 1): select the log mode "verbose" or "debug".
std::shared_ptr<CLIOption> NewSetVerboseOption();
std::shared_ptr<CLIOption> NewSetDebugOption();
// --no-cache (pass 1): every tool runs, and no result is read or recorded.
std::shared_ptr<CLIOption> NewNoCacheOption();
// --state FILE (pass 2): merges the values of an earlier state file into
// resources that have none yet (through the manager, as "--state argument")
// and hands its adapter records to the manager as they are. Fails with 9.
std::shared_ptr<CLIOption> NewStateInputOption();
// --adapters FILE (pass 2; also TANDOR_ADAPTERS): loads the adapters of a JSON
// array of adapter records, each set "loaded". A file that cannot be read, a
// record that makes no adapter, or an adapter whose model is refused fails
// with 1; a file that is not a valid array is reported and the records read
// so far are loaded; a taken name is a warning; other errors of the manager
// are reported and loading goes on.
std::shared_ptr<CLIOption> NewSetAdaptersOption();

// Every option of the command line, each with its handler.
OptionMap NewOptionMap();

}  // namespace tandor

#endif  // TANDOR_FRONTEND_COMMAND_LINE_ARGS_H_
