// Export marker for the engine's C API: exported by flutter_windows.dll,
// imported by everything that links against it.
#ifndef FLUTTER_EMBEDDING_INCLUDE_FLUTTER_EXPORT_H_
#define FLUTTER_EMBEDDING_INCLUDE_FLUTTER_EXPORT_H_

#ifdef FLUTTER_DESKTOP_LIBRARY
#define FLUTTER_EXPORT __declspec(dllexport)
#else
#define FLUTTER_EXPORT __declspec(dllimport)
#endif

#endif  // FLUTTER_EMBEDDING_INCLUDE_FLUTTER_EXPORT_H_
