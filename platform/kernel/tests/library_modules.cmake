# Shared objects that the library tests load through the device's library table (build/lib).
if(SUITE_TESTS)
  add_library(kernel_sample_module SHARED ${CMAKE_CURRENT_LIST_DIR}/modules/sample_module.cpp)
  target_include_directories(kernel_sample_module PRIVATE ${PROJECT_SOURCE_DIR})
  add_dependencies(kernel_library_test kernel_sample_module)
endif()
