// How a protocol fuzzer reports a broken oracle: the fault, the input and the output,
// then abort, so libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzz {

inline constexpr std::size_t SHOWN_BYTES = 2048;

inline void show_bytes(const char* label, std::string_view bytes) {
  std::fprintf(stderr, "  %s (%zu bytes):\n", label, bytes.size());
  std::string_view shown = bytes.substr(0, SHOWN_BYTES);
  std::fputs("    ", stderr);
  for (char c : shown) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') std::fputs("\\n\n    ", stderr);
    else if (c == '\r') std::fputs("\\r", stderr);
    else if (u < 0x20 || u >= 0x7f) std::fprintf(stderr, "\\x%02x", u);
    else std::fputc(c, stderr);
  }
  std::fputs(bytes.size() > SHOWN_BYTES ? "...\n" : "\n", stderr);
}

[[noreturn]] inline void oracle_failure(const char* fuzzer, std::string_view fault, std::string_view input,
                                        std::string_view output) {
  std::fprintf(stderr, "%s: %.*s\n", fuzzer, static_cast<int>(fault.size()), fault.data());
  show_bytes("input", input);
  show_bytes("server output", output);
  std::abort();
}

}  // namespace fuzz
