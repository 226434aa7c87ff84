// Loading the plug-in library and reading its export directory.
#include "plugin_library.h"

namespace glimmer_test {

namespace {

// Finds the export directory from the loaded image's headers. The module handle is the image's
// base address; e_lfanew locates the NT headers, and the export entry's relative address is added
// to the base. Returns null when the image has no exports.
const IMAGE_EXPORT_DIRECTORY* ExportDirectory(HMODULE module) {
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos_header = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt_headers =
      reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos_header->e_lfanew);
  const IMAGE_DATA_DIRECTORY& entry =
      nt_headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (entry.VirtualAddress == 0 || entry.Size == 0) return nullptr;
  return reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base +
                                                         entry.VirtualAddress);
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load() {
  HMODULE module = LoadLibraryW(kPluginLibraryName);
  if (module == nullptr) return nullptr;
  // Through void(*)(), the generic function type, as GetProcAddress's result
  // must be.
  auto register_function =
      reinterpret_cast<RegisterFunction>(reinterpret_cast<void (*)()>(
          GetProcAddress(module, kRegisterExportName)));
  if (register_function == nullptr) {
    // Unloads again when the export is missing, so a failed Load leaves the library unloaded.
    FreeLibrary(module);
    return nullptr;
  }
  return std::unique_ptr<PluginLibrary>(
      new PluginLibrary(module, register_function));
}

PluginLibrary::PluginLibrary(HMODULE module, RegisterFunction register_function)
    : module_(module), register_(register_function) {}

PluginLibrary::~PluginLibrary() { FreeLibrary(module_); }

size_t PluginLibrary::ExportedFunctionCount() const {
  const IMAGE_EXPORT_DIRECTORY* directory = ExportDirectory(module_);
  // NumberOfFunctions counts the address table's slots. Exports by ordinal only are included, so
  // this can exceed the number of names.
  return directory ? directory->NumberOfFunctions : 0;
}

std::vector<std::string> PluginLibrary::ExportedNames() const {
  std::vector<std::string> names;
  const IMAGE_EXPORT_DIRECTORY* directory = ExportDirectory(module_);
  if (directory == nullptr) return names;
  const auto* base = reinterpret_cast<const BYTE*>(module_);
  const auto* name_offsets =
      reinterpret_cast<const DWORD*>(base + directory->AddressOfNames);
  for (DWORD i = 0; i < directory->NumberOfNames; ++i) {
    names.emplace_back(reinterpret_cast<const char*>(base + name_offsets[i]));
  }
  return names;
}

}  // namespace glimmer_test
