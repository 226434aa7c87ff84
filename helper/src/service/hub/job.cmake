# The service's job: log ring, child slot, output capture, digest check, and the
# handlers of the start, stop and logs routes. Included from helper/CMakeLists.txt.
if(WIN32)
  add_library(helper_job STATIC ${HUB}/route_handlers_placeholder.cpp)
  target_link_libraries(helper_job PUBLIC helper_hub)
endif()
