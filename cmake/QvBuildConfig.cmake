# Build settings come from config/app_context.json, read here so that one file
# holds the product's names, version and built-in service addresses.
set(QV_APP_CONTEXT_JSON ${CMAKE_CURRENT_SOURCE_DIR}/config/app_context.json)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_APP_CONTEXT_JSON})
file(READ ${QV_APP_CONTEXT_JSON} _qv_ctx)

foreach(key product_name version identifier gtk_application_id deep_link_scheme api_base_url
        websocket_url website_url crash_report_endpoint crash_endpoint_env log_filter_env)
  string(JSON _v GET "${_qv_ctx}" ${key})
  string(TOUPPER ${key} _K)
  set(QV_CFG_${_K} "${_v}")
endforeach()

# Where `cmake --install` puts the model and the runtime: an installed program
# finds them there whatever folder it is started in (at login, from a desktop entry).
include(GNUInstallDirs)
set(QV_INSTALL_MODEL_DIR ${CMAKE_INSTALL_DATADIR}/quillvox/assets/models)
set(QV_INSTALL_ORT_DIR ${CMAKE_INSTALL_LIBDIR}/quillvox)
set(QV_INSTALLED_VAD_MODEL ${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_MODEL_DIR}/silero_vad.onnx)
set(QV_INSTALLED_ORT_LIBRARY ${CMAKE_INSTALL_PREFIX}/${QV_INSTALL_ORT_DIR}/libonnxruntime.so.1)

set(QV_GENERATED_DIR ${CMAKE_CURRENT_BINARY_DIR}/generated)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_config.hpp.in
               ${QV_GENERATED_DIR}/build_config.hpp @ONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_paths.hpp.in
               ${QV_GENERATED_DIR}/build_paths.hpp COPYONLY)
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_paths.cpp.in
               ${QV_GENERATED_DIR}/build_paths.cpp @ONLY)
set(QV_GENERATED_SOURCES ${QV_GENERATED_DIR}/build_paths.cpp)
