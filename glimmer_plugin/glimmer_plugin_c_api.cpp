// Bridges the C export to the plug-in class.
#include "include/glimmer_plugin/glimmer_plugin_c_api.h"

#include <flutter/plugin_registrar_windows.h>

#include "glimmer_plugin.h"

void GlimmerPluginCApiRegisterWithRegistrar(
    FlutterDesktopPluginRegistrarRef registrar) {
  glimmer::GlimmerPlugin::RegisterWithRegistrar(
      flutter::PluginRegistrarManager::GetInstance()
          ->GetRegistrar<flutter::PluginRegistrarWindows>(registrar));
}
