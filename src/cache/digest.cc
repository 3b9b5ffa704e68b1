#include "cache/digest.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <initializer_list>

namespace tandor {
namespace {

constexpr size_t kDigestSize = 32;
constexpr size_t kBlockSize = 64;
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

// libcrypto fails these calls only when it cannot allocate a few bytes; a
// digest that silently came out wrong would be a wrong cache hit, so that
// ends the process instead.
void Check(int ok) {
  if (ok != 1) std::abort();
}

// The SHA-256 implementation, looked up once. A digest named on each call
// (EVP_sha256()) is looked up again in libcrypto's tables under one global
// lock, on which hundreds of adapters preparing their keys at once queue.
const EVP_MD* Sha256Md() {
  static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (md == nullptr) std::abort();
  return md;
}

// The SHA-256 of the pieces one after the other.
RawDigest RawSha256(std::initializer_list<std::string_view> pieces) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) std::abort();
  Check(EVP_DigestInit_ex(ctx, Sha256Md(), nullptr));
  for (std::string_view piece : pieces) Check(EVP_DigestUpdate(ctx, piece.data(), piece.size()));
  RawDigest digest;
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(ctx, digest.data(), &size));
  EVP_MD_CTX_free(ctx);
  if (size != kDigestSize) std::abort();
  return digest;
}

std::string_view Bytes(const RawDigest& digest) {
  return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* ctx = nullptr;
};

void PrepareSha256() { (void)Sha256Md(); }

std::string Sha256Hex(std::string_view data) {
  RawDigest digest = RawSha256({data});
  return Hex(digest.data(), digest.size());
}

// HMAC (RFC 2104) over the looked-up digest: libcrypto's own HMAC entry
// points look the digest up by name on every call.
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

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->ctx = EVP_MD_CTX_new();
  if (context_->ctx == nullptr) std::abort();
  Check(EVP_DigestInit_ex(context_->ctx, Sha256Md(), nullptr));
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->ctx); }

void Sha256::Update(std::string_view data) {
  Check(EVP_DigestUpdate(context_->ctx, data.data(), data.size()));
}

std::string Sha256::FinishHex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  Check(EVP_DigestFinal_ex(context_->ctx, digest, &size));
  return Hex(digest, size);
}

}  // namespace tandor
