# The web objects (IWeb, IWebResponse, IWebOpts, IWebUtil) and the HTTP transport under IWeb.
# IWebUtil and IWebOpts stand alone in nav_env; IWeb needs the shell's byte sources (nav_web).
target_sources(nav_env PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/iwebopts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iwebutil.cpp)
add_library(nav_web STATIC
  ${CMAKE_CURRENT_LIST_DIR}/iweb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_register.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zvweb_win32.cpp)
target_link_libraries(nav_web PUBLIC nav_env nav_shell)

suite_test(nav_web_util_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/webutil_test.cpp LIBS nav_env)
suite_test(nav_web_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/web_test.cpp LIBS nav_web nav_host fixture_server
           DEPENDS device-server)
suite_test(nav_web_cancel_tests CONCURRENCY SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/web_cancel_test.cpp
           LIBS nav_web nav_host fixture_server DEPENDS device-server)
suite_fuzz(fuzz_nav_web SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/fuzz_web.cpp LIBS nav_web CORPUS tests/corpus/web)
