// The Windows generation as the "getPlatformVersion" method names it.
#ifndef FLUTTER_PLUGIN_PLATFORM_VERSION_H_
#define FLUTTER_PLUGIN_PLATFORM_VERSION_H_

#include <string>

namespace glimmer {

// "Windows " followed by "10+", "8" or "7", or nothing on older systems, as the
// system reports its version to this process.
std::string PlatformVersionText();

}  // namespace glimmer

#endif  // FLUTTER_PLUGIN_PLATFORM_VERSION_H_
