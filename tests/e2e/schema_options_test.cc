// --model, --schema and the saved schema file.

#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/e2e/e2e_support.h"

namespace tandor::e2e::schema_options {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Goes last in a listing of names that sort before it. Its name has 12 characters, so shorter
// names are padded to at least 12 even when the model holds nothing longer.
const char kBreakListing[] =
    "tandor.break\n"
    "  (bool) Resource that will be used to break the build(non-zero exit code from "
    "Velmoran Tandor)\n";

// The model gives "project.name" before "a.b", so the expected order can only come from sorting.
// The longest names have 12 characters, which leaves "a.b" with nine spaces after it.
TEST(SchemaListingTest, PadsEveryNameToTheLongestAndSortsByName) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"project.name": {"description": "The name", "type": "string"},
                                   "a.b": {"description": "100% A", "type": "[]int"}})"));
  // Resource arguments after --schema are never looked at.
  RunResult run = ws.Run({"--schema", "--model", "m.json", "not-a-key!=1"});
  EXPECT_EQ(run.exit_code, 0);
  // The "%" in "100% A" has to come out as plain text, not be taken as the start of a format
  // directive.
  EXPECT_EQ(run.out,
            "a.b         \n"
            "  ([]int) 100% A\n"
            "project.name\n"
            "  (string) The name\n"
            "tandor.break\n"
            "  (bool) Resource that will be used to break the build(non-zero exit code "
            "from Velmoran Tandor)\n");
  EXPECT_EQ(run.err, "");
  // Listing leaves nothing behind in the folder, neither a log nor a saved schema.
  EXPECT_FALSE(ws.Exists("tandor.log"));
  EXPECT_FALSE(ws.Exists(".tandor"));
}

// An empty model folder is no error: it adds nothing and the run still ends with 0.
TEST(ModelTest, AFolderLoadsEveryEntryInNameOrderAndTheRunSavesThem) {
  Workspace ws;
  ws.Write("models/b.json", ModelFile(R"({"b.x": {"type": "int"}})"));
  ws.Write("models/a.json", ModelFile(R"({"a.x": {"type": "bool", "isSensitive": true}})"));
  ws.MakeDir("empty");
  EXPECT_EQ(ws.Run({"--model", "models", "--model", "empty"}).exit_code, 0);

  // The next run in the folder knows them without --model.
  RunResult listing = ws.Run({"--schema"});
  // Neither entry has a description, so the space after the type ends the line. The listing gives
  // no sign that "a.x" is sensitive.
  EXPECT_EQ(listing.out,
            "a.x         \n  (bool) \nb.x         \n  (int) \n" + std::string(kBreakListing));
}

// "1.json" is valid and sorts first, so the failure comes from the second entry. "Tandor.Break"
// shows that reserved names are matched without regard to case, while the message quotes the name
// as it was written.
TEST(ModelTest, TheFirstBadEntryOfAFolderEndsTheRunWithOne) {
  struct Case {
    std::string name;
    // Not used when `as_folder` is set.
    std::string second;  // the entry after a valid one
    bool as_folder;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"NotJson", "not JSON at all", false, "[Tandor] ERROR: "},
           {"SubFolder", "", true, "[Tandor] ERROR: read "},
           {"RefusedEntry", ModelFile(R"({"single": {"type": "int"}})"), false,
            "[Tandor] ERROR: a resource namespace cannot be a single word/character as "
            "'single', it must contain a minimum of 2 words/characters with '.' or '_' "
            "delimiter"},
           {"ReservedName", ModelFile(R"({"Tandor.Break": {"type": "bool"}})"), false,
            "[Tandor] ERROR: the resource namespace 'Tandor.Break' is already being used "
            "internally, please use a different resource namespace"},
       }) {
    SCOPED_TRACE(c.name);
    Workspace ws;
    ws.Write("models/1.json", ModelFile(R"({"first.x": {"type": "int"}})"));
    if (c.as_folder) {
      // The file inside holds valid JSON, so it is the subfolder itself that cannot be read as a
      // model.
      ws.Write("models/2/x.json", "{}");
    } else {
      // The name ends in ".txt" and the entry is loaded all the same: the extension does not
      // exclude a file.
      ws.Write("models/2.txt", c.second);
    }
    RunResult run = ws.Run({"--model", "models"});
    EXPECT_EQ(run.exit_code, 1);
    std::vector<std::string> lines = EventLines(run.out);
    // Must be an ASSERT, as `lines[0]` below would be out of range when nothing was printed.
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_THAT(lines[0], ::testing::StartsWith(c.error));
  }
}

// Names and types are saved in normal form: "Project_Name" becomes "project.name" and "String"
// becomes "string". A missing description or an unset isSensitive is left out of the entry.
TEST(SavedSchemaTest, HoldsEveryResourceOfTheRunAsCompactJson) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({
      "Project_Name": {"description": "The <name> & \"more\"", "type": "string"},
      "secret.token": {"type": "String", "isSensitive": true}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json"}).exit_code, 0);
  // The raw strings need the delimiter "j" because the text itself contains `)"`, after "Velmoran
  // Tandor", which would end a plain one.
  EXPECT_EQ(
      ws.Read(".tandor/schema.json"),
      R"j({"version":"0.0.1","schema":{)j"
      R"j("project.name":{"description":"The \u003cname\u003e \u0026 \"more\"","type":"string"},)j"
      R"j("secret.token":{"type":"string","isSensitive":true},)j"
      R"j("tandor.break":{"description":"Resource that will be used to break the )j"
      R"j(build(non-zero exit code from Velmoran Tandor)","type":"bool"}}})j");
  EXPECT_EQ(ws.Mode(".tandor/schema.json"), 0755u);
  EXPECT_EQ(ws.Mode(".tandor"), 0755u);

  // The file is read back by the next run, which saves the same bytes: the
  // file is then left as it is (the same file, not a rewritten copy).
  std::string first = ws.Read(".tandor/schema.json");
  struct stat before;
  ASSERT_EQ(::stat(ws.Path(".tandor/schema.json").c_str(), &before), 0);
  // Without --model the entries can come only from the saved file, so equal bytes also show that
  // the escapes survive reading and writing.
  ASSERT_EQ(ws.Run({}).exit_code, 0);
  EXPECT_EQ(ws.Read(".tandor/schema.json"), first);
  struct stat after;
  ASSERT_EQ(::stat(ws.Path(".tandor/schema.json").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
}

// An empty saved file is accepted as holding no entries. 0600 differs from the 0755 a new file
// gets, so the mode checked must come from the old file.
TEST(SavedSchemaTest, AReplacedFileKeepsItsMode) {
  Workspace ws;
  ws.Write(".tandor/schema.json", "", 0600);
  ASSERT_EQ(ws.Run({}).exit_code, 0);
  EXPECT_EQ(ws.Mode(".tandor/schema.json"), 0600u);
  EXPECT_THAT(ws.Read(".tandor/schema.json"), HasSubstr("tandor.break"));
}

// Each of the three later models differs from "m.json" in exactly one attribute, so each attribute
// is shown to be compared by itself.
TEST(SavedSchemaChangeTest, AChangedEntryIsRefusedUntilTheFileIsRemoved) {
  Workspace ws;
  ws.Write("m.json", ModelFile(R"({"s.a": {"type": "string", "description": "old"}})"));
  ws.Write("type.json", ModelFile(R"({"s.a": {"type": "int", "description": "old"}})"));
  ws.Write("text.json", ModelFile(R"({"s.a": {"type": "string", "description": "new"}})"));
  ws.Write("secret.json", ModelFile(R"({"s.a": {"type": "string", "description": "old",
                                                "isSensitive": true}})"));
  ASSERT_EQ(ws.Run({"--model", "m.json"}).exit_code, 0);
  for (const char* model : {"type.json", "text.json", "secret.json"}) {
    SCOPED_TRACE(model);
    RunResult run = ws.Run({"--model", model});
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_THAT(EventLines(run.out),
                Contains("[Tandor] ERROR: the resource namespace 's.a' has different "
                         "type/description/isSensitive attribute value from the original, "
                         "cannot set it"));
  }
  ASSERT_EQ(::unlink(ws.Path(".tandor/schema.json").c_str()), 0);
  // With the saved entry gone, the type that was refused above is accepted, and 5 is set as an
  // int.
  EXPECT_EQ(ws.Run({"--model", "type.json", "s.a=5"}).exit_code, 0);
  // Given no model or value, this run has to take both from what the run before left in the
  // folder.
  EXPECT_EQ(ws.Run({"--get", "s.a"}).out, "5");
}

}  // namespace
}  // namespace tandor::e2e::schema_options
