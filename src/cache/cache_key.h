#ifndef TANDOR_CACHE_CACHE_KEY_H_
#define TANDOR_CACHE_CACHE_KEY_H_

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tandor {

// One thing a tool run's result depends on: its kind, what it is about (a
// file, a resource, a variable; empty for kinds that occur once) and the
// digest of its content. Digests only: a part never holds a value itself, so
// the parts can be kept to say what changed.
struct KeyPart {
  enum class Kind {
    kType,         // the adapter's type
    kCommand,      // every argument of the command
    kProgram,      // the program the command starts, as PATH finds it
    kValue,        // one resource of the data exchange file
    kInput,        // one input file: content and executable bit
    kEnvironment,  // one declared environment variable (unset counts)
    kProduce,      // the produce list
    kOutputs,      // the output patterns
    kTimeout,      // the timeout
  };
  Kind kind;
  std::string subject;
  std::string digest;

  bool operator==(const KeyPart&) const = default;
};

// The parts of one tool run, in the order of their kinds (the order in which
// a change is reported), and within a kind in the order given.
class CacheKey {
 public:
  void Add(KeyPart::Kind kind, std::string subject, std::string digest);

  const std::vector<KeyPart>& parts() const { return parts_; }
  // SHA-256 of the canonical form (Encode) of the parts.
  std::string Digest() const;
  // The canonical form: a compact JSON array of [kind, subject, digest]
  // triples in order.
  std::string Encode() const;
  // Reads Encode's text. Errors: not that form.
  static Result<CacheKey> Decode(std::string_view text);

  // The first thing in which this key differs from `earlier`, as the text
  // that follows "Running: ": "command changed", "input src/a.c added",
  // "value of build.version changed", ... Empty when none does.
  std::string FirstDifference(const CacheKey& earlier) const;

 private:
  std::vector<KeyPart> parts_;
};

}  // namespace tandor

#endif  // TANDOR_CACHE_CACHE_KEY_H_
