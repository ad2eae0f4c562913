# Picture and capture building blocks. Included from the host's CMakeLists.txt:
#   include(src/imaging/imaging.cmake)
# Defines tesvo_imaging (no toolkit, no platform header), tesvo_capture_x11 (XCB), their tests
# (imaging_tests, capture_x11_tests) and the benchmark tesvo_bench_capture.

set(TESVO_HOST_DIR "${CMAKE_CURRENT_LIST_DIR}/../..")
get_filename_component(TESVO_HOST_DIR "${TESVO_HOST_DIR}" ABSOLUTE)

find_package(PkgConfig REQUIRED)
# A cross build brings these targets along itself (host/cross).
if(NOT TARGET PkgConfig::TESVO_LIBDEFLATE)
  pkg_check_modules(TESVO_LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
endif()
if(NOT TARGET PkgConfig::TESVO_SPNG)
  pkg_check_modules(TESVO_SPNG REQUIRED IMPORTED_TARGET spng)
endif()
# ISA-L's deflate is about three times faster than libdeflate's on screen content; optional.
pkg_check_modules(TESVO_ISAL IMPORTED_TARGET libisal)

add_library(tesvo_imaging STATIC
  "${TESVO_HOST_DIR}/src/imaging/base64.cpp"
  "${TESVO_HOST_DIR}/src/imaging/pixel_rows.cpp"
  "${TESVO_HOST_DIR}/src/imaging/png_writer.cpp"
  "${TESVO_HOST_DIR}/src/imaging/picture.cpp"
  "${TESVO_HOST_DIR}/src/imaging/png_decoder.cpp"
  "${TESVO_HOST_DIR}/src/imaging/bmp_decoder.cpp"
  "${TESVO_HOST_DIR}/src/imaging/clipboard_payload.cpp"
  "${TESVO_HOST_DIR}/src/imaging/utf16.cpp"
  "${TESVO_HOST_DIR}/src/imaging/memory_budget.cpp")
target_include_directories(tesvo_imaging PUBLIC "${TESVO_HOST_DIR}/src")
target_compile_features(tesvo_imaging PUBLIC cxx_std_20)
target_link_libraries(tesvo_imaging PRIVATE PkgConfig::TESVO_LIBDEFLATE PkgConfig::TESVO_SPNG)
if(TESVO_ISAL_FOUND)
  target_link_libraries(tesvo_imaging PRIVATE PkgConfig::TESVO_ISAL)
  target_compile_definitions(tesvo_imaging PRIVATE TESVO_HAVE_ISAL=1)
endif()

pkg_check_modules(TESVO_XCB IMPORTED_TARGET xcb xcb-randr xcb-shm)
if(TESVO_XCB_FOUND)
  add_library(tesvo_capture_x11 STATIC "${TESVO_HOST_DIR}/src/platform/linux/capture_x11.cpp")
  target_include_directories(tesvo_capture_x11 PUBLIC "${TESVO_HOST_DIR}/src")
  # The capture's shared part (platform/capture.cpp) is in the Linux platform library.
  target_link_libraries(tesvo_capture_x11 PUBLIC tesvo_imaging tesvo_platform PRIVATE PkgConfig::TESVO_XCB)
endif()

if(NOT TARGET GTest::gtest AND NOT TESVO_IMAGING_WITHOUT_TESTS)
  find_package(GTest)
endif()
if(TARGET GTest::gtest AND NOT TESVO_IMAGING_WITHOUT_TESTS)
  enable_testing()
  include(GoogleTest)
  if(NOT TARGET PkgConfig::TESVO_LIBPNG)
    pkg_check_modules(TESVO_LIBPNG IMPORTED_TARGET libpng)
  endif()

  add_executable(imaging_tests
    "${TESVO_HOST_DIR}/tests/imaging/base64_test.cpp"
    "${TESVO_HOST_DIR}/tests/imaging/png_writer_test.cpp"
    "${TESVO_HOST_DIR}/tests/imaging/picture_test.cpp"
    "${TESVO_HOST_DIR}/tests/imaging/clipboard_payload_test.cpp"
    "${TESVO_HOST_DIR}/tests/imaging/utf16_test.cpp"
    "${TESVO_HOST_DIR}/tests/imaging/memory_budget_test.cpp")
  target_link_libraries(imaging_tests PRIVATE tesvo_imaging PkgConfig::TESVO_SPNG PkgConfig::TESVO_LIBPNG
    GTest::gtest GTest::gtest_main)
  add_test(NAME imaging_tests COMMAND imaging_tests --gtest_brief=1)

  if(TARGET tesvo_capture_x11)
    add_executable(capture_x11_tests
      "${TESVO_HOST_DIR}/tests/imaging/capture_x11_test.cpp"
      "${TESVO_HOST_DIR}/tests/imaging/xvfb_display.cpp")
    target_include_directories(capture_x11_tests PRIVATE "${TESVO_HOST_DIR}/tests")
    target_link_libraries(capture_x11_tests PRIVATE tesvo_capture_x11 PkgConfig::TESVO_SPNG PkgConfig::TESVO_XCB
      GTest::gtest GTest::gtest_main)
    # Each test starts its own Xvfb, which picks a free display number itself.
    add_test(NAME capture_x11_tests COMMAND capture_x11_tests --gtest_brief=1)
  endif()
endif()

if(TARGET tesvo_capture_x11 AND NOT TESVO_IMAGING_WITHOUT_TESTS)
  pkg_check_modules(TESVO_LIBPNG_BENCH IMPORTED_TARGET libpng)
  add_executable(tesvo_bench_capture
    "${TESVO_HOST_DIR}/tools/bench_capture.cpp"
    "${TESVO_HOST_DIR}/tests/imaging/xvfb_display.cpp")
  target_include_directories(tesvo_bench_capture PRIVATE "${TESVO_HOST_DIR}/tests")
  target_link_libraries(tesvo_bench_capture PRIVATE tesvo_capture_x11 tesvo_app PkgConfig::TESVO_SPNG
    PkgConfig::TESVO_XCB PkgConfig::TESVO_LIBPNG_BENCH)
  # The page shown on the benchmark's screen.
  get_filename_component(TESVO_BENCH_PAGE "${TESVO_HOST_DIR}/../src/index.html" ABSOLUTE)
  target_compile_definitions(tesvo_bench_capture PRIVATE TESVO_PAGE_INDEX="${TESVO_BENCH_PAGE}")
endif()
