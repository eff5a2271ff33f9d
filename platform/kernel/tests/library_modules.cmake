# Shared objects that the library tests load through the device's library table (build/lib).
if(SUITE_TESTS)
  add_library(kernel_sample_module SHARED ${CMAKE_CURRENT_LIST_DIR}/modules/sample_module.cpp)
  target_include_directories(kernel_sample_module PRIVATE ${PROJECT_SOURCE_DIR})
  # A plug-in on the platform: it links the platform's libraries and so shares the program's.
  add_library(kernel_plugin_module SHARED ${CMAKE_CURRENT_LIST_DIR}/modules/plugin_module.cpp)
  target_link_libraries(kernel_plugin_module PRIVATE platform)
  set_target_properties(kernel_plugin_module PROPERTIES CXX_VISIBILITY_PRESET hidden)
  add_dependencies(kernel_library_test kernel_sample_module kernel_plugin_module)
endif()
