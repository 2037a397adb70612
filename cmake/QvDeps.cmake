# Third-party lookups. Everything here is installed by scripts/install-deps.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(BROTLI REQUIRED IMPORTED_TARGET libbrotlienc libbrotlidec)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(ARCHIVE REQUIRED IMPORTED_TARGET libarchive)

set(QV_THIRD_PARTY_DIR ${CMAKE_CURRENT_SOURCE_DIR}/third_party CACHE PATH "Folder of the npm-carried native parts")
set(QV_ORT_LIBRARY ${QV_THIRD_PARTY_DIR}/onnxruntime/libonnxruntime.so.1 CACHE FILEPATH "ONNX Runtime shared library")
set(QV_CPPJIEBA_DIR ${QV_THIRD_PARTY_DIR}/cppjieba CACHE PATH "cppjieba (headers and dictionaries)")
set(QV_VAD_MODEL ${CMAKE_CURRENT_SOURCE_DIR}/assets/models/silero_vad.onnx CACHE FILEPATH "Silero VAD model")

add_library(qv_thirdparty INTERFACE)
target_link_libraries(qv_thirdparty INTERFACE
  Boost::headers OpenSSL::SSL OpenSSL::Crypto CURL::libcurl nlohmann_json::nlohmann_json fmt::fmt
  PkgConfig::OPUS PkgConfig::BROTLI PkgConfig::PNG PkgConfig::ARCHIVE Threads::Threads ${CMAKE_DL_LIBS})
if(EXISTS ${QV_CPPJIEBA_DIR}/include)
  target_include_directories(qv_thirdparty SYSTEM INTERFACE
    ${QV_CPPJIEBA_DIR}/include ${QV_CPPJIEBA_DIR}/deps/limonp/include)
endif()

if(QV_BUILD_LINUX)
  pkg_check_modules(DESKTOP REQUIRED IMPORTED_TARGET
    gtk+-3.0 webkit2gtk-4.1 ayatana-appindicator3-0.1 x11 xext xi xtst xrandr
    gio-2.0 gobject-2.0 glib-2.0 libpulse libevdev libudev libpng)
  add_library(qv_desktop_libs INTERFACE)
  target_link_libraries(qv_desktop_libs INTERFACE PkgConfig::DESKTOP)
endif()
