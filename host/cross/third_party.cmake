# Libraries of the cross build, compiled from Debian's source packages (unpacked by tools/dev/win32.sh into
# TESVO_DEBIAN_SOURCES), named like the pkg-config targets the native build uses.
set(TESVO_DEBIAN_SOURCES "" CACHE PATH "Folder holding the unpacked Debian sources of brotli, libdeflate, libspng and libpng")
function(tesvo_debian_source out name)
  file(GLOB found LIST_DIRECTORIES true "${TESVO_DEBIAN_SOURCES}/${name}-*")
  list(FILTER found EXCLUDE REGEX "\\.(tar|dsc)")
  if(NOT found)
    message(FATAL_ERROR "No ${name} source under TESVO_DEBIAN_SOURCES=${TESVO_DEBIAN_SOURCES}")
  endif()
  list(GET found 0 dir)
  set(${out} "${dir}" PARENT_SCOPE)
endfunction()

# zlib of Debian's MinGW package, linked in like every other library.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

tesvo_debian_source(BROTLI_DIR brotli)
file(GLOB BROTLI_SOURCES "${BROTLI_DIR}/c/common/*.c" "${BROTLI_DIR}/c/dec/*.c" "${BROTLI_DIR}/c/enc/*.c")
add_library(tesvo_brotli STATIC ${BROTLI_SOURCES})
target_include_directories(tesvo_brotli SYSTEM PUBLIC "${BROTLI_DIR}/c/include")
add_library(PkgConfig::BROTLI ALIAS tesvo_brotli)

tesvo_debian_source(LIBDEFLATE_DIR libdeflate)
file(GLOB LIBDEFLATE_SOURCES "${LIBDEFLATE_DIR}/lib/*.c" "${LIBDEFLATE_DIR}/lib/x86/*.c")
add_library(tesvo_libdeflate STATIC ${LIBDEFLATE_SOURCES})
target_include_directories(tesvo_libdeflate SYSTEM PUBLIC "${LIBDEFLATE_DIR}")
target_compile_definitions(tesvo_libdeflate PUBLIC LIBDEFLATE_STATIC)
add_library(PkgConfig::TESVO_LIBDEFLATE ALIAS tesvo_libdeflate)

tesvo_debian_source(SPNG_DIR libspng)
add_library(tesvo_spng STATIC "${SPNG_DIR}/spng/spng.c")
target_include_directories(tesvo_spng SYSTEM PUBLIC "${SPNG_DIR}/spng")
target_compile_definitions(tesvo_spng PUBLIC SPNG_STATIC)
target_link_libraries(tesvo_spng PUBLIC ZLIB::ZLIB)
add_library(PkgConfig::TESVO_SPNG ALIAS tesvo_spng)

# libpng writes the reference files of the picture tests.
tesvo_debian_source(LIBPNG_DIR libpng1.6)
set(LIBPNG_CONFIG "${CMAKE_CURRENT_BINARY_DIR}/libpng-config")
configure_file("${LIBPNG_DIR}/scripts/pnglibconf.h.prebuilt" "${LIBPNG_CONFIG}/pnglibconf.h" COPYONLY)
set(LIBPNG_SOURCES)
foreach(part png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset pngtrans pngwio pngwrite
        pngwtran pngwutil)
  list(APPEND LIBPNG_SOURCES "${LIBPNG_DIR}/${part}.c")
endforeach()
add_library(tesvo_libpng STATIC ${LIBPNG_SOURCES})
target_include_directories(tesvo_libpng SYSTEM PUBLIC "${LIBPNG_DIR}" "${LIBPNG_CONFIG}")
target_link_libraries(tesvo_libpng PUBLIC ZLIB::ZLIB)
add_library(PkgConfig::TESVO_LIBPNG ALIAS tesvo_libpng)

# nlohmann-json is header-only: its Debian headers serve the cross build unchanged, seen through a folder
# of their own so that no other Linux header comes along.
set(NLOHMANN_VIEW "${CMAKE_CURRENT_BINARY_DIR}/nlohmann-view")
file(MAKE_DIRECTORY "${NLOHMANN_VIEW}")
file(CREATE_LINK /usr/include/nlohmann "${NLOHMANN_VIEW}/nlohmann" SYMBOLIC)
add_library(tesvo_nlohmann INTERFACE)
target_include_directories(tesvo_nlohmann SYSTEM INTERFACE "${NLOHMANN_VIEW}")
add_library(nlohmann_json::nlohmann_json ALIAS tesvo_nlohmann)

# GoogleTest from Debian's source package.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest "${CMAKE_CURRENT_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
