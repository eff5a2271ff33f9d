# The environment's drawing side: math helpers, image decoding, display, bitmaps, fonts,
# graphics, transforms and images.
add_library(nav_math STATIC zvmath.cpp)
target_include_directories(nav_math PUBLIC ${PROJECT_SOURCE_DIR})

suite_test(nav_math_tests SOURCES tests/zvmath_test.cpp LIBS nav_math)
