# Windows tests of the service's job against real processes, pipes and files under Wine.
# Included from this folder's CMakeLists.txt.
add_gtest(job_windows_tests
  SOURCES job_test_support.cpp file_digest_test.cpp child_launch_test.cpp child_slot_test.cpp
          output_capture_test.cpp start_handler_test.cpp
  LIBRARIES helper_job helper_test_probes)
add_dependencies(job_windows_tests companion)
target_compile_definitions(job_windows_tests PRIVATE COMPANION_PATH="$<TARGET_FILE:companion>")
