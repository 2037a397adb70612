# The web UI and its embedding. tools/embed turns the built pages (out/), the
# icons and config/app_context.json into generated/context_data.cpp, which is
# compiled into qv_core.
#
# QV_WEB_OUT_DIR selects a pre-built out/ folder (tests/fixtures/web-out-mini
# lets C++ builds skip npm). Empty: web/ is built with npm into web/out, when its
# packages are installed (scripts/install-deps); otherwise the fixture is used.
set(QV_WEB_OUT_DIR "" CACHE PATH "Pre-built web UI folder; empty: build web/ with npm")

add_library(qv_embed_lib STATIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed/embed_lib.cpp)
qv_target_defaults(qv_embed_lib)
target_include_directories(qv_embed_lib PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed)
target_link_libraries(qv_embed_lib PUBLIC PkgConfig::BROTLI OpenSSL::Crypto nlohmann_json::nlohmann_json)
add_executable(qv_embed ${CMAKE_CURRENT_SOURCE_DIR}/tools/embed/main.cpp)
qv_target_defaults(qv_embed)
target_link_libraries(qv_embed PRIVATE qv_embed_lib)

set(_web ${CMAKE_CURRENT_SOURCE_DIR}/web)
set(_fixture ${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures/web-out-mini)
set(_web_deps)
if(QV_WEB_OUT_DIR)
  set(QV_WEB_OUT ${QV_WEB_OUT_DIR})
  file(GLOB_RECURSE _web_deps CONFIGURE_DEPENDS ${QV_WEB_OUT}/*)
elseif(EXISTS ${_web}/node_modules/.bin/vite)
  set(QV_WEB_OUT ${_web}/out)
  file(GLOB_RECURSE _web_src CONFIGURE_DEPENDS ${_web}/src/* ${_web}/public/*)
  find_program(QV_NPM npm REQUIRED)
  add_custom_command(
    OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/web-out.stamp
    COMMAND ${QV_NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${CMAKE_CURRENT_BINARY_DIR}/web-out.stamp
    DEPENDS ${_web_src} ${_web}/index.html ${_web}/overlay/index.html ${_web}/404.html ${_web}/package.json
            ${_web}/vite.config.ts ${_web}/tsconfig.json
    WORKING_DIRECTORY ${_web}
    COMMENT "Building the web UI (vite)"
    VERBATIM)
  set(_web_deps ${CMAKE_CURRENT_BINARY_DIR}/web-out.stamp)
else()
  message(WARNING "web/node_modules is missing (run scripts/install-deps): embedding the fixture web UI")
  set(QV_WEB_OUT ${_fixture})
  file(GLOB_RECURSE _web_deps CONFIGURE_DEPENDS ${QV_WEB_OUT}/*)
endif()

set(_icons ${CMAKE_CURRENT_SOURCE_DIR}/packaging/linux/icons)
set(QV_CONTEXT_CPP ${QV_GENERATED_DIR}/context_data.cpp)
add_custom_command(
  OUTPUT ${QV_CONTEXT_CPP} ${QV_GENERATED_DIR}/context_manifest.json
  COMMAND qv_embed --out-dir ${QV_WEB_OUT} --config ${QV_APP_CONTEXT_JSON}
          --tray-icon ${_icons}/tray.png --window-icon ${_icons}/icon-32.png
          --output ${QV_CONTEXT_CPP} --manifest ${QV_GENERATED_DIR}/context_manifest.json
  DEPENDS qv_embed ${_web_deps} ${QV_APP_CONTEXT_JSON} ${_icons}/tray.png ${_icons}/icon-32.png
  COMMENT "Embedding the web UI from ${QV_WEB_OUT}"
  VERBATIM)
list(APPEND QV_GENERATED_SOURCES ${QV_CONTEXT_CPP})

# The web UI's own checks, when its packages are installed: types, lint, unit
# tests (Vitest) and the built pages in Debian's chromium (node's test runner
# driving playwright-core; no browser download).
if(QV_BUILD_TESTS AND EXISTS ${_web}/node_modules/.bin/vitest)
  enable_testing()
  find_program(QV_NODE node REQUIRED)
  add_test(NAME web_typecheck COMMAND ${_web}/node_modules/.bin/tsc -p . --noEmit WORKING_DIRECTORY ${_web})
  add_test(NAME web_unit COMMAND ${_web}/node_modules/.bin/vitest run WORKING_DIRECTORY ${_web})
  set_tests_properties(web_typecheck web_unit PROPERTIES LABELS web TIMEOUT 300)
  # Packages older than the lock file lack the linter until install-deps runs again.
  if(EXISTS ${_web}/node_modules/.bin/eslint)
    add_test(NAME web_lint COMMAND ${_web}/node_modules/.bin/eslint --max-warnings 0 . WORKING_DIRECTORY ${_web})
    set_tests_properties(web_lint PROPERTIES LABELS web TIMEOUT 300)
  endif()
  find_program(QV_CHROMIUM chromium)
  if(QV_CHROMIUM AND EXISTS ${_web}/node_modules/playwright-core)
    add_test(NAME web_browser COMMAND ${QV_NODE} --test e2e/ WORKING_DIRECTORY ${_web})
    set_tests_properties(web_browser PROPERTIES LABELS web TIMEOUT 900
      ENVIRONMENT "QV_CHROMIUM=${QV_CHROMIUM};QV_E2E_SHOTS=${CMAKE_CURRENT_BINARY_DIR}/web-shots")
  endif()
endif()
