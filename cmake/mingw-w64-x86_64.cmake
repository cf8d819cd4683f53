# Cross build for Windows x64 with Debian's mingw-w64 (the posix thread model,
# which std::thread and std::mutex need). Used by scripts/construire-windows.sh.
# DRUVINA_MINGW_PREFIX: where the cross-built libjpeg-turbo and libpng live.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_AR ${triplet}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triplet}-gcc-ranlib-posix CACHE FILEPATH "")

# try_compile projects read this file again: hand them the prefix too.
if(NOT DRUVINA_MINGW_PREFIX AND DEFINED ENV{DRUVINA_MINGW_PREFIX})
    set(DRUVINA_MINGW_PREFIX "$ENV{DRUVINA_MINGW_PREFIX}")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES DRUVINA_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${triplet} ${DRUVINA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows programs of the tree under Wine, in a prefix of our own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/lancer-wine.sh)
