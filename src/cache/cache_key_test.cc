/*
 * Tests how a key tells its first difference from an earlier one, how the order of kinds decides
 * which change is told, and whether encoding keeps the parts apart. Most checks start from BaseKey
 * and compare a varied copy with a fresh one. The copies are built part by part through parts()
 * and Add, since Add inserts and never replaces.
 */
#include "cache/cache_key.h"

#include <gtest/gtest.h>

#include "testing/base/assert_ok.h"

namespace tandor {
namespace {

using Kind = KeyPart::Kind;

CacheKey BaseKey() {
  CacheKey key;
  // Given out of order: the key keeps the kinds' order.
  key.Add(Kind::kInput, "src/a.c", "1");
  key.Add(Kind::kCommand, "", "c");
  key.Add(Kind::kValue, "build.version", "v");
  key.Add(Kind::kInput, "src/b.c", "2");
  key.Add(Kind::kProgram, "/usr/bin/node", "p");
  key.Add(Kind::kEnvironment, "CC", "e");
  key.Add(Kind::kOutputs, "", "o");
  return key;
}

TEST(CacheKeyTest, TellsTheFirstDifference) {
  struct Case {
    const char* name;
    void (*change)(CacheKey&);
    const char* expected;
  };
  const Case cases[] = {
      {"same", [](CacheKey&) {}, ""},
      {"command", [](CacheKey& k) { k.Add(Kind::kCommand, "", "c2"); }, "command changed"},
      {"program", [](CacheKey& k) { k.Add(Kind::kProgram, "/usr/bin/node", "p2"); },
       "program /usr/bin/node changed"},
      {"value", [](CacheKey& k) { k.Add(Kind::kValue, "build.version", "v2"); },
       "value of build.version changed"},
      {"input changed", [](CacheKey& k) { k.Add(Kind::kInput, "src/b.c", "3"); },
       "input src/b.c changed"},
      {"input added", [](CacheKey& k) { k.Add(Kind::kInput, "src/c.c", "3"); },
       "input src/c.c added"},
      {"environment", [](CacheKey& k) { k.Add(Kind::kEnvironment, "CC", "e2"); },
       "environment CC changed"},
      {"outputs", [](CacheKey& k) { k.Add(Kind::kOutputs, "", "o2"); },
       "output patterns changed"},
  };
  for (const Case& c : cases) {
    // Each change replaces the part of the same kind and subject.
    CacheKey changed;
    CacheKey extra;
    // The change runs on an empty key, so `extra` holds just the parts that replace or join those
    // of the base.
    c.change(extra);
    // parts() returns a reference into the key, so the key needs a name to outlive the loop over
    // it.
    const CacheKey base = BaseKey();
    for (const KeyPart& part : base.parts()) {
      bool replaced = false;
      for (const KeyPart& e : extra.parts()) {
        if (e.kind == part.kind && e.subject == part.subject) replaced = true;
      }
      if (!replaced) changed.Add(part.kind, part.subject, part.digest);
    }
    for (const KeyPart& e : extra.parts()) changed.Add(e.kind, e.subject, e.digest);
    EXPECT_EQ(changed.FirstDifference(BaseKey()), c.expected) << c.name;
    // The digests must agree exactly where no difference is expected, as in the case "same".
    EXPECT_EQ(changed.Digest() == BaseKey().Digest(), std::string(c.expected).empty()) << c.name;
  }
}

TEST(CacheKeyTest, RemovedInputsAndTheOrderOfKinds) {
  CacheKey fewer;
  const CacheKey base = BaseKey();
  for (const KeyPart& part : base.parts()) {
    if (part.subject != "src/a.c") fewer.Add(part.kind, part.subject, part.digest);
  }
  EXPECT_EQ(fewer.FirstDifference(BaseKey()), "input src/a.c removed");
  // A changed command is told before a changed input.
  CacheKey both = fewer;
  // This puts a second command beside "c". The comparison looks at both, and "other" does not
  // match the base's digest, so the command is told before the missing input.
  both.Add(Kind::kCommand, "", "other");
  EXPECT_EQ(both.FirstDifference(BaseKey()), "command changed");
}

TEST(CacheKeyTest, EncodeRoundTripsAndSubjectsCannotRunTogether) {
  CacheKey key = BaseKey();
  Result<CacheKey> decoded = CacheKey::Decode(key.Encode());
  ASSERT_OK(decoded);
  EXPECT_EQ(decoded.value().parts(), key.parts());
  EXPECT_EQ(decoded.value().Digest(), key.Digest());
  CacheKey a, b;
  // Joined with bare quotes and commas, both parts would read x","y","1; the escaping of the
  // quotes keeps them apart.
  a.Add(Kind::kInput, "x\",\"y", "1");
  b.Add(Kind::kInput, "x", "y\",\"1");
  EXPECT_NE(a.Digest(), b.Digest());
  // An unknown kind name is refused, and so is JSON that is not a list.
  EXPECT_FALSE(CacheKey::Decode("[[\"nonsense\",\"\",\"\"]]").ok());
  EXPECT_FALSE(CacheKey::Decode("{}").ok());
}

}  // namespace
}  // namespace tandor
