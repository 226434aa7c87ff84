# Portable tests of the service's job: log ring, command-line quoting, UTF-8 repair,
# line splitting, refusal text. Included from this folder's CMakeLists.txt.
add_gtest(job_unit_tests
  SOURCES log_ring_test.cpp command_line_test.cpp utf8_repair_test.cpp line_splitter_test.cpp
          start_refusal_test.cpp
  LIBRARIES helper_job_text)
