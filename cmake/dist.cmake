# The portable programs of `make dist` (preset "dist"): everything Debian ships as a static
# archive is linked in, so the folder runs on any x86-64 Linux with the build machine's glibc or
# a newer one. A library only available as a shared object is copied into the folder's lib/ by
# scripts/dist/pack and found through the run path below. Kept out of ordinary builds, which
# link the shared libraries and so link faster.

# OpenSSL is the exception: libcurl exists only as a shared object here, and it brings libssl and
# libcrypto into lib/ anyway. Linking those same copies keeps one OpenSSL in the process and saves
# its 4 MB in each program.
find_library(OPENSSL_SSL_LIBRARY NAMES ssl REQUIRED)
find_library(OPENSSL_CRYPTO_LIBRARY NAMES crypto REQUIRED)

# Prefer archives in the find_* calls that follow, up to norrin_dist_static_done().
set(NORRIN_SAVED_FIND_SUFFIXES ${CMAKE_FIND_LIBRARY_SUFFIXES})
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(Boost_USE_STATIC_LIBS ON)

# The C++ runtime travels inside the program; glibc stays shared (a static glibc breaks name
# lookup and locale loading).
add_link_options(-static-libstdc++ -static-libgcc)
# Symbols of the archives stay private, so a library in lib/ never binds to the program's copy
# of something it also brings (zlib, for instance).
add_link_options(-Wl,--exclude-libs,ALL)
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections -s)
# DT_RPATH rather than DT_RUNPATH: it also applies to the dependencies of the libraries in lib/.
add_link_options(-Wl,--disable-new-dtags)
set(CMAKE_BUILD_RPATH "\$ORIGIN/lib")

macro(norrin_dist_static_done)
  # SQLite's archive needs zlib and libm, which its shared object brings along by itself.
  find_library(NORRIN_ZLIB_STATIC NAMES z REQUIRED)
  set_property(TARGET SQLite::SQLite3 APPEND PROPERTY INTERFACE_LINK_LIBRARIES ${NORRIN_ZLIB_STATIC} m)
  set(CMAKE_FIND_LIBRARY_SUFFIXES ${NORRIN_SAVED_FIND_SUFFIXES})
  # Debian ships spdlog and fmt as shared objects only; their headers build them into the program.
  add_library(spdlog::spdlog INTERFACE IMPORTED)
  set_target_properties(spdlog::spdlog PROPERTIES
    INTERFACE_COMPILE_DEFINITIONS "SPDLOG_FMT_EXTERNAL;FMT_HEADER_ONLY"
    INTERFACE_LINK_LIBRARIES Threads::Threads)
endmacro()

# The `dist` target packs norrin-<version>-linux-x86_64.tar.gz; the CTest test (label "dist")
# unpacks it into an empty folder and checks that it loads and starts on its own.
function(norrin_dist_package)
  set(name norrin-${PROJECT_VERSION}-linux-x86_64)
  set(programs $<TARGET_FILE:server>)
  if(TARGET nr)
    list(APPEND programs $<TARGET_FILE:nr>)
  endif()
  add_custom_target(dist
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/dist/pack ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}/${name}
            ${programs}
    USES_TERMINAL VERBATIM)
  add_dependencies(dist programs)
  add_test(NAME dist_portable_folder
    COMMAND ${PROJECT_SOURCE_DIR}/scripts/dist/check ${CMAKE_BINARY_DIR}/${name}.tar.gz
            ${CMAKE_BINARY_DIR}/dist-check)
  set_tests_properties(dist_portable_folder PROPERTIES LABELS dist TIMEOUT 120)
endfunction()
