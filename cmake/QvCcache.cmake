# Compiler cache: when ccache is installed (scripts/install-deps), every
# compile goes through it, with ccache's own cache folder (~/.cache/ccache by
# default, outside the tree) so that a fresh clone on the same machine reuses
# what an earlier build compiled. Paths below the source folder are hashed
# relative to it and the working folder is left out of the hash, so a clone at
# another path hits too. A launcher given on the command line wins;
# -DQV_CCACHE=OFF turns the cache off.
option(QV_CCACHE "Compile through ccache when it is installed" ON)
if(QV_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER AND NOT CMAKE_C_COMPILER_LAUNCHER)
  find_program(QV_CCACHE_PROGRAM ccache)
  find_program(QV_ENV_PROGRAM env)
  if(QV_CCACHE_PROGRAM AND QV_ENV_PROGRAM)
    set(_qv_launcher ${QV_ENV_PROGRAM} CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1
        ${QV_CCACHE_PROGRAM})
    set(CMAKE_C_COMPILER_LAUNCHER ${_qv_launcher})
    set(CMAKE_CXX_COMPILER_LAUNCHER ${_qv_launcher})
    message(STATUS "Compiler cache: ${QV_CCACHE_PROGRAM}")
  endif()
endif()
