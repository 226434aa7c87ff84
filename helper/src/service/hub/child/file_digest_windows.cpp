// SHA-256 of a file with CNG (bcrypt), read in HASH_READ_CHUNK_SIZE pieces.
#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <optional>
#include <vector>

#include "file_digest.h"
#include "program_file.h"

namespace helper {
namespace {

inline constexpr std::size_t SHA256_DIGEST_SIZE = 32;

// Tells UniqueResource how to close a CNG algorithm provider; nullptr marks an empty one.
struct AlgorithmTraits {
  using Value = BCRYPT_ALG_HANDLE;
  static Value invalid() { return nullptr; }
  static bool is_valid(Value value) { return value != nullptr; }
  static void close(Value value) { BCryptCloseAlgorithmProvider(value, 0); }
};

struct HashTraits {
  using Value = BCRYPT_HASH_HANDLE;
  static Value invalid() { return nullptr; }
  static bool is_valid(Value value) { return value != nullptr; }
  static void close(Value value) { BCryptDestroyHash(value); }
};

using UniqueAlgorithm = UniqueResource<AlgorithmTraits>;
using UniqueHash = UniqueResource<HashTraits>;

// Each byte gives two digits, high nibble first: 0xA7 becomes "a7", so 32 bytes give 64
// characters.
std::string to_hex(const std::array<unsigned char, SHA256_DIGEST_SIZE>& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    hex.push_back(DIGITS[byte >> 4]);
    hex.push_back(DIGITS[byte & 0x0F]);
  }
  return hex;
}

// The digest of everything `file` holds from its current position on; empty on a
// read or hash failure.
std::optional<std::string> hash_file(HANDLE file) {
  BCRYPT_ALG_HANDLE algorithm_value = nullptr;
  if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm_value, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
    return std::nullopt;
  }
  // Wrapped only after the open succeeds, so a failed open leaves nothing to close. The hash,
  // declared later, is destroyed before its provider.
  UniqueAlgorithm algorithm(algorithm_value);
  BCRYPT_HASH_HANDLE hash_value = nullptr;
  if (!BCRYPT_SUCCESS(BCryptCreateHash(algorithm.get(), &hash_value, nullptr, 0, nullptr, 0, 0))) {
    return std::nullopt;
  }
  UniqueHash hash(hash_value);

  std::vector<unsigned char> chunk(HASH_READ_CHUNK_SIZE);  // too large for a pool thread's stack
  for (;;) {
    DWORD count = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &count, nullptr)) {
      if (GetLastError() == ERROR_BROKEN_PIPE) break;  // the end, as for a pipe's writer gone
      return std::nullopt;
    }
    // A successful read of zero bytes marks the end of the file.
    if (count == 0) break;
    if (!BCRYPT_SUCCESS(BCryptHashData(hash.get(), chunk.data(), count, 0))) return std::nullopt;
  }
  std::array<unsigned char, SHA256_DIGEST_SIZE> digest;
  // Finishing writes exactly 32 bytes, the SHA-256 size the buffer is sized to.
  if (!BCRYPT_SUCCESS(BCryptFinishHash(hash.get(), digest.data(), static_cast<ULONG>(digest.size()), 0))) {
    return std::nullopt;
  }
  return to_hex(digest);
}

}  // namespace

// Both fields stay empty unless the open and the whole hash succeed. The handle is returned with
// the digest, so the file cannot change until the caller is done with it.
FileDigest file_digest_hex(std::string_view path) {
  UniqueHandle file = open_program_file(path);
  if (!file) return {};
  std::optional<std::string> hex = hash_file(file.get());
  if (!hex) return {};
  return FileDigest{std::move(*hex), std::move(file)};
}

}  // namespace helper
