# Byte-identical binaries from the same source, wherever the checkout lies and whenever
# it is built, so that anyone can check a shipped helper.exe or glimmer_plugin.dll.

# Paths that __FILE__, debug records and assertion texts would carry. GCC applies the
# last matching map first, so the build tree (often inside the checkout) comes second.
add_compile_options(
  -ffile-prefix-map=${CMAKE_SOURCE_DIR}=.
  -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)

# __DATE__ and __TIME__ would differ on every build: refuse them outright.
add_compile_options(-Werror=date-time)

if(WIN32)
  # The PE header's link time.
  add_link_options(-Wl,--no-insert-timestamp)
endif()

# Archives without member times, owners or modes, whatever the binutils default.
foreach(language C CXX)
  set(CMAKE_${language}_ARCHIVE_CREATE "<CMAKE_AR> qcD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${language}_ARCHIVE_APPEND "<CMAKE_AR> qD <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${language}_ARCHIVE_FINISH "<CMAKE_RANLIB> -D <TARGET>")
endforeach()
