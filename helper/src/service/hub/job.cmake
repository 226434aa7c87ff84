# The service's job: log ring, child slot, output capture, digest check, and the
# handlers of the start, stop and logs routes. Included from helper/CMakeLists.txt.

# Portable parts, built and unit-tested in both trees.
add_library(helper_job_text STATIC
  ${HUB}/log_ring.cpp
  ${HUB}/command_line.cpp
  ${HUB}/utf8_repair.cpp
  ${HUB}/line_splitter.cpp
  ${HUB}/start_refusal.cpp)
target_include_directories(helper_job_text PUBLIC ${HUB})
if(NOT WIN32)
  target_link_libraries(helper_job_text PUBLIC Threads::Threads)
endif()

if(WIN32)
  add_library(helper_job STATIC
    ${HUB}/windows_path_windows.cpp
    ${HUB}/file_digest_windows.cpp
    ${HUB}/stderr_pipe_windows.cpp
    ${HUB}/child_slot_windows.cpp
    ${HUB}/child_launch_windows.cpp
    ${HUB}/output_capture_windows.cpp
    ${HUB}/start_handler_windows.cpp
    ${HUB}/route_handlers.cpp)
  target_link_libraries(helper_job PUBLIC helper_job_text helper_program_digest helper_support bcrypt)
endif()
