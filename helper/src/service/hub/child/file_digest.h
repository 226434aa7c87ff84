// The SHA-256 digest of a program file, computed on a handle that keeps the file
// unchanged until the caller has started it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "unique_handle.h"

namespace helper {

// Chosen by measurement (bench/start_hashing.py): 64 KiB reads hash fastest, ahead of
// both 4 KiB (a system call per page) and 1 MiB (the buffer leaves the processor's
// cache). Concurrent starts each hold one such buffer.
inline constexpr std::size_t HASH_READ_CHUNK_SIZE = 64 * 1024;

struct FileDigest {
  // 64 lowercase hexadecimal characters, or empty when the file could not be opened
  // or read to its end.
  std::string hex;
  // The file, open for reading and shared with readers only: nobody can write, rename
  // or delete it while this is held. Empty when it could not be opened or read.
  UniqueHandle file;
};

// Hashes the file at `path` (UTF-8, relative to the current directory) with the
// system's SHA-256 in reads of HASH_READ_CHUNK_SIZE bytes. Only what
// open_program_file accepts is opened; anything else gives the empty text.
FileDigest file_digest_hex(std::string_view path);

}  // namespace helper
