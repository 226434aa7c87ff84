// Loads glimmer_plugin.dll as an application would and finds its one export.
#ifndef GLIMMER_PLUGIN_TEST_PLUGIN_LIBRARY_H_
#define GLIMMER_PLUGIN_TEST_PLUGIN_LIBRARY_H_

#include <flutter_plugin_registrar.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace glimmer_test {

constexpr wchar_t kPluginLibraryName[] = L"glimmer_plugin.dll";
constexpr char kRegisterExportName[] = "GlimmerPluginCApiRegisterWithRegistrar";

// Owns one load of the library; unloading runs its static destructors.
class PluginLibrary {
 public:
  using RegisterFunction = void (*)(FlutterDesktopPluginRegistrarRef registrar);

  // Null if the library or its export cannot be found.
  static std::unique_ptr<PluginLibrary> Load();
  ~PluginLibrary();

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Calls the export for one engine's registrar.
  void Register(FlutterDesktopPluginRegistrarRef registrar) const {
    register_(registrar);
  }

  // The export directory of the loaded image: every function and every name.
  size_t ExportedFunctionCount() const;
  std::vector<std::string> ExportedNames() const;

 private:
  PluginLibrary(HMODULE module, RegisterFunction register_function);

  HMODULE module_;
  RegisterFunction register_;
};

}  // namespace glimmer_test

#endif  // GLIMMER_PLUGIN_TEST_PLUGIN_LIBRARY_H_
