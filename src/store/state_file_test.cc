/*
 * Checks the state file, the data object inside it, the merge of a saved store and the saved
 * schema file, mostly through exact text and exact error messages. Tests that touch the disk work
 * in a TempDir of their own, which serves both as the place of the state file and as the working
 * directory whose schema file is looked up. Most stores are given their resources by Initialize
 * before values are set or read, because a value needs a declared type. The merge tests watch the
 * order of writes through a setter that records them and can be told to fail.
 */
#include "store/state_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/json.h"
#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "testing/store/schema_entry.h"

namespace tandor {
namespace {

using test_support::Entry;
using test_support::TempDir;

// With no saved schema file in `dir`, the store holds just the built-in resource, so tests must
// declare any other name themselves.
Storage RunStore(const TempDir& dir) {
  Result<Storage> store = Storage::NewStorage(dir.path());
  EXPECT_OK(store);
  return std::move(store).value();
}

// The mask keeps the permission bits and drops the file type, so the result compares directly with
// a mode such as 0600.
mode_t FileMode(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

std::vector<std::string> Listing(const std::string& dir) {
  std::vector<std::string> names;
  for (const DirEntry& e : ListDir(dir).value()) names.push_back(e.name);
  return names;
}

// ---- Writing ----

TEST(StateFileWriteTest, ExactBytes) {
  TempDir dir;
  TemporaryPaths temporary;
  StateFile state{RunStore(dir), {}};
  Storage& store = state.data;
  // "App.Name" and "app.count" differ in the case of their first word and so end up under two
  // objects, "App" and "app": output follows the declared spelling, not the folded name.
  // "tool.ports" and "app.unset" never get a value and must not appear at all.
  ASSERT_OK(store.Initialize({{"App.Name", Entry("string")},
                              {"Tool.Url", Entry("string")},
                              {"tool.ports", Entry("[]int")},
                              {"app.count", Entry("int")},
                              {"app.ratio", Entry("float")},
                              {"app.big", Entry("float")},
                              {"app.small", Entry("float")},
                              {"app.weights", Entry("[]float")},
                              {"app.unset", Entry("string")},
                              {"app.secret", Schema{"", "string", true}}}));
  ASSERT_OK(store.Set("tandor.break", Value(true)));
  ASSERT_OK(store.Set("app.name", Value("n")));
  ASSERT_OK(store.Set("tool.url", Value("a<b>&c\u2028\u2029\"")));
  // This is 2^53 + 1, which a double cannot hold, so the exact digits in the output prove that the
  // integer never passes through one.
  ASSERT_OK(store.Set("app.count", Value(int64_t{9007199254740993})));
  // These three values pin the number format: 1e-7 and 1e+21 are written with an exponent, while
  // 0.000001 still comes out in plain digits.
  ASSERT_OK(store.Set("app.ratio", Value(1e-7)));
  ASSERT_OK(store.Set("app.big", Value(1e21)));
  ASSERT_OK(store.Set("app.small", Value(0.000001)));
  // Widened to a double, 0.1f would print as 0.10000000149011612; the expected 0.1 shows that list
  // elements are written with float precision.
  ASSERT_OK(store.Append("app.weights", Value(0.1f)));
  ASSERT_OK(store.Set("app.secret", Value("s")));

  ASSERT_OK(state.ToFile(temporary, dir.Path("state.json")));
  EXPECT_EQ(dir.Read("state.json"), R"({
  "data": {
    "App": {
      "Name": "n"
    },
    "Tool": {
      "Url": "a\u003cb\u003e\u0026c\u2028\u2029\""
    },
    "app": {
      "big": 1e+21,
      "count": 9007199254740993,
      "ratio": 1e-7,
      "small": 0.000001,
      "weights": [
        0.1
      ]
    },
    "tandor": {
      "break": true
    }
  },
  "adapters": null
}
)");
  // The file did not exist before, so this is the mode of a new file, readable and writable by its
  // owner only.
  EXPECT_EQ(FileMode(dir.Path("state.json")), 0600u);

  // The state file leaves the sensitive value out; the data object that tools
  // receive carries it.
  EXPECT_EQ(store.MarshalJSON().value(),
            R"({"App":{"Name":"n"},"Tool":{"Url":"a\u003cb\u003e\u0026c\u2028\u2029\""},)"
            R"("app":{"big":1e+21,"count":9007199254740993,"ratio":1e-7,"secret":"s",)"
            R"("small":0.000001,"weights":[0.1]},"tandor":{"break":true}})");
}

// A record without a config gets no "config" member, whereas empty strings are still written. The
// default-built store has no resources, which gives an empty "data" object, not null.
TEST(StateFileWriteTest, AdapterRecords) {
  TempDir dir;
  TemporaryPaths temporary;
  StateFile state{Storage(), {}};
  state.adapters.push_back(std::make_shared<AdapterConfig>("build", "json", "build", "done"));
  state.adapters.push_back(std::make_shared<AdapterConfig>());
  ASSERT_OK(state.ToFile(temporary, dir.Path("state.json")));
  EXPECT_EQ(dir.Read("state.json"), R"({
  "data": {},
  "adapters": [
    {
      "name": "build",
      "type": "json",
      "stage": "build",
      "status": "done"
    },
    {
      "name": "",
      "type": "",
      "stage": "",
      "status": ""
    }
  ]
}
)");
}

// The data object as a tool's data exchange file holds it.
TEST(StateFileWriteTest, DataObjectIndentedForAToolsFile) {
  Storage store;
  ASSERT_OK(store.Initialize({{"a.b", Entry("int")}}));
  ASSERT_OK(store.Set("a.b", Value(int64_t{5})));
  JsonWriter writer(2);
  ASSERT_OK(store.WriteDataObject(writer));
  // The data object itself has no line end; ToFile adds the one that closes a state file.
  EXPECT_EQ(writer.str(), "{\n  \"a\": {\n    \"b\": 5\n  }\n}");
  EXPECT_EQ(Storage().MarshalJSON().value(), "{}");
}

// Encoding happens before the file is opened for writing, so a failure must leave both the old
// content and the directory listing unchanged.
TEST(StateFileWriteTest, FailedEncodingKeepsTheOldFile) {
  TempDir dir;
  TemporaryPaths temporary;
  StateFile state{Storage(), {}};
  ASSERT_OK(state.data.Initialize({{"app.ratio", Entry("float")}}));
  ASSERT_OK(state.data.Set("app.ratio", Value(1.5)));
  const std::string path = dir.Path("state.json");
  ASSERT_OK(state.ToFile(temporary, path));
  const std::string good = dir.Read("state.json");

  // Set accepts the NaN, which JSON cannot express, so the failure shows up only when the store is
  // encoded.
  ASSERT_OK(state.data.Set("app.ratio", Value(std::nan(""))));  // a float resource holds NaN
  EXPECT_TRUE(state.ToFile(temporary, path));
  EXPECT_TRUE(state.data.MarshalJSON().error());
  EXPECT_EQ(dir.Read("state.json"), good);
  EXPECT_EQ(Listing(dir.path()), std::vector<std::string>{"state.json"});  // no temporary file
}

// Both lists start out empty without being set. Leaving them out also empties their parents, so
// "x" and "y" vanish from the output as well.
TEST(DataObjectWriteTest, LeavesOutEmptyListsAndEmptyObjects) {
  Storage store;
  ASSERT_OK(store.Initialize({{"x.tags", Entry("[]string")},
                              {"y.deep_list", Entry("[]int")},
                              {"z.obj", Entry("string")},
                              {"z.empty", Entry("string")}}));
  // Object values come from data objects read back (an object at a path).
  store.GetResource("z.obj").value()->value =
      Value(ValueObject{{"keep", Value(int64_t{1})}, {"drop", Value(ValueObject{})}});
  // Pruning works from the inside out: "inner" is empty and goes, which leaves "empty" without
  // members, so that goes too.
  store.GetResource("z.empty").value()->value =
      Value(ValueObject{{"inner", Value(ValueObject{})}});
  EXPECT_EQ(store.MarshalJSON().value(), R"({"z":{"obj":{"keep":1}}})");
}

// ---- Reading ----

class DataObjectReadTest : public ::testing::Test {
 protected:
  // "a.obj" is declared as a string although one test puts an object there, and "app.my_port" is
  // stored under the folded name "app.my.port".
  void SetUp() override {
    ASSERT_OK(store_.Initialize({{"a.b", Entry("int")},
                                 {"a.c", Entry("string")},
                                 {"a.d", Entry("[]string")},
                                 {"a.flag", Entry("bool")},
                                 {"a.ports", Entry("[]int")},
                                 {"a.obj", Entry("string")},
                                 {"app.my_port", Entry("int")},
                                 {"x.y", Entry("string")}}));
  }
  // Any lookup error becomes a none value, so a test can compare results directly; an unset scalar
  // and an unknown name look the same here.
  Value Get(std::string_view name) {
    Result<Value> v = store_.Get(name);
    return v.ok() ? v.value() : Value();
  }
  Storage store_;
};

TEST_F(DataObjectReadTest, RoundTrip) {
  ASSERT_OK(store_.Set("a.b", Value(int64_t{5})));
  ASSERT_OK(store_.Set("a.c", Value("x")));
  const std::string text = store_.MarshalJSON().value();
  EXPECT_EQ(text, R"({"a":{"b":5,"c":"x"}})");
  Storage copy;
  // The copy needs the schema first: without declared resources the text would have no types to be
  // read against.
  copy.CopyResourcesWithoutValues(store_);
  ASSERT_OK(copy.UnmarshalJSON(text));
  EXPECT_EQ(copy.Get("a.b").value(), Value(int64_t{5}));
  EXPECT_EQ(copy.Get("a.c").value(), Value("x"));
  // An unset list reads as an empty list, unlike an unset scalar, for which Get returns an error.
  EXPECT_EQ(copy.Get("a.d").value(), Value(std::vector<std::string>{}));
}

TEST_F(DataObjectReadTest, NamesAndNesting) {
  // "A" and "B" find a.b because names are folded. The other two members match no resource and are
  // passed over without an error, so unknown names do not fail the read.
  ASSERT_OK(store_.UnmarshalJSON(R"({"A": {"B": 1}, "a.c": "top", "x": {"y.z": "no"}})"));
  EXPECT_EQ(Get("a.b"), Value(int64_t{1}));
  EXPECT_TRUE(Get("a.c").is_none());  // a top-level "a.c" is not split at "."
  // "_" in member names counts as "." like in every other lookup.
  ASSERT_OK(store_.UnmarshalJSON(R"({"app": {"my_port": 5}})"));
  EXPECT_EQ(Get("app.my.port"), Value(int64_t{5}));
  // The separator may also sit in the name of the parent: "App_My" and "Port" join to app.my.port.
  // The new value 6 replaces the 5 from the step before.
  ASSERT_OK(store_.UnmarshalJSON(R"({"App_My": {"Port": 6}})"));
  EXPECT_EQ(Get("app.my.port"), Value(int64_t{6}));
}

// Descent stops at a path that names a resource, so the object is stored whole. The number inside
// it stays a Float64, since no resource type applies there, while 2 at a.b becomes an int.
TEST_F(DataObjectReadTest, ObjectAtAResourcePathIsItsValue) {
  ASSERT_OK(store_.UnmarshalJSON(R"({"a": {"obj": {"k": 1}, "b": 2, "c": "s"}})"));
  EXPECT_EQ(Get("a.obj"), Value(ValueObject{{"k", Value(Float64{1, 1, "1"})}}));
  EXPECT_EQ(Get("a.b"), Value(int64_t{2}));
  EXPECT_EQ(Get("a.c"), Value("s"));
}

TEST_F(DataObjectReadTest, ConvertsOrRefuses) {
  // Some mismatches are converted: the text "true" becomes a bool, and 3.9 loses its fraction and
  // becomes 3.
  ASSERT_OK(store_.UnmarshalJSON(R"({"a": {"flag": "true", "ports": [1, 2], "b": 3.9}})"));
  EXPECT_EQ(Get("a.flag"), Value(true));
  EXPECT_EQ(Get("a.ports"), Value(std::vector<int64_t>{1, 2}));
  EXPECT_EQ(Get("a.b"), Value(int64_t{3}));

  // A number is not turned into text for a string resource. The message names the type the JSON
  // reader gave the value, float64, even though 1 is a whole number.
  EXPECT_EQ(store_.UnmarshalJSON(R"({"x": {"y": 1}})").message(),
            "the type of the value 'float64' in state file do not match with the type 'string' "
            "associated with the resource 'x.y'");
  // The error gives the folded path, a.ports, not the spelling used in the text.
  EXPECT_EQ(store_.UnmarshalJSON(R"({"A": {"PORTS": ["a"]}})").message(),
            "the type of the value '[]any' in state file do not match with the type '[]int' "
            "associated with the resource 'a.ports'");
  // The refused list must not have cleared or partly replaced the value read earlier.
  EXPECT_EQ(Get("a.ports"), Value(std::vector<int64_t>{1, 2}));
}

// "oops" would not fit the int resource, yet it causes no error, because the later 7 takes its
// place before any conversion.
TEST_F(DataObjectReadTest, NullLeavesTheValueAndLastDuplicateWins) {
  ASSERT_OK(store_.Set("a.c", Value("kept")));
  ASSERT_OK(store_.UnmarshalJSON(R"({"a": {"c": null, "b": "oops", "b": 7}})"));
  EXPECT_EQ(Get("a.c"), Value("kept"));
  EXPECT_EQ(Get("a.b"), Value(int64_t{7}));
}

// Read as a double, 2^53 + 1 would turn into 9007199254740992, so both the reader and the writer
// have to keep the integer's own digits.
TEST_F(DataObjectReadTest, LargeIntegersSurvive) {
  ASSERT_OK(store_.UnmarshalJSON(R"({"a": {"b": 9007199254740993}})"));
  EXPECT_EQ(Get("a.b"), Value(int64_t{9007199254740993}));
  EXPECT_EQ(store_.MarshalJSON().value(), R"({"a":{"b":9007199254740993}})");
}

TEST_F(DataObjectReadTest, RefusesWhatIsNotAnObject) {
  // The three texts are valid JSON of the wrong shape, a cut-off object, and no JSON at all.
  EXPECT_TRUE(store_.UnmarshalJSON("[1]"));
  EXPECT_TRUE(store_.UnmarshalJSON("{"));
  EXPECT_TRUE(store_.UnmarshalJSON(""));
}

// ---- StateFromFile ----

TEST(StateFromFileTest, ReadsValuesAndAdapters) {
  TempDir dir;
  // The record's member names differ in case from the written form, the break value is text, and
  // characters follow the closing brace; each of these must be tolerated.
  dir.Write("state.json", R"({"data": {"tandor": {"break": "true"}, "app": {"count": 4}},
    "adapters": [{"Name": "build", "TYPE": "json", "status": "done", "config": {"b": 1, "a": 2}}],
    "other": 1} trailing text that is never read)");
  Storage run = RunStore(dir);
  // The resources are declared but hold no values, so whatever the loaded store returns for
  // app.count can come only from the file.
  ASSERT_OK(run.Initialize({{"app.count", Entry("int")}, {"app.tags", Entry("[]string")}}));
  Result<StateFile> state = StateFromFile(dir.Path("state.json"), &run, dir.path());
  ASSERT_OK(state);
  EXPECT_EQ(state.value().data.Get("tandor.break").value(), Value(true));
  EXPECT_EQ(state.value().data.Get("app.count").value(), Value(int64_t{4}));
  EXPECT_EQ(state.value().data.Get("app.tags").value(), Value(std::vector<std::string>{}));
  ASSERT_EQ(state.value().adapters.size(), 1u);
  EXPECT_EQ(state.value().adapters[0]->String(), R"(["build" "json" "done"])");
  // The run's store itself is untouched.
  EXPECT_TRUE(run.Get("app.count").error().Is(ErrorKind::kNotInitialized));
}

TEST(StateFromFileTest, MissingOrNullDataGivesAStoreWithoutValues) {
  for (const char* text : {R"({"adapters": [{"name": "a"}]})", R"({"data": null})"}) {
    TempDir dir;
    dir.Write("state.json", text);
    Result<StateFile> state = StateFromFile(dir.Path("state.json"), nullptr, dir.path());
    ASSERT_OK(state) << text;
    // The error kind matters: kNotInitialized, not kNotFound, shows that the built-in resource
    // exists in the store and merely has no value.
    EXPECT_TRUE(state.value().data.Get("tandor.break").error().Is(ErrorKind::kNotInitialized));
  }
}

TEST(StateFromFileTest, Failures) {
  TempDir dir;
  EXPECT_FALSE(StateFromFile(dir.Path("missing.json"), nullptr, dir.path()).ok());
  dir.Write("empty.json", "");
  Result<StateFile> empty = StateFromFile(dir.Path("empty.json"), nullptr, dir.path());
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().message(), "unexpected end of JSON input");
  // The text "true" is accepted for a bool, but the number 1 is not.
  dir.Write("typed.json", R"({"data": {"tandor": {"break": 1}}})");
  EXPECT_EQ(StateFromFile(dir.Path("typed.json"), nullptr, dir.path()).error().message(),
            "the type of the value 'float64' in state file do not match with the type 'bool' "
            "associated with the resource 'tandor.break'");
  dir.Write("adapters.json", R"({"adapters": {"name": "a"}})");
  EXPECT_FALSE(StateFromFile(dir.Path("adapters.json"), nullptr, dir.path()).ok());
  // This schema file makes every later read in the directory fail, so the step has to stay last.
  // The state file "{}" is valid by itself, which leaves the version "9" as the cause of the
  // failure.
  dir.Write(".tandor/schema.json", R"({"version": "9"})");
  dir.Write("good.json", "{}");
  EXPECT_FALSE(StateFromFile(dir.Path("good.json"), nullptr, dir.path()).ok());
}

TEST(StateFileTest, WrittenStateReadsBack) {
  TempDir dir;
  TemporaryPaths temporary;
  StateFile written{RunStore(dir), {}};
  ASSERT_OK(written.data.Initialize({{"a.b", Entry("int")},
                                     {"a.c", Entry("string")},
                                     {"a.d", Entry("[]string")},
                                     {"a.w", Entry("[]float")}}));
  ASSERT_OK(written.data.Set("a.b", Value(int64_t{5})));
  ASSERT_OK(written.data.Set("a.c", Value("x")));
  ASSERT_OK(written.data.Append("a.w", Value(0.1f)));
  auto adapter = std::make_shared<AdapterConfig>("build", "json", "build", "done");
  written.adapters.push_back(adapter);
  ASSERT_OK(written.ToFile(temporary, dir.Path("state.json")));

  // The written store is passed as the existing one because no schema file was saved here: nothing
  // else would declare the a.* resources.
  Result<StateFile> read = StateFromFile(dir.Path("state.json"), &written.data, dir.path());
  ASSERT_OK(read);
  EXPECT_EQ(read.value().data.Get("a.b").value(), Value(int64_t{5}));
  EXPECT_EQ(read.value().data.Get("a.c").value(), Value("x"));
  EXPECT_EQ(read.value().data.Get("a.d").value(), Value(std::vector<std::string>{}));
  EXPECT_EQ(read.value().data.Get("a.w").value(), Value(std::vector<float>{0.1f}));
  ASSERT_EQ(read.value().adapters.size(), 1u);
  // The adapter read back is a new object, so the text forms are compared and not the pointers.
  EXPECT_EQ(read.value().adapters[0]->String(), adapter->String());
}

// ---- MergeStorage ----

// Records the writes and applies them to `target`, as the real setters do
// through the store's owner.
class RecordingSetter : public DataSetter {
 public:
  // The setter does not own `target`, which must outlive it.
  explicit RecordingSetter(Storage* target) : target_(target) {}
  Error Set(const std::string& name, const Value& value) override {
    // The call is recorded before the failure check, so a refused call is listed too and counts
    // towards `fail_at`.
    calls.push_back("set " + name + " " + ToText(value));
    return fail_at == calls.size() ? Error("refused") : target_->Set(name, value);
  }
  Error Append(const std::string& name, const Value& value) override {
    calls.push_back("append " + name + " " + ToText(value));
    return fail_at == calls.size() ? Error("refused") : target_->Append(name, value);
  }
  std::vector<std::string> calls;
  // Position, counted from 1 over Set and Append together, of the call to refuse. Zero never
  // matches, because a call has been recorded by the time of the check.
  size_t fail_at = 0;

 private:
  Storage* target_;
};

TEST(MergeStorageTest, RuleTable) {
  struct Case {
    std::string current_type;
    Value current;
    std::string saved_type;
    Value saved;
    std::vector<std::string> calls;
  };
  // The rows cover, in order: an empty list filled element by element, a list with content left
  // alone, a float list, an unset scalar filled, a set scalar kept, differing types skipped, and
  // nothing to carry over.
  const std::vector<Case> cases = {
      {"[]string", Value(std::vector<std::string>{}), "[]string",
       Value(std::vector<std::string>{"a", "b"}), {"append m.k a", "append m.k b"}},
      {"[]string", Value(std::vector<std::string>{"z"}), "[]string",
       Value(std::vector<std::string>{"a"}), {}},
      {"[]float", Value(std::vector<float>{}), "[]float", Value(std::vector<float>{0.5f}),
       {"append m.k 0.5"}},
      {"int", Value(), "int", Value(int64_t{3}), {"set m.k 3"}},
      {"int", Value(int64_t{1}), "int", Value(int64_t{3}), {}},
      {"string", Value(), "int", Value(int64_t{3}), {}},
      {"int", Value(), "int", Value(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.current_type + " " + ToText(c.current) + " <- " + c.saved_type + " " +
                 ToText(c.saved));
    Storage current;
    Storage saved;
    // "other.r" is absent from the saved store, so a copy limited to the saved names must drop it,
    // which the size of 1 confirms.
    ASSERT_OK(current.Initialize({{"m.k", Entry(c.current_type)}, {"other.r", Entry("int")}}));
    ASSERT_OK(saved.Initialize({{"m.k", Entry(c.saved_type)}}));
    // Values are placed directly in the resources, so a row can also hold none, as a resource that
    // was never set does.
    current.GetResource("m.k").value()->value = c.current;
    saved.GetResource("m.k").value()->value = c.saved;
    // The copy of what the merge reads (what the manager merges against)
    // leads to the same writes as the whole store.
    Storage read = current.CopyOf(saved);
    EXPECT_EQ(read.resources().size(), 1u);
    // This merge writes only to the copy, which leaves `current` as the row describes it for the
    // second merge below.
    RecordingSetter on_copy(&read);
    EXPECT_OK(Storage::MergeStorage(read, saved, on_copy));
    EXPECT_EQ(on_copy.calls, c.calls);

    RecordingSetter setter(&current);
    EXPECT_OK(Storage::MergeStorage(current, saved, setter));
    EXPECT_EQ(setter.calls, c.calls);
  }
}

TEST(MergeStorageTest, UnknownNamesAndErrors) {
  Storage current;
  Storage saved;
  ASSERT_OK(current.Initialize({{"m.a", Entry("[]int")}}));
  // "M.A" folds to m.a and so meets the resource of `current`, while n.b and n.c exist only on the
  // saved side.
  ASSERT_OK(saved.Initialize({{"M.A", Entry("[]int")}, {"n.b", Entry("int")}, {"n.c", Entry("int")}}));
  ASSERT_OK(saved.Set("m.a", Value(std::vector<int64_t>{1, 2})));
  ASSERT_OK(saved.Set("n.c", Value(int64_t{4})));

  // Names the current store lacks are set anyway, also without a value.
  RecordingSetter setter(&current);
  // The setter lets the none value for n.b pass, or the merge would have ended there; the
  // kNotFound comes from n.c, which has a value but no resource in the target.
  EXPECT_TRUE(Storage::MergeStorage(current, saved, setter).Is(ErrorKind::kNotFound));
  EXPECT_EQ(setter.calls, (std::vector<std::string>{"append m.a 1", "append m.a 2",
                                                    "set n.b <nil>", "set n.c 4"}));

  // The first error ends the merge; what was merged before stays.
  Storage again;
  ASSERT_OK(again.Initialize({{"m.a", Entry("[]int")}}));
  RecordingSetter failing(&again);
  // The first append goes through and the second is refused, so m.a keeps the single element 1 and
  // the n.* names are never reached.
  failing.fail_at = 2;
  EXPECT_EQ(Storage::MergeStorage(again, saved, failing).message(), "refused");
  EXPECT_EQ(failing.calls.size(), 2u);
  EXPECT_EQ(again.Get("m.a").value(), Value(std::vector<int64_t>{1}));
}

// ---- The saved schema file ----

std::string SchemaFileWith(int dynamic_entries, bool with_builtin) {
  // Gives the text of a schema file with `dynamic_entries` distinct names; the built-in entry,
  // when asked for, comes on top of that number.
  Model model{std::string(kSchemaVersion), {}};
  for (int i = 0; i < dynamic_entries; ++i) {
    model.schema["dyn.r" + std::to_string(i)] = Entry("string");
  }
  if (with_builtin) model.schema.insert(*BuiltinSchema().begin());
  return EncodeModel(model);
}

TEST(SchemaFileTest, EncodingAndPath) {
  // The entries show three things: "B.x" sorts before "a.b" because capitals come first in byte
  // order, "<" is escaped, and an entry with nothing set is written as an empty object.
  Model model{"0.0.1",
              {{"a.b", Schema{"d<", "string", true}}, {"B.x", Entry("int")}, {"c.d", Schema{}}}};
  EXPECT_EQ(EncodeModel(model),
            R"({"version":"0.0.1","schema":{"B.x":{"type":"int"},)"
            R"("a.b":{"description":"d\u003c","type":"string","isSensitive":true},"c.d":{}}})");
  EXPECT_EQ(GetSchemaFilePath("/w"), "/w/.tandor/schema.json");
  Result<Model> back = ParseModel(EncodeModel(model));
  ASSERT_OK(back);
  EXPECT_EQ(back.value().version, "0.0.1");
  // Names come back in their own spelling, not folded, and the entry with an empty type is
  // accepted: ParseModel does not check types.
  EXPECT_EQ(back.value().schema, model.schema);
}

TEST(SchemaFileTest, ReaderRules) {
  const std::string kLimit = "limit error: the maximum number of dynamic resources allowed is 2048";
  struct Case {
    std::string content;  // "-" for no file at all
    std::string error;    // empty: success
    size_t entries;
  };
  // A missing version counts as a wrong one. The last two rows sit on each side of the limit: 2048
  // dynamic entries plus the built-in one load as 2049, while 2049 dynamic entries are refused.
  const std::vector<Case> cases = {
      {"-", "", 0},
      {"", "", 0},
      {R"({"version":"0.0.1","schema":null})", "", 0},
      {R"({"Version":"0.0.1","SCHEMA":{"a.b":{"TYPE":"int"}}})", "", 1},
      {R"({"version":"0.0.2","schema":{}})",
       "the schema version in schema file is different than the current version '0.0.1' "
       "supported",
       0},
      {R"({"schema":{}})",
       "the schema version in schema file is different than the current version '0.0.1' "
       "supported",
       0},
      {SchemaFileWith(2048, true), "", 2049},
      {SchemaFileWith(2049, false), kLimit, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    if (c.content != "-") dir.Write(".tandor/schema.json", c.content);
    Result<SchemaMap> schema = validateAndGetSchemaFromSchemaFile(dir.path());
    // The generated files run to thousands of entries, so failure output gets just the first 60
    // bytes.
    const std::string label = c.content.substr(0, 60);
    if (c.error.empty()) {
      ASSERT_OK(schema) << label;
      EXPECT_EQ(schema.value().size(), c.entries) << label;
    } else {
      EXPECT_EQ(schema.error().message(), c.error) << label;
    }
  }
  // A file that is not a schema file names itself: nothing on the command
  // line does.
  for (const auto& [content, reason] : std::vector<std::pair<std::string, std::string>>{
           {"{not json", "invalid JSON at line 1, column 3: "},
           {R"({"version":"0.0.1","schema":{"a.b":null}})",
            "the schema entry for resource \"a.b\" is null"}}) {
    TempDir broken;
    broken.Write(".tandor/schema.json", content);
    Result<SchemaMap> schema = validateAndGetSchemaFromSchemaFile(broken.path());
    ASSERT_FALSE(schema.ok()) << content;
    const std::string expected = "unable to read the saved schema file " +
                                 broken.Path(".tandor/schema.json") + ": " + reason;
    // rfind with position 0 tests for a prefix: the text after `reason` is left open, since the
    // JSON error goes on with details that are not pinned here.
    EXPECT_EQ(schema.error().message().rfind(expected, 0), 0u) << schema.error().message();
  }
}

TEST(SchemaFileTest, WhatARunSavesTheNextRunLoads) {
  TempDir dir;
  Storage store = RunStore(dir);
  SchemaMap offer;
  // 2048 new names reach the limit exactly and must pass, because the built-in resource is not
  // counted. The type is spelled "Int" to show that it gets normalised.
  for (int i = 0; i < 2048; ++i) offer["dyn.r" + std::to_string(i)] = Entry("Int");
  ASSERT_OK(store.ValidateAndInitializeSchema(offer));
  // The front end saves one entry per resource, keyed by the folded name.
  Model saved{std::string(kSchemaVersion), {}};
  // The loop also saves the built-in resource. The next run accepts that entry because its
  // attributes equal the built-in ones.
  for (const auto& [key, resource] : store.resources()) {
    saved.schema[key] = Schema{resource->description, resource->type, resource->is_sensitive};
  }
  dir.Write(".tandor/schema.json", EncodeModel(saved));
  Result<Storage> next = Storage::NewStorage(dir.path());
  ASSERT_OK(next);
  // Loading adds nothing to the count: it is again 2048, although the file holds 2049 entries.
  EXPECT_EQ(next.value().DynamicResourceCount(), 2048u);
  EXPECT_EQ(next.value().GetResourceType("dyn.r7").value(), "int");  // saved normalised
}

}  // namespace
}  // namespace tandor
