# The environment's drawing side: math helpers, image decoding, display, bitmaps, fonts,
# graphics, transforms and images.
add_library(nav_math STATIC zvmath.cpp)
target_include_directories(nav_math PUBLIC ${PROJECT_SOURCE_DIR})

suite_test(nav_math_tests SOURCES tests/zvmath_test.cpp LIBS nav_math)

# Picture decoding into 1-5-5-5 pixels, colour DIB sections and masks.
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
add_library(nav_image_decode STATIC zvimage_decode.cpp zvimage_bmp.cpp zvimage_png.cpp zvimage_jpeg.cpp)
target_include_directories(nav_image_decode PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(nav_image_decode PUBLIC platform_gdi platform_image)

suite_test(nav_image_decode_tests SOURCES tests/zvimage_decode_test.cpp LIBS nav_image_decode PNG::PNG JPEG::JPEG)
if(SUITE_TESTS)
  add_executable(nav_image_fixtures tests/zvimage_fixtures_main.cpp)
  target_include_directories(nav_image_fixtures PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(nav_image_fixtures PRIVATE PNG::PNG JPEG::JPEG)
endif()
suite_fuzz(fuzz_nav_image SOURCES tests/fuzz_zvimage.cpp LIBS nav_image_decode CORPUS tests/corpus/zvimage)

# The drawing objects on the platform's drawing layer.
add_library(nav_draw STATIC
  draw_parts.cpp
  gdi_backend.cpp
  ibitmap.cpp
  idisplay.cpp
  ifont.cpp
  igraphics.cpp
  iimage.cpp
  itransform.cpp
  zvimage.cpp)
target_include_directories(nav_draw PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(nav_draw PUBLIC nav_env nav_shell nav_image_decode platform)

# The program registers the drawing parts beside the shell's.
foreach(program Wayfell wayfell_recorder)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE nav_draw)
  endif()
endforeach()

suite_test(nav_draw_tests
  SOURCES tests/draw_test.cpp tests/image_test.cpp tests/demo_applet.cpp tests/demo_test.cpp
  LIBS nav_draw nav_math nav_host PNG::PNG JPEG::JPEG)
if(TARGET nav_draw_tests)
  target_compile_definitions(nav_draw_tests PRIVATE NAV_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
endif()
