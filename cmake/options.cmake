# Compile options shared by every target, and the build-time program digest.

set(HELPER_SANITIZE "" CACHE STRING "Native only: 'address' (ASan+UBSan) or 'thread' (TSan)")
set(HELPER_EXPECTED_PROGRAM_DIGEST "" CACHE STRING
    "SHA-256 of the one program the start route runs: 64 lowercase hex characters. Empty in a test build: the test companion's digest is used.")
option(HELPER_RELEASE "Release build: the program digest must be given" OFF)
option(HELPER_FUZZ "Native with clang only: libFuzzer targets for the protocol sessions, under ASan+UBSan" OFF)

if(NOT HELPER_EXPECTED_PROGRAM_DIGEST STREQUAL "")
  string(LENGTH "${HELPER_EXPECTED_PROGRAM_DIGEST}" _digest_length)
  if(NOT HELPER_EXPECTED_PROGRAM_DIGEST MATCHES "^[0-9a-f]+$" OR NOT _digest_length EQUAL 64)
    message(FATAL_ERROR
      "HELPER_EXPECTED_PROGRAM_DIGEST must be exactly 64 lowercase hexadecimal characters "
      "(0-9, a-f), the SHA-256 of the shipped program; got '${HELPER_EXPECTED_PROGRAM_DIGEST}' "
      "(${_digest_length} characters).")
  endif()
elseif(HELPER_RELEASE)
  message(FATAL_ERROR "HELPER_RELEASE needs HELPER_EXPECTED_PROGRAM_DIGEST: the SHA-256 of the shipped program.")
endif()

if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()

# A release tree builds only what ships: its tests would expect the test companion's
# digest, and leaving them out means it needs no GoogleTest either.
if(HELPER_RELEASE)
  set(HELPER_WITH_TESTS OFF)
  include(${CMAKE_CURRENT_LIST_DIR}/reproducible.cmake)
else()
  set(HELPER_WITH_TESTS ON)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(WIN32)
  # Windows 10 API level; wide-character Win32 everywhere.
  add_compile_definitions(_WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE _UNICODE
                          WIN32_LEAN_AND_MEAN NOMINMAX NGHTTP2_STATICLIB)
  # Every program runs from any folder with no DLL beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
elseif(HELPER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "HELPER_FUZZ needs clang (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HELPER_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(HELPER_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
