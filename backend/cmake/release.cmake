# How the shipped programs are compiled and linked, so that a download can be checked and stays
# small:
# - reproducible: no build folder in the binaries (__FILE__, debug information), no link time in
#   the PE header; two builds of one commit from different folders give the same bytes;
# - small (the Windows build links its C and C++ runtime in, for a per-user install that needs no
#   redistributable): every function and datum in its own section, unused ones dropped at the
#   link, and the two shipped programs optimised across their objects at the link;
# - hardened as far as mingw-w64 goes: a stack protector on every function with an array or an
#   address taken (-fstack-protector-strong, with its libssp) and the checked forms of the C
#   library's copying functions (_FORTIFY_SOURCE=2); ASLR with high entropy and DEP are the
#   linker's defaults. Control Flow Guard is MSVC's alone: mingw-w64 cannot emit its tables;
# - accountable: each shipped program's link map (<program>.map beside it) names every archive
#   member that went into it, which the release's bill of materials is checked against.
include_guard(GLOBAL)

# The repository root and the build folder become relative. The build folder comes last: it lies
# inside the repository, and the later map wins. ccache (with base_dir) hands the compiler the
# sources' paths relative to the build folder instead ("../backend/..."): that form is mapped too,
# or a cached build would differ from an uncached one.
get_filename_component(_ambrel_repo "${CMAKE_SOURCE_DIR}/.." ABSOLUTE)
file(RELATIVE_PATH _ambrel_repo_from_build "${CMAKE_BINARY_DIR}" "${_ambrel_repo}")
string(REGEX REPLACE "/$" "" _ambrel_repo_from_build "${_ambrel_repo_from_build}")
add_compile_options("-ffile-prefix-map=${_ambrel_repo}/=" "-ffile-prefix-map=${CMAKE_BINARY_DIR}/=")
if(_ambrel_repo_from_build MATCHES "^\\.\\.(/\\.\\.)*$")
  add_compile_options("-ffile-prefix-map=${_ambrel_repo_from_build}/=")
endif()

# Called once every area is added: the shipped Windows programs' own link options. The native
# programs ship in no release of ours; they keep their ordinary link.
function(ambrel_release_link_options)
  if(NOT WIN32)
    return()
  endif()
  foreach(_exe IN ITEMS ambrel ambrelctl)
    if(TARGET ${_exe})
      target_link_options(${_exe} PRIVATE ${AMBREL_SHIPPED_LINK_OPTIONS}
                          "-Wl,-Map=$<TARGET_FILE:${_exe}>.map")
    endif()
  endforeach()
endfunction()

if(NOT WIN32)
  return()
endif()

# -O2 rather than CMake's -O3: the programs wait on the registry and the user, never on a loop
# that unrolling would speed up, and -O3 makes them larger.
string(REPLACE "-O3" "-O2" CMAKE_C_FLAGS_RELEASE "${CMAKE_C_FLAGS_RELEASE}")
string(REPLACE "-O3" "-O2" CMAKE_CXX_FLAGS_RELEASE "${CMAKE_CXX_FLAGS_RELEASE}")
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections -Wl,--no-insert-timestamp)

# The stack protector and the checked copies cost each program about 8 KB (1.5 to 1.8 %,
# stripped), and some start-up: libssp draws its guard value from the system's random source
# (CryptAcquireContextA and CryptGenRandom, which load the RSA provider) before main, which makes
# a bare `ambrelctl --version` under Wine about 1.4 times as long; the window's start does not
# change measurably. scripts/measure-hardening.sh measures both against a build with
# -DAMBREL_HARDENING=OFF. _FORTIFY_SOURCE needs the optimiser, so a Debug build leaves it out;
# the protector's link option brings in libssp (linked statically, like the rest of the
# runtime), which the bill of materials names.
option(AMBREL_HARDENING "Stack protector and _FORTIFY_SOURCE in the Windows programs" ON)
set(AMBREL_HARDENING_COMPILE_OPTIONS -fstack-protector-strong
    "$<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>")
if(AMBREL_HARDENING)
  add_compile_options(${AMBREL_HARDENING_COMPILE_OPTIONS})
  add_link_options(-fstack-protector-strong)
endif()

# A test module that stands in for a system one and must start as lightly as it: without the
# protector and the checked copies, and so without libssp, whose guard is drawn through the RSA
# provider (advapi32, rsaenh, crypt32, bcrypt) when the module is loaded.
function(ambrel_without_hardening target)
  get_target_property(_options ${target} COMPILE_OPTIONS)
  get_target_property(_link ${target} LINK_OPTIONS)
  if(_options)
    list(REMOVE_ITEM _options ${AMBREL_HARDENING_COMPILE_OPTIONS})
    set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${_options}")
  endif()
  if(_link)
    list(REMOVE_ITEM _link -fstack-protector-strong)
    set_target_properties(${target} PROPERTIES LINK_OPTIONS "${_link}")
  endif()
endfunction()

# Link-time optimisation for the shipped programs only. Every object also keeps its ordinary code
# (fat objects), so the many test programs link as quickly as before.
option(AMBREL_LTO "Optimise the shipped Windows programs across objects at the link" ON)
if(AMBREL_LTO AND CMAKE_BUILD_TYPE MATCHES "^(Release|MinSizeRel)$")
  add_compile_options(-flto=auto -ffat-lto-objects)
  set(AMBREL_SHIPPED_LINK_OPTIONS -flto=auto)
endif()
