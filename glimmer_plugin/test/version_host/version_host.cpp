// A small application for the version tests: it loads glimmer_plugin.dll into a
// test engine, asks "getPlatformVersion" with several kinds of arguments and
// prints one line per answer, "<arguments>: <answer> (<n> responses)". The test
// runs it under Wine's per-application version settings.
#include <flutter/encodable_value.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "plugin_library.h"
#include "test_engine_client.h"

namespace {

using flutter::EncodableList;
using flutter::EncodableMap;
using flutter::EncodableValue;

constexpr int kExitLibraryMissing = 2;
constexpr int kExitNoWindow = 3;

std::vector<std::pair<const char*, EncodableValue>> ArgumentCases() {
  return {
      {"null", EncodableValue()},
      {"string", EncodableValue("10")},
      {"int", EncodableValue(int32_t{6})},
      {"list",
       EncodableValue(EncodableList{EncodableValue(), EncodableValue(1.5)})},
      {"map", EncodableValue(EncodableMap{
                  {EncodableValue("major"), EncodableValue(int32_t{10})}})},
  };
}

}  // namespace

int main() {
  std::unique_ptr<glimmer_test::PluginLibrary> library =
      glimmer_test::PluginLibrary::Load();
  if (!library) {
    std::fprintf(stderr, "glimmer_plugin.dll or its export not found\n");
    return kExitLibraryMissing;
  }
  {
    test_support::Engine engine;
    if (!engine.created()) {
      std::fprintf(stderr, "no window: is there a display?\n");
      return kExitNoWindow;
    }
    library->Register(engine.registrar());
    for (const auto& [label, arguments] : ArgumentCases()) {
      test_support::MethodReply reply =
          engine.CallMethod("glimmer", "getPlatformVersion", arguments);
      std::printf("%s: %s (%zu responses)\n", label,
                  test_support::Describe(reply).c_str(), reply.response_count);
    }
  }  // The engine goes before the library.
  std::fflush(stdout);
  return 0;
}
