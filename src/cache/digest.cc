#include "cache/digest.h"

// The one-call SHA-256 functions are marked deprecated in favour of EVP, but
// they are the same libcrypto code with the same CPU dispatch (SHA
// instructions where the CPU has them), without EVP's provider machinery:
// no configuration to load on first use, and, linked statically, some
// megabytes less program and its relocations, which every run, with or
// without a cache, paid for at its start.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <array>
#include <cstdlib>
#include <initializer_list>

namespace tandor {
namespace {

constexpr size_t kDigestSize = SHA256_DIGEST_LENGTH;
constexpr size_t kBlockSize = SHA256_CBLOCK;
using RawDigest = std::array<unsigned char, kDigestSize>;

std::string Hex(const unsigned char* bytes, size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(size * 2, '0');
  for (size_t i = 0; i < size; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 0xf];
  }
  return out;
}

// These calls cannot fail on a valid context; a digest that silently came
// out wrong would be a wrong cache hit, so a failure ends the process.
void Check(int ok) {
  if (ok != 1) std::abort();
}

// The SHA-256 of the pieces one after the other.
RawDigest RawSha256(std::initializer_list<std::string_view> pieces) {
  SHA256_CTX ctx;
  Check(SHA256_Init(&ctx));
  for (std::string_view piece : pieces) Check(SHA256_Update(&ctx, piece.data(), piece.size()));
  RawDigest digest;
  Check(SHA256_Final(digest.data(), &ctx));
  return digest;
}

std::string_view Bytes(const RawDigest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

struct Sha256::Context {
  SHA256_CTX ctx;
};

std::string Sha256Hex(std::string_view data) {
  RawDigest digest = RawSha256({data});
  return Hex(digest.data(), digest.size());
}

// HMAC (RFC 2104) over SHA-256.
std::string HmacSha256Hex(std::string_view key, std::string_view data) {
  // A key longer than a block is hashed first; a shorter one padded with 0.
  std::string block(key.size() > kBlockSize ? Bytes(RawSha256({key})) : key);
  block.resize(kBlockSize, '\0');
  std::string inner_pad = block, outer_pad = block;
  for (size_t i = 0; i < kBlockSize; ++i) {
    inner_pad[i] = static_cast<char>(block[i] ^ 0x36);
    outer_pad[i] = static_cast<char>(block[i] ^ 0x5c);
  }
  RawDigest inner = RawSha256({inner_pad, data});
  RawDigest outer = RawSha256({outer_pad, Bytes(inner)});
  return Hex(outer.data(), outer.size());
}

Sha256::Sha256() : context_(std::make_unique<Context>()) { Check(SHA256_Init(&context_->ctx)); }

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view data) {
  Check(SHA256_Update(&context_->ctx, data.data(), data.size()));
}

std::string Sha256::FinishHex() {
  RawDigest digest;
  Check(SHA256_Final(digest.data(), &context_->ctx));
  return Hex(digest.data(), digest.size());
}

}  // namespace tandor
