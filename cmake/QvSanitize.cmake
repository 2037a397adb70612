# Sanitizer builds (presets `asan` and `tsan`): QV_SANITIZE is what
# -fsanitize= takes, e.g. "address,undefined" or "thread". Everything this
# tree compiles gets it, code under test and test code alike; the system's and
# the npm-carried libraries stay uninstrumented, which is what
# tests/sanitizers/*.supp answers for. The flags name no path, so a clone
# elsewhere hits the compiler cache as the default build does.
set(QV_SANITIZE "" CACHE STRING "Sanitizers for -fsanitize= (e.g. address,undefined or thread); empty: none")
if(QV_SANITIZE)
  # Frame pointers: the reports' stacks (and ThreadSanitizer's second stack of
  # a race) come from the fast unwinder.
  add_compile_options(-fsanitize=${QV_SANITIZE} -fno-omit-frame-pointer)
  # The instrumentation misleads GCC's flow analysis: std::regex's states come
  # out "maybe uninitialized" and Asio's coroutine frames "deleted by a
  # mismatched operator delete". The default build keeps both warnings.
  add_compile_options(-Wno-maybe-uninitialized)
  if(QV_SANITIZE MATCHES "address")
    add_compile_options(-Wno-mismatched-new-delete)
  endif()
  # ThreadSanitizer does not model fences: Asio's fenced blocks and the crash
  # breadcrumbs' sequence lock use them. A race that this hides shows as a
  # report, not as a warning.
  if(QV_SANITIZE MATCHES "thread")
    add_compile_options(-Wno-tsan)
  endif()
  add_link_options(-fsanitize=${QV_SANITIZE})
  message(STATUS "Sanitizers: ${QV_SANITIZE}")
endif()

# Marks a target whose code must know the sanitizers it runs under: it gets
# QV_SANITIZERS, the -fsanitize= list as a string (nothing without sanitizers).
# Only the programs that ask, so that the other units keep their cache entries.
function(qv_sanitizer_aware target)
  if(QV_SANITIZE)
    target_compile_definitions(${target} PRIVATE QV_SANITIZERS="${QV_SANITIZE}")
  endif()
endfunction()
