#ifndef TANDOR_FRONTEND_SCHEMA_OPTIONS_H_
#define TANDOR_FRONTEND_SCHEMA_OPTIONS_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "frontend/cli_option.h"
#include "manager/tandor_manager.h"
#include "store/schema.h"

namespace tandor {

// --model PATH (pass 0): adds the entries of a schema file, or of every entry
// of a folder in name order (no filter: a sub-folder or a file that is not a
// schema file fails), to the run's store. Each file must hold version "0.0.1".
// The first failure is logged and ends the run with 1; entries added before
// it stay.
std::shared_ptr<CLIOption> NewModelOption();

// --schema (pass 2): prints every resource of the store, sorted by name, as
// the name padded with blanks to the longest name's length, then a line of
// two blanks, the type in parentheses and the description; ends the run with 0.
std::shared_ptr<CLIOption> NewSchemaInformationOption();

// The steps of --model, for one folder and for one file.
ExitCode processSchemaDir(TandorManager& manager, const std::vector<std::string>& args);
ExitCode processSchemaFile(TandorManager& manager, const std::string& path);

// Writes the schema of the run to .tandor/schema.json under the working
// directory (version "0.0.1", compact: EncodeModel), making .tandor (0755)
// when needed. The file is replaced atomically, so a failed write never
// leaves a broken saved schema behind for the next run; a new file gets mode
// 0755. Runs in one folder may overlap: the file is read again under the
// lock of .tandor/schema.json.lock, and the entries other runs saved in the
// meantime are kept (MergeSavedSchema); where one of them differs from the
// run's entry, the run's entry stands and one WARNING names them. A file that
// already holds exactly the text to write is left as it is (most runs save
// the schema they read): no lock, no write, no sync. Returns the error of the
// step that failed, which names the path (or the working directory) and the
// system's reason.
Error writeSchemaFile(TandorManager& manager, const SchemaMap& schema);

}  // namespace tandor

#endif  // TANDOR_FRONTEND_SCHEMA_OPTIONS_H_
