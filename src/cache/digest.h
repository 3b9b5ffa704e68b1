#ifndef TANDOR_CACHE_DIGEST_H_
#define TANDOR_CACHE_DIGEST_H_

#include <memory>
#include <string>
#include <string_view>

namespace tandor {

// SHA-256 and HMAC-SHA256 through libcrypto, which picks the CPU's SHA
// instructions where it has them. Digests are written as 64 lower-case hex
// digits.

// The SHA-256 of `data`.
std::string Sha256Hex(std::string_view data);

// The HMAC-SHA256 of `data` under `key`: what a sensitive value enters a key
// as, so that no file holds a digest of the value alone, which could be
// checked against guesses.
std::string HmacSha256Hex(std::string_view key, std::string_view data);

// SHA-256 over data given in pieces (a file read in blocks).
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(std::string_view data);
  // The digest of everything given; the hasher is spent afterwards.
  std::string FinishHex();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tandor

#endif  // TANDOR_CACHE_DIGEST_H_
