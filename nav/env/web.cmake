# The web objects (IWeb, IWebResponse, IWebOpts, IWebUtil) and the HTTP transport under IWeb.
target_sources(nav_env PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/iwebopts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iwebutil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web_register.cpp)

suite_test(nav_web_util_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/webutil_test.cpp LIBS nav_env)
