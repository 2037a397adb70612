# Linker: every test program links the whole core with its debug information,
# which GNU ld does slowly. lld (scripts/install-deps) links the same programs
# in about a third of the time; gold is the fallback. -DQV_LINKER=default
# keeps the compiler's default linker.
include(CheckLinkerFlag)
set(QV_LINKER "auto" CACHE STRING "Linker: auto (lld, else gold, else default), lld, gold or default")
set(_qv_linkers)
if(QV_LINKER STREQUAL "auto")
  set(_qv_linkers lld gold)
elseif(NOT QV_LINKER STREQUAL "default")
  set(_qv_linkers ${QV_LINKER})
endif()
foreach(_l IN LISTS _qv_linkers)
  check_linker_flag(CXX "-fuse-ld=${_l}" QV_HAVE_LD_${_l})
  if(QV_HAVE_LD_${_l})
    add_link_options(-fuse-ld=${_l})
    message(STATUS "Linker: ${_l}")
    break()
  endif()
endforeach()
