/*
 * Streams are fed to SecretMask in chosen pieces and the text that comes out is compared with the
 * masked text expected. The table cases join what Add and Finish return, so they check the final
 * text but not when each byte arrives. The separate test at the end checks each return value,
 * which pins how much is held back between calls.
 */
#include "process/secret_mask.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace tandor {
namespace {

struct MaskCase {
  const char* name;
  std::vector<std::string> secrets;
  std::vector<std::string> pieces;  // the stream as it comes
  std::string masked;               // all that Add and Finish give
};

class SecretMaskTest : public ::testing::TestWithParam<MaskCase> {};

TEST_P(SecretMaskTest, MasksTheStreamWhateverItsPieces) {
  const MaskCase& c = GetParam();
  SecretMask mask(c.secrets);
  std::string masked;
  for (const std::string& piece : c.pieces) masked += mask.Add(piece);
  // Needed for the held tail: in AStartThatNeverEnds the two Add calls give only "hunt", and "ex
  // hun" comes from here.
  masked += mask.Finish();
  EXPECT_EQ(masked, c.masked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SecretMaskTest,
    ::testing::Values(
        MaskCase{"NoSecrets", {}, {"token hunter2\n", "end"}, "token hunter2\nend"},
        MaskCase{"InOnePiece", {"hunter2"}, {"token hunter2, again hunter2\n"},
                 "token ***, again ***\n"},
        MaskCase{"SplitBetweenPieces", {"hunter2"}, {"token hun", "t", "er2 end\n"},
                 "token *** end\n"},
        MaskCase{"AtTheVeryEnd", {"hunter2"}, {"token hunte", "r2"}, "token ***"},
        MaskCase{"AStartThatNeverEnds", {"hunter2"}, {"hunte", "x hun"}, "huntex hun"},
        MaskCase{"ALongerSecretWinsAtTheSameStart",
                 {"abc", "abcdef"},
                 {"abc", "def abc\n"},
                 "*** ***\n"},
        MaskCase{"AfterAFalseStart", {"hunter2"}, {"hhunhunter2\n"}, "hhun***\n"},
        MaskCase{"EachLineOfAMultiLineSecret",
                 {"-----BEGIN KEY-----\nc2VjcmV0\n-----END KEY-----\n"},
                 {"-----BEGIN KEY-----\n", "c2Vj", "cmV0\n-----END KEY-----\n"},
                 "***\n***\n***\n"},
        MaskCase{"EmptySecretsAreIgnored", {"", "\n"}, {"text\n"}, "text\n"}),
    [](const auto& info) { return info.param.name; });

// A tool's complete line reaches its readers when it comes, even when its
// end could begin a secret: nothing spans a line end.
TEST(SecretMaskLinesTest, ACompleteLinePassesAtOnce) {
  SecretMask mask({"hunter2"});
  EXPECT_EQ(mask.Add("building hun\n"), "building hun\n");
  // The secret has 7 bytes, so 6 are held back: of these 15 bytes the first 9 pass and "ne hun"
  // waits.
  EXPECT_EQ(mask.Add("half a line hun"), "half a li");
  // The held "ne hun" is joined with this piece, and its line end decides all 11 bytes, so Finish
  // has nothing left.
  EXPECT_EQ(mask.Add("ter2\n"), "ne ***\n");
  EXPECT_EQ(mask.Finish(), "");
}

}  // namespace
}  // namespace tandor
