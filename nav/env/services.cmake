# Files and heap, device services, media, sound and telephony of the environment.
target_sources(nav_env PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/device_info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/device_services.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_backend.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ifile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ifilemgr.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iheap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imedia.cpp
  ${CMAKE_CURRENT_LIST_DIR}/isound.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itapi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/imenuctl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/isoftkeyctl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/itextctl.cpp)

suite_test(nav_env_files_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/files_test.cpp LIBS nav_env
           DEPENDS device-server)
suite_test(nav_env_device_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/device_test.cpp LIBS nav_env
           DEPENDS device-server standin)
suite_test(nav_env_media_test CONCURRENCY SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/media_test.cpp LIBS nav_env
           DEPENDS device-server standin)

# What ties them to the shell (Services_Register), and the shell's lookups on disk.
add_library(nav_services STATIC ${CMAKE_CURRENT_LIST_DIR}/services_register.cpp)
target_link_libraries(nav_services PUBLIC nav_env nav_shell)
suite_test(nav_services_shell_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/services_shell_test.cpp
           LIBS nav_services nav_host nav_draw PNG::PNG DEPENDS device-server standin)

# The native controls on a real host window.
suite_test(nav_controls_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/controls_test.cpp
           LIBS nav_host nav_shell nav_draw nav_recorder DEPENDS device-server)
if(TARGET nav_controls_test)
  suite_resources(nav_controls_test ${CMAKE_CURRENT_LIST_DIR}/host/wayfell.res)
endif()
