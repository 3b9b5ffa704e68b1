/*
 * Exercises the resource store through its public interface: building it from saved or offered
 * schema entries, then looking up, setting, appending, matching and listing resources. Most tests
 * create their own store, add typed entries with Initialize, act on it under several spellings of
 * a name, and compare values, error kinds or exact message text. Those exact texts make a change
 * of wording in the store a test failure here. Tests that need the built-in resource start from
 * RunStore, while the others use a default-constructed store that holds nothing until entries are
 * added. State is checked again after refused calls, to show what a failure leaves behind.
 */
#include "store/storage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testing/base/assert_ok.h"
#include "testing/base/temp_dir.h"
#include "store/schema_file.h"
#include "testing/store/schema_entry.h"

namespace tandor {
namespace {

using test_support::Entry;
using test_support::TempDir;

// A run's store in an empty working directory: the built-in resource only.
Storage RunStore() {
  TempDir dir;
  Result<Storage> store = Storage::NewStorage(dir.path());
  // A fatal assertion would not compile here: it returns without a value, and this function must
  // return a Storage.
  EXPECT_OK(store);
  return std::move(store).value();
}

// A SchemaMap of `count` "string" entries named <prefix>.r<i>.
SchemaMap ManyEntries(std::string_view prefix, int count) {
  SchemaMap map;
  // Each name has two segments when `prefix` is one word, which the namespace rules need as a
  // minimum. The map sorts by text, so r10 comes before r2, but r0 is the first entry.
  for (int i = 0; i < count; ++i) map[std::string(prefix) + ".r" + std::to_string(i)] = Entry("string");
  return map;
}

TEST(NewStorageTest, HoldsTheBuiltInResource) {
  Storage store = RunStore();
  // std::as_const selects the const overload of GetResource, which hands out a pointer to a const
  // record.
  Result<const Resource*> brk = std::as_const(store).GetResource("tandor.break");
  ASSERT_OK(brk);
  EXPECT_EQ(brk.value()->type, "bool");
  EXPECT_EQ(brk.value()->description,
            "Resource that will be used to break the build(non-zero exit code from Velmoran "
            "Tandor)");
  EXPECT_FALSE(brk.value()->is_sensitive);
  // The built-in resource is held by the store but is not counted as dynamic, so a new run starts
  // at zero.
  EXPECT_EQ(store.DynamicResourceCount(), 0u);
}

TEST(NewStorageTest, LoadsTheSavedSchema) {
  TempDir dir;
  // The delimiter `j` is needed because the description ends in a parenthesis followed by a quote,
  // which would close a plain raw string early. The file repeats the built-in entry with its own
  // attributes, which is accepted.
  dir.Write(".tandor/schema.json",
            R"j({"version":"0.0.1","schema":{"App.Port":{"type":"int"},)j"
            R"j("tandor.break":{"description":"Resource that will be used to break the )j"
            R"j(build(non-zero exit code from Velmoran Tandor)","type":"bool"}}})j");
  Result<Storage> store = Storage::NewStorage(dir.path());
  ASSERT_OK(store);
  // The lookup goes by folded name, while name_space keeps the spelling of the saved file.
  EXPECT_EQ(store.value().GetResource("app.port").value()->name_space, "App.Port");
  // The file lists two entries, but only App.Port counts, since the other is built in.
  EXPECT_EQ(store.value().DynamicResourceCount(), 1u);
}

TEST(NewStorageTest, RefusesSavedSchemaThatRedefinesTheBuiltIn) {
  // Both spellings fold to the built-in name. The loop variable is a std::string, not a char
  // pointer, so that `+` can join it to the literals below.
  for (const std::string name : {"tandor.break", "Tandor_Break"}) {
    TempDir dir;
    // The type equals the built-in one and only the description differs, so a single changed
    // attribute is enough for the refusal.
    dir.Write(".tandor/schema.json", R"({"version":"0.0.1","schema":{")" + name +
                                         R"(":{"description":"other","type":"bool"}}})");
    Result<Storage> store = Storage::NewStorage(dir.path());
    ASSERT_FALSE(store.ok());
    EXPECT_EQ(store.error().message(),
              "the schema definition for resource \"" + name + "\" differs from the default one");
  }
}

TEST(NewStorageTest, PassesSchemaFileErrorsOn) {
  TempDir dir;
  // The schema is empty, so the version is the only thing in this file that can be refused; its
  // message must come through NewStorage unaltered.
  dir.Write(".tandor/schema.json", R"({"version":"0.0.2","schema":{}})");
  Result<Storage> store = Storage::NewStorage(dir.path());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error().message(),
            "the schema version in schema file is different than the current version '0.0.1' "
            "supported");
}

TEST(InitializeTest, FoldsNamesAndKeepsTheFirstSpelling) {
  Storage store;
  ASSERT_OK(store.Initialize({{"a_b", Entry("int")}}));
  ASSERT_OK(store.Initialize({{"A.B", Entry("int")}}));  // another spelling: unchanged
  ASSERT_EQ(store.resources().size(), 1u);
  // The record is keyed by the folded name "a.b", although neither offer spelled it that way.
  const Resource& r = *store.resources().at("a.b");
  EXPECT_EQ(r.name_space, "a_b");
  EXPECT_EQ(r.type, "int");
}

TEST(InitializeTest, NamespaceRuleMessages) {
  const std::string long_name = "a." + std::string(1022, 'b');  // 1024 bytes
  struct Case {
    std::string name;
    Schema entry;
    std::string message;  // empty: accepted
  };
  // The limits are tested on both sides: names of 1024 and 1025 bytes, descriptions of 2048 and
  // 2049. The empty name gets the single-word message, whereas "." gets the delimiter message. A
  // character such as "-" is refused with the delimiter message too.
  const Case cases[] = {
      {"tool", Entry("string"),
       "a resource namespace cannot be a single word/character as 'tool', it must contain a "
       "minimum of 2 words/characters with '.' or '_' delimiter"},
      {"", Entry("string"),
       "a resource namespace cannot be a single word/character as '', it must contain a minimum "
       "of 2 words/characters with '.' or '_' delimiter"},
      {long_name, Entry("string"), ""},
      {long_name + "c", Entry("string"),
       "maximum limit of resource namespace is limited to 1024 characters"},
      {"desc.ok", Entry("string", std::string(2048, 'd')), ""},
      {"desc.long", Entry("string", std::string(2049, 'd')),
       "maximum limit of resource description is limited to 2048 characters"},
      {".", Entry("string"),
       "invalid resource namespace '.', delimiters '.' or '_' are not allowed at start or end "
       "and only single delimiter is allowed between a word/character"},
      {"a..b", Entry("string"),
       "invalid resource namespace 'a..b', delimiters '.' or '_' are not allowed at start or end "
       "and only single delimiter is allowed between a word/character"},
      {"my__tool", Entry("string"),
       "invalid resource namespace 'my__tool', delimiters '.' or '_' are not allowed at start or "
       "end and only single delimiter is allowed between a word/character"},
      {"_tool.url", Entry("string"),
       "invalid resource namespace '_tool.url', delimiters '.' or '_' are not allowed at start or "
       "end and only single delimiter is allowed between a word/character"},
      {"my-tool.url", Entry("string"),
       "invalid resource namespace 'my-tool.url', delimiters '.' or '_' are not allowed at start "
       "or end and only single delimiter is allowed between a word/character"},
      {"tool.url.", Entry("string"),
       "invalid resource namespace 'tool.url.', delimiters '.' or '_' are not allowed at start or "
       "end and only single delimiter is allowed between a word/character"},
      {"my_tool.url", Entry("string"), ""},
      {"kind.list", Entry("list"),
       "the type 'list' is not supported for resource namespace 'kind.list'"},
      {"kind.none", Entry(""), "the type '' is not supported for resource namespace 'kind.none'"},
  };
  // A new store for each case keeps accepted names from colliding with later ones, and lets the
  // size show whether this one entry was added.
  for (const Case& c : cases) {
    Storage store;
    Error e = store.Initialize({{c.name, c.entry}});
    // A successful call gives an Error with an empty message, so accepted cases compare equal to
    // their empty `message`.
    EXPECT_EQ(e.message(), c.message) << c.name;
    EXPECT_EQ(store.resources().size(), c.message.empty() ? 1u : 0u) << c.name;
    // AddToStorage applies the same rules.
    Storage single;
    EXPECT_EQ(single.AddToStorage(c.name, c.entry).message(), c.message) << c.name;
  }
}

TEST(InitializeTest, CollisionsBothWays) {
  const std::string kMessage =
      "the resource namespace '%s' has a conflict/collision with existing resource namespace "
      "'%s', cannot initialize it";
  // Fills the two placeholders in order: once the first is replaced, the next find hits the
  // second. This works because none of the offered names contains "%s" itself.
  auto message = [&](std::string offered, std::string existing) {
    std::string m = kMessage;
    m.replace(m.find("%s"), 2, offered);
    m.replace(m.find("%s"), 2, existing);
    return m;
  };
  Storage store;
  // The proper prefixes of these names are "a", "x" and "x.y"; offering one of them as a resource
  // would turn a group into a value.
  ASSERT_OK(store.Initialize({{"a.b", Entry("int")}, {"x.y.z", Entry("int")}}));
  // A child of a held resource, and a parent of one.
  EXPECT_EQ(store.Initialize({{"A_B.c", Entry("int")}}).message(), message("A_B.c", "a.b"));
  // "X.y" folds to "x.y", the parent of the held "x.y.z". The message gives the offered name as it
  // was written.
  EXPECT_EQ(store.AddToStorage("X.y", Entry("int")).message(), message("X.y", "x.y.z"));
  // "x" is also a parent of "x.y.z", but the single-word rule comes before the collision rule and
  // decides the message.
  EXPECT_EQ(store.AddToStorage("x", Entry("int")).message(),
            "a resource namespace cannot be a single word/character as 'x', it must contain a "
            "minimum of 2 words/characters with '.' or '_' delimiter");
  // Sharing a prefix is no collision.
  EXPECT_OK(store.Initialize({{"a.bc", Entry("int")}, {"x.y.w", Entry("int")}}));

  // Within one schema map the second of a parent/child pair collides with the
  // first (maps are walked in name order: "p.q" before "p.q.r").
  Storage fresh;
  EXPECT_EQ(fresh.Initialize({{"p.q", Entry("int")}, {"p.q.r", Entry("int")}}).message(),
            message("p.q.r", "p.q"));
  EXPECT_EQ(fresh.resources().count("p.q"), 1u);  // added before the failure, kept
}

// Every spelling that folds to a held name is that resource: the same
// attributes leave it unchanged, other ones are refused.
TEST(InitializeTest, EverySpellingOfANameMustKeepItsAttributes) {
  Storage store;
  ASSERT_OK(store.Initialize({{"project.name", Entry("string", "the name")}}));
  for (const std::string name : {"project.name", "Project.Name", "PROJECT_NAME"}) {
    EXPECT_OK(store.Initialize({{name, Entry("string", "the name")}}));
    const std::string differs =
        "the resource namespace '" + name +
        "' has different type/description/isSensitive attribute value from the original, "
        "cannot set it";
    // These three offers each change one attribute only: the type, the description, then the
    // sensitivity. The message quotes the spelling offered, not the one held.
    EXPECT_EQ(store.Initialize({{name, Entry("int", "the name")}}).message(), differs);
    EXPECT_EQ(store.Initialize({{name, Entry("string", "other")}}).message(), differs);
    EXPECT_EQ(store.Initialize({{name, Entry("string", "the name", true)}}).message(), differs);
  }
  // Nine refused offers later, the record still has the attributes of the first entry.
  EXPECT_EQ(store.resources().at("project.name")->type, "string");
  EXPECT_FALSE(store.resources().at("project.name")->is_sensitive);

  // Within one map too: the entry that sorts first makes the resource.
  Storage other;
  // Upper case sorts before lower case, so "P_TOK" is added first and makes a resource that is not
  // sensitive. "p.tok" then folds to the same name with another sensitivity and fails.
  EXPECT_EQ(other.Initialize({{"P_TOK", Entry("string")}, {"p.tok", Entry("string", "", true)}})
                .message(),
            "the resource namespace 'p.tok' has different type/description/isSensitive "
            "attribute value from the original, cannot set it");
}

TEST(InitializeTest, NormalisesTypeNamesInOtherCase) {
  Storage store;
  ASSERT_OK(store.Initialize({{"app.port", Entry("Int")}, {"app.tags", Entry("[]String")}}));
  // The stored type must have the normalised spelling, because Set compares it exactly with the
  // type text of a value.
  EXPECT_EQ(store.GetResourceType("app.port").value(), "int");
  // The text "8080" has type "string", so Set converts it to the integer 8080.
  EXPECT_OK(store.Set("app.port", Value("8080")));
  EXPECT_EQ(store.Get("app.port").value(), Value(int64_t{8080}));
  // A list resource starts with an empty list, so Get succeeds before anything was set.
  EXPECT_EQ(store.Get("app.tags").value(), Value(std::vector<std::string>{}));
  // Entries that only differ in the case of the type are the same entry.
  EXPECT_OK(store.Initialize({{"app.port", Entry("INT")}}));
}

TEST(ValidateAndInitializeSchemaTest, LimitCountsDynamicResourcesHeldNow) {
  const std::string kLimit = "limit error: the maximum number of dynamic resources allowed is 2048";
  Storage store = RunStore();
  ASSERT_OK(store.ValidateAndInitializeSchema(ManyEntries("held", 2000)));
  ASSERT_EQ(store.DynamicResourceCount(), 2000u);
  // 2000 held plus 48 offered is 2048, exactly the limit, which is still allowed. The built-in
  // resource takes no place in this sum.
  EXPECT_OK(store.ValidateAndInitializeSchema(ManyEntries("more", 48)));
  // An entry the store holds with the same attributes adds nothing and does
  // not count; one it holds with other attributes counts.
  EXPECT_OK(store.ValidateAndInitializeSchema(ManyEntries("held", 2000)));
  SchemaMap described = ManyEntries("held", 1);
  described.begin()->second.description = "another description";
  // The changed description makes held.r0 count as one more entry: 2048 + 1 is over the limit. The
  // limit error appears instead of the message about differing attributes because the count is
  // checked before Initialize runs.
  EXPECT_EQ(store.ValidateAndInitializeSchema(described).message(), kLimit);
  EXPECT_EQ(store.ValidateAndInitializeSchema(ManyEntries("other", 1)).message(), kLimit);
  EXPECT_EQ(store.DynamicResourceCount(), 2048u);

  // Two offers cannot grow a run past the limit together.
  Storage run = RunStore();
  ASSERT_OK(run.ValidateAndInitializeSchema(ManyEntries("first", 1100)));
  // 1100 held plus 1100 offered is 2200, over the limit, though each offer alone would fit.
  EXPECT_EQ(run.ValidateAndInitializeSchema(ManyEntries("second", 1100)).message(), kLimit);
  EXPECT_EQ(run.DynamicResourceCount(), 1100u);  // nothing of the refused offer added
}

TEST(ValidateAndInitializeSchemaTest, ReservesBuiltInNames) {
  Storage store = RunStore();
  SchemaMap offer = {{"app.a", Entry("int")}, {"TANDOR.BREAK", Entry("string")}};
  // The reserved-name check lowers the name before comparing, so upper case does not get past it;
  // the message keeps the caller's spelling.
  EXPECT_EQ(store.ValidateAndInitializeSchema(offer).message(),
            "the resource namespace 'TANDOR.BREAK' is already being used internally, please use "
            "a different resource namespace");
  EXPECT_EQ(store.resources().count("app.a"), 0u);  // checked before anything is added

  // "_" is not folded by the reserved-name check; the entry is then the
  // built-in resource: the same attributes leave it as it is, others fail.
  const Schema& builtin = BuiltinSchema().at("tandor.break");
  // Lowered, the name is still "tandor_break", which is not a built-in name. It passes the check,
  // and only Initialize folds it to "tandor.break".
  EXPECT_OK(store.ValidateAndInitializeSchema({{"tandor_break", builtin}}));
  EXPECT_EQ(store.ValidateAndInitializeSchema({{"tandor_break", Entry("string")}}).message(),
            "the resource namespace 'tandor_break' has different type/description/isSensitive "
            "attribute value from the original, cannot set it");
  EXPECT_EQ(store.GetResourceType("tandor.break").value(), "bool");
  // The accepted offer under another spelling did not replace the spelling the store holds.
  EXPECT_EQ(store.GetResource("tandor.break").value()->name_space, "tandor.break");
}

TEST(GetTest, FoldsNamesAndTellsMissingFromUnset) {
  Storage store = RunStore();
  ASSERT_OK(store.Initialize({{"app.tags", Entry("[]string")}, {"app.port", Entry("int")}}));
  // The built-in resource exists but has no value, so the kind is kNotInitialized rather than
  // kNotFound. The message repeats the name as the caller passed it.
  Result<Value> brk = store.Get("Tandor_Break");
  ASSERT_FALSE(brk.ok());
  EXPECT_TRUE(brk.error().Is(ErrorKind::kNotInitialized));
  EXPECT_EQ(brk.error().message(), "no value available for Tandor_Break");

  Result<Value> missing = store.Get("No.Such");
  EXPECT_TRUE(missing.error().Is(ErrorKind::kNotFound));
  EXPECT_EQ(missing.error().message(), "no resource named No.Such");
  EXPECT_TRUE(store.GetResource("no.such").error().Is(ErrorKind::kNotFound));
  EXPECT_TRUE(store.GetResourceType("no.such").error().Is(ErrorKind::kNotFound));

  EXPECT_EQ(store.Get("APP_TAGS").value(), Value(std::vector<std::string>{}));
  // Unlike the list above, an int resource has no default value and reports that it is unset.
  EXPECT_TRUE(store.Get("app.port").error().Is(ErrorKind::kNotInitialized));
}

TEST(GetResourceTest, HandsOutTheStoresOwnRecord) {
  Storage store;
  ASSERT_OK(store.Initialize({{"app.port", Entry("int")}}));
  Resource* port = store.GetResource("APP.PORT").value();
  // Writing through the pointer bypasses Set, so there is no type check, conversion or UTF-8
  // check; the caller must store a value of the resource's type.
  port->value = Value(int64_t{1});
  EXPECT_EQ(store.Get("app.port").value(), Value(int64_t{1}));
  // The record stays where it is while the store grows and when it moves.
  ASSERT_OK(store.Initialize(ManyEntries("grow", 500)));
  // Moving the store moves the owning pointers, not the records, so `port` now points into a
  // record owned by `moved`.
  Storage moved = std::move(store);
  ASSERT_OK(moved.Set("app.port", Value(int64_t{2})));
  EXPECT_EQ(port->value, Value(int64_t{2}));
}

TEST(SetTest, StoresConvertsOrRefuses) {
  Storage store;
  ASSERT_OK(store.Initialize({{"app.port", Entry("int")},
                              {"app.ports", Entry("[]int")},
                              {"app.ratio", Entry("float")}}));
  EXPECT_OK(store.Set("app.port", Value("42")));
  EXPECT_EQ(store.Get("app.port").value(), Value(int64_t{42}));
  // The text "4.2" is refused for an int, while the number 3.9 below is accepted: text must spell
  // a whole number, a float value loses its fraction.
  EXPECT_EQ(store.Set("app.port", Value("4.2")).message(),
            "the type of the supplied value 'string' do not match with the type 'int' associated "
            "with the resource 'app.port'");
  EXPECT_EQ(store.Get("app.port").value(), Value(int64_t{42}));  // unchanged
  // The conversion cuts the fraction off; rounding would give 4.
  EXPECT_OK(store.Set("App_Port", Value(3.9)));
  EXPECT_EQ(store.Get("app.port").value(), Value(int64_t{3}));

  // A list of another element type is refused as a whole, even though the text "1" alone would
  // convert to an int.
  EXPECT_EQ(store.Set("app.ports", Value(std::vector<std::string>{"1"})).message(),
            "the type of the supplied value '[]string' do not match with the type '[]int' "
            "associated with the resource 'app.ports'");
  EXPECT_OK(store.Set("app.ratio", Value(0.5)));
  EXPECT_EQ(store.Get("app.ratio").value(), Value(0.5));

  // No value: success for any name, and nothing changes.
  EXPECT_OK(store.Set("app.port", Value()));
  // Set returns on an absent value before it looks the name up, which is why an unknown name
  // succeeds here and fails two lines below with a real value.
  EXPECT_OK(store.Set("no.such", Value()));
  EXPECT_EQ(store.Get("app.port").value(), Value(int64_t{3}));
  EXPECT_TRUE(store.Set("no.such", Value(1)).Is(ErrorKind::kNotFound));
}

// Only a sensitive resource refuses text that is not valid UTF-8, in every
// form a value can take; any other keeps the bytes it is given.
TEST(SetTest, ASensitiveResourceRefusesTextThatIsNotUtf8) {
  Storage store;
  ASSERT_OK(store.Initialize({{"p.tok", Entry("string", "", true)},
                              {"p.tags", Entry("[]string", "", true)},
                              {"p.plain", Entry("string")}}));
  // The byte 0xff cannot occur anywhere in valid UTF-8.
  const std::string bad = "S3\xff";
  const std::string refused =
      "the value for the sensitive resource 'P_TOK' is not valid UTF-8 text, which a tool's data "
      "exchange file cannot carry unaltered";
  EXPECT_EQ(store.Set("P_TOK", Value(bad)).message(), refused);
  // A list is not the resource's type, yet the UTF-8 message is expected: that check runs before
  // the type is compared or converted.
  EXPECT_EQ(store.Set("P_TOK", Value(ValueList{Value(bad)})).message(), refused);
  // The bad bytes are in the member name and the member's value is fine, so names have to be
  // checked as well.
  EXPECT_EQ(store.Set("P_TOK", Value(ValueObject{{bad, Value("x")}})).message(), refused);
  EXPECT_TRUE(store.Get("p.tok").error().Is(ErrorKind::kNotInitialized));
  EXPECT_THAT(store.Set("p.tags", Value(std::vector<std::string>{"ok", bad})).message(),
              ::testing::HasSubstr("is not valid UTF-8 text"));
  // Append adds the element to a copy of the list and stores that copy through Set, so the same
  // check applies and a refusal leaves the stored list empty.
  EXPECT_THAT(store.Append("p.tags", Value(bad)).message(),
              ::testing::HasSubstr("is not valid UTF-8 text"));
  EXPECT_EQ(store.Get("p.tags").value(), Value(std::vector<std::string>{}));

  EXPECT_OK(store.Set("p.tok", Value("S3\xc3\xa9")));  // valid UTF-8
  // The same bytes are accepted here because Set checks the encoding for sensitive resources only.
  EXPECT_OK(store.Set("p.plain", Value(bad)));
  EXPECT_EQ(store.Get("p.plain").value(), Value(bad));
}

TEST(AppendTest, AddsElementsOfTheListKindOnly) {
  Storage store;
  ASSERT_OK(store.Initialize({{"app.ports", Entry("[]int")},
                              {"app.port", Entry("int")},
                              {"app.weights", Entry("[]float")},
                              {"app.flags", Entry("[]bool")},
                              {"app.tags", Entry("[]string")}}));
  EXPECT_OK(store.Append("app.ports", Value(int64_t{5})));
  EXPECT_OK(store.Append("APP_PORTS", Value(int64_t{6})));
  EXPECT_EQ(store.Get("app.ports").value(), Value(std::vector<int64_t>{5, 6}));
  // The `f` suffix matters: a float list takes float elements, and the double 5.0 below is
  // refused.
  EXPECT_OK(store.Append("app.weights", Value(0.5f)));
  EXPECT_EQ(store.Get("app.weights").value(), Value(std::vector<float>{0.5f}));
  EXPECT_OK(store.Append("app.flags", Value(true)));
  EXPECT_OK(store.Append("app.tags", Value("x")));
  EXPECT_EQ(store.Get("app.tags").value(), Value(std::vector<std::string>{"x"}));

  // Set would convert the text "5" for an int resource, but Append converts nothing.
  EXPECT_EQ(store.Append("app.ports", Value("5")).message(), "appending wrong type to 'app.ports'");
  EXPECT_EQ(store.Append("app.ports", Value(5.0)).message(), "appending wrong type to 'app.ports'");
  EXPECT_EQ(store.Append("app.weights", Value(5.0)).message(),
            "appending wrong type to 'app.weights'");
  // Append reads the current value first, so an unset resource fails with Get's error before the
  // element is looked at. Once a value is set, the same call fails because an int is not a list.
  EXPECT_TRUE(store.Append("app.port", Value(int64_t{5})).Is(ErrorKind::kNotInitialized));
  ASSERT_OK(store.Set("app.port", Value(int64_t{5})));
  EXPECT_EQ(store.Append("app.port", Value(int64_t{5})).message(),
            "appending wrong type to 'app.port'");
  EXPECT_TRUE(store.Append("no.such", Value(int64_t{5})).Is(ErrorKind::kNotFound));
  EXPECT_EQ(store.Get("app.ports").value(), Value(std::vector<int64_t>{5, 6}));
}

TEST(GetWildCardPatternMatchesTest, OneWholeSegmentPerStar) {
  Storage store = RunStore();
  // "tool.site_path" folds to the three segments tool, site and path, so patterns of two segments
  // cannot match it.
  ASSERT_OK(store.Initialize({{"Tool.Url", Entry("string")},
                              {"tool.site_path", Entry("string")},
                              {"t.x", Entry("string")}}));
  using Names = std::vector<std::string>;
  EXPECT_EQ(store.GetWildCardPatternMatches("TANDOR.*"), Names{"tandor.break"});
  EXPECT_EQ(store.GetWildCardPatternMatches("tandor_*"), Names{"tandor.break"});
  // Results follow the folded names: "t.x", "tandor.break", "tool.url". The parentheses keep the
  // preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(store.GetWildCardPatternMatches("*.*"), (Names{"t.x", "tandor.break", "Tool.Url"}));
  EXPECT_EQ(store.GetWildCardPatternMatches("tool.*"), Names{"Tool.Url"});
  // The "_" in the pattern counts as a delimiter, giving three segments: TOOL, SITE and the star.
  EXPECT_EQ(store.GetWildCardPatternMatches("TOOL_SITE.*"), Names{"tool.site_path"});
  // A star inside a segment is no wildcard: "t*" is compared literally with "tool" and differs.
  EXPECT_EQ(store.GetWildCardPatternMatches("t*.url"), Names{});
  // Without a star the pattern is looked up directly, and "tool" is only the parent of held names,
  // not a resource.
  EXPECT_EQ(store.GetWildCardPatternMatches("tool"), Names{});
  // Plain names, each its one resource.
  EXPECT_EQ(store.GetWildCardPatternMatches("TOOL_URL"), Names{"Tool.Url"});
  EXPECT_EQ(store.GetWildCardPatternMatches("tool.site_path"), Names{"tool.site_path"});
  EXPECT_EQ(store.GetWildCardPatternMatches("Tool.Site.Path"), Names{"tool.site_path"});
  EXPECT_EQ(store.GetWildCardPatternMatches("no.such"), Names{});
}

TEST(SchemaListingTest, ListsThisStoreAsItIsNow) {
  Storage store = RunStore();
  ASSERT_OK(store.Initialize({{"App_Port", Entry("int", "the port")}}));
  // Schema returns its map by value, so `listing` and the reference into it are unaffected by the
  // later AddToStorage. Its two entries are the built-in resource and App_Port.
  const auto listing = store.Schema();
  ASSERT_EQ(listing.size(), 2u);
  const ResourceInfo& port = listing.at("app.port");
  EXPECT_EQ(port.key, "app.port");
  EXPECT_EQ(port.type, "int");
  EXPECT_EQ(port.description, "the port");
  ASSERT_OK(store.AddToStorage("app.host", Entry("string")));
  // Only a new call shows the added resource: the built-in one, the port and the host.
  EXPECT_EQ(store.Schema().size(), 3u);
}

}  // namespace
}  // namespace tandor
