# Finds the libraries: SDL3, mGBA and nanosvg under KESTRIN_DEPS_PREFIX (scripts/deps.sh), the rest from the
# system. mGBA installs no package file, so it is found by name; see core/mgba_include.h for its flags.
if(KESTRIN_DEPS_PREFIX)
  list(PREPEND CMAKE_PREFIX_PATH ${KESTRIN_DEPS_PREFIX})
endif()

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)

find_package(SDL3 3.2 CONFIG REQUIRED COMPONENTS SDL3-shared)

find_library(KESTRIN_MGBA_LIBRARY NAMES libmgba.a mgba PATHS ${KESTRIN_DEPS_PREFIX}/lib NO_DEFAULT_PATH REQUIRED)
find_path(KESTRIN_MGBA_INCLUDE mgba/flags.h PATHS ${KESTRIN_DEPS_PREFIX}/include NO_DEFAULT_PATH REQUIRED)
add_library(kestrin::mgba INTERFACE IMPORTED)
target_link_libraries(kestrin::mgba INTERFACE ${KESTRIN_MGBA_LIBRARY} Threads::Threads m)
target_include_directories(kestrin::mgba SYSTEM INTERFACE ${KESTRIN_MGBA_INCLUDE})

find_path(KESTRIN_NANOSVG_INCLUDE nanosvg.h PATHS ${KESTRIN_DEPS_PREFIX}/include NO_DEFAULT_PATH REQUIRED)
add_library(kestrin::nanosvg INTERFACE IMPORTED)
target_include_directories(kestrin::nanosvg SYSTEM INTERFACE ${KESTRIN_NANOSVG_INCLUDE})

# Lua 5.4, the C library: the system's, except in the fuzz build when KESTRIN_LUA_FUZZ_ROOT holds Debian 12's Lua
# compiled with the fuzz build's sanitizers (scripts/deps.sh), so that the fuzz targets check Lua's code too.
set(KESTRIN_LUA_FUZZ_ROOT "" CACHE PATH "Debian 12's Lua built for the fuzz build (scripts/deps.sh), optional")
if(KESTRIN_FUZZ AND KESTRIN_LUA_FUZZ_ROOT AND EXISTS ${KESTRIN_LUA_FUZZ_ROOT}/lib/liblua5.4-fuzz.a)
  add_library(kestrin::lua INTERFACE IMPORTED)
  target_link_libraries(kestrin::lua INTERFACE ${KESTRIN_LUA_FUZZ_ROOT}/lib/liblua5.4-fuzz.a m dl)
  target_include_directories(kestrin::lua SYSTEM INTERFACE ${KESTRIN_LUA_FUZZ_ROOT}/include)
  message(STATUS "Lua: the fuzz build's own, from ${KESTRIN_LUA_FUZZ_ROOT}")
else()
  if(KESTRIN_FUZZ)
    message(STATUS "Lua: the system's (no KESTRIN_LUA_FUZZ_ROOT with the fuzz build's Lua)")
  endif()
  pkg_check_modules(KESTRIN_LUA REQUIRED IMPORTED_TARGET lua5.4)
  add_library(kestrin::lua ALIAS PkgConfig::KESTRIN_LUA)
endif()
pkg_check_modules(KESTRIN_INIH REQUIRED IMPORTED_TARGET inih)
add_library(kestrin::inih ALIAS PkgConfig::KESTRIN_INIH)
target_link_libraries(kestrin::mgba INTERFACE PkgConfig::KESTRIN_INIH)  # libmgba reads its config through inih
find_package(CURL REQUIRED)
add_library(kestrin::curl ALIAS CURL::libcurl)
find_path(KESTRIN_STB_INCLUDE stb_truetype.h PATHS /usr/include/stb REQUIRED)
add_library(kestrin::stb INTERFACE IMPORTED)
target_include_directories(kestrin::stb SYSTEM INTERFACE ${KESTRIN_STB_INCLUDE})

if(NOT KESTRIN_FUZZ)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# SameBoy is optional: its adapter builds only when a SameBoy 1.0.x core library is found under
# KESTRIN_SAMEBOY_ROOT (the folder scripts/deps.sh builds it into, or SameBoy's own source folder after its
# `make lib`). Sanitizer builds take the library built with the sanitizers when the folder has one.
set(KESTRIN_HAVE_SAMEBOY OFF)
unset(KESTRIN_SAMEBOY_LIBRARY CACHE)
unset(KESTRIN_SAMEBOY_INCLUDE CACHE)
if(KESTRIN_SAMEBOY_ROOT)
  set(sameboy_names libsameboy.a sameboy)
  if(KESTRIN_SANITIZE)
    list(PREPEND sameboy_names libsameboy-sanitize.a)
  endif()
  find_library(KESTRIN_SAMEBOY_LIBRARY NAMES ${sameboy_names} NAMES_PER_DIR
               PATHS ${KESTRIN_SAMEBOY_ROOT}/lib ${KESTRIN_SAMEBOY_ROOT}/build/lib ${KESTRIN_SAMEBOY_ROOT}
               NO_DEFAULT_PATH)
  find_path(KESTRIN_SAMEBOY_INCLUDE gb.h PATHS ${KESTRIN_SAMEBOY_ROOT}/include ${KESTRIN_SAMEBOY_ROOT}/Core
            NO_DEFAULT_PATH)
  if(KESTRIN_SAMEBOY_LIBRARY AND KESTRIN_SAMEBOY_INCLUDE)
    set(KESTRIN_HAVE_SAMEBOY ON)
  else()
    message(WARNING "KESTRIN_SAMEBOY_ROOT is set but no SameBoy core library was found there")
  endif()
endif()
add_library(kestrin::sameboy INTERFACE IMPORTED)
if(KESTRIN_HAVE_SAMEBOY)
  target_link_libraries(kestrin::sameboy INTERFACE ${KESTRIN_SAMEBOY_LIBRARY} m)
  target_include_directories(kestrin::sameboy SYSTEM INTERFACE ${KESTRIN_SAMEBOY_INCLUDE})
  target_compile_definitions(kestrin::sameboy INTERFACE KESTRIN_HAVE_SAMEBOY=1)
endif()
message(STATUS "SameBoy core: ${KESTRIN_HAVE_SAMEBOY} ${KESTRIN_SAMEBOY_LIBRARY}")

# The launcher's five faces and their licences, from the folder scripts/deps.sh fetched them into (it prints it
# after "fonts-root="); the faces are compiled into the program.
set(KESTRIN_FONTS_ROOT "" CACHE PATH "Folder that scripts/deps.sh fetched the launcher's fonts into")
set(KESTRIN_UI_FACES Marcellus-Regular.ttf AlegreyaSans-Regular.ttf AlegreyaSans-Medium.ttf
                     AlegreyaSans-Italic.ttf JetBrainsMono-Regular.ttf)
set(KESTRIN_UI_FONT_LICENCES Marcellus-OFL.txt AlegreyaSans-OFL.txt JetBrainsMono-OFL.txt
                             JetBrainsMono-Debian-copyright.txt)
foreach(file IN LISTS KESTRIN_UI_FACES KESTRIN_UI_FONT_LICENCES)
  if(NOT KESTRIN_FONTS_ROOT OR NOT EXISTS ${KESTRIN_FONTS_ROOT}/${file})
    message(FATAL_ERROR "The launcher's font file ${file} is not in KESTRIN_FONTS_ROOT (\"${KESTRIN_FONTS_ROOT}\"): "
                        "run scripts/deps.sh (make deps does) and pass the folder it prints after fonts-root=.")
  endif()
endforeach()
