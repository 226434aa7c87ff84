# Boost (header-only Asio and Beast), nghttp2 and, unless this is a release tree,
# GoogleTest with add_gtest for the current tree.

add_compile_definitions(BOOST_ASIO_NO_DEPRECATED)

if(WIN32)
  # Debian's Boost headers are portable; expose only the boost/ folder to mingw, never
  # the rest of the host's /usr/include.
  set(_boost_link_dir ${CMAKE_BINARY_DIR}/boost-include)
  if(NOT EXISTS ${_boost_link_dir}/boost)
    file(MAKE_DIRECTORY ${_boost_link_dir})
    file(CREATE_LINK /usr/include/boost ${_boost_link_dir}/boost SYMBOLIC)
  endif()
  add_library(boost_headers INTERFACE)
  target_include_directories(boost_headers SYSTEM INTERFACE ${_boost_link_dir})
  target_link_libraries(boost_headers INTERFACE ws2_32 mswsock)

  set(NGHTTP2_MINGW_PREFIX ${CMAKE_SOURCE_DIR}/build/deps/nghttp2-mingw CACHE PATH "static nghttp2 built by scripts/setup")
  if(NOT EXISTS ${NGHTTP2_MINGW_PREFIX}/lib/libnghttp2.a)
    message(FATAL_ERROR "static nghttp2 for mingw not found in ${NGHTTP2_MINGW_PREFIX}: run scripts/setup")
  endif()
  add_library(nghttp2 STATIC IMPORTED)
  set_target_properties(nghttp2 PROPERTIES
    IMPORTED_LOCATION ${NGHTTP2_MINGW_PREFIX}/lib/libnghttp2.a
    INTERFACE_INCLUDE_DIRECTORIES ${NGHTTP2_MINGW_PREFIX}/include
    INTERFACE_COMPILE_DEFINITIONS NGHTTP2_STATICLIB)
else()
  find_package(Threads REQUIRED)
  add_library(boost_headers INTERFACE)
  target_link_libraries(boost_headers INTERFACE Threads::Threads)
  find_library(NGHTTP2_LIBRARY nghttp2 REQUIRED)
  add_library(nghttp2 UNKNOWN IMPORTED)
  set_target_properties(nghttp2 PROPERTIES IMPORTED_LOCATION ${NGHTTP2_LIBRARY})
endif()

if(NOT HELPER_WITH_TESTS)
  return()
endif()

# GoogleTest from Debian's source package, compiled with this tree's compiler.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# One test executable per suite; ctest runs it (under Wine in the windows tree) and
# GoogleTest writes its own XML report for the summary line.
function(add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES} GTest::gmock_main)
  set(report_dir ${CMAKE_BINARY_DIR}/test-reports)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under Wine a path is absolute only with a drive letter; Z: is the host's root.
    set(report_dir Z:${report_dir})
  endif()
  add_test(NAME ${name} COMMAND ${name} --gtest_output=xml:${report_dir}/${name}.xml)
  # A hang is a failure, found long before CI's own limit.
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
