# The WebView2 SDK (NuGet package Microsoft.Web.WebView2), restored by scripts/install-deps.sh
# into the NuGet package cache at the version its project pins. It is found here, never copied:
#   ambrel::webview2_sdk        the SDK's header folder (and the shims below), as an INTERFACE
#                               target for the window backend and the loader test double
#   AMBREL_WEBVIEW2_LOADER_DLL  the package's x64 WebView2Loader.dll, shipped beside ambrel.exe
#   AMBREL_WEBVIEW2_SDK_FOUND   whether both were found
include_guard(GLOBAL)

set(_pin_project "${CMAKE_SOURCE_DIR}/../scripts/webview2-sdk/webview2-sdk.csproj")
file(STRINGS "${_pin_project}" _pin REGEX "<WebView2SdkVersion>")
string(REGEX REPLACE ".*<WebView2SdkVersion>([^<]+)</WebView2SdkVersion>.*" "\\1"
       AMBREL_WEBVIEW2_VERSION "${_pin}")

if(DEFINED ENV{NUGET_PACKAGES})
  set(_nuget_cache "$ENV{NUGET_PACKAGES}")
else()
  set(_nuget_cache "$ENV{HOME}/.nuget/packages")
endif()
set(AMBREL_WEBVIEW2_SDK "${_nuget_cache}/microsoft.web.webview2/${AMBREL_WEBVIEW2_VERSION}"
    CACHE PATH "The restored Microsoft.Web.WebView2 package")

set(_native "${AMBREL_WEBVIEW2_SDK}/build/native")
set(AMBREL_WEBVIEW2_LOADER_DLL "${_native}/x64/WebView2Loader.dll")
if(EXISTS "${_native}/include/WebView2.h" AND EXISTS "${AMBREL_WEBVIEW2_LOADER_DLL}")
  set(AMBREL_WEBVIEW2_SDK_FOUND TRUE)
else()
  set(AMBREL_WEBVIEW2_SDK_FOUND FALSE)
endif()

if(AMBREL_WEBVIEW2_SDK_FOUND AND NOT TARGET ambrel::webview2_sdk)
  add_library(ambrel_webview2_sdk INTERFACE)
  add_library(ambrel::webview2_sdk ALIAS ambrel_webview2_sdk)
  # SYSTEM: the SDK's generated header is not held to our warnings. The shims come first.
  target_include_directories(ambrel_webview2_sdk SYSTEM INTERFACE
                             "${CMAKE_CURRENT_LIST_DIR}/webview2-shims" "${_native}/include")
endif()

# ambrel_late_bound_imports(<target> <set> "<dll>|<function> ..." ...): an interface library
# <target> whose import libraries bind the functions named at their first call (mingw-w64's
# delayimp) rather than when the module that calls them is loaded. Each set's definitions and
# libraries are made in a folder of their own under late-bound/.
function(ambrel_late_bound_imports target set)
  find_program(AMBREL_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool REQUIRED)
  set(folder "${CMAKE_BINARY_DIR}/late-bound/${set}")
  file(MAKE_DIRECTORY "${folder}")
  set(libs)
  foreach(entry IN LISTS ARGN)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 dll)
    list(GET entry 1 functions)
    string(REPLACE " " "\n  " functions "${functions}")
    get_filename_component(name "${dll}" NAME_WE)
    set(def "${folder}/${name}.def")
    set(lib "${folder}/lib${name}_late.a")
    file(WRITE "${def}.new" "LIBRARY ${dll}\nEXPORTS\n  ${functions}\n")
    file(COPY_FILE "${def}.new" "${def}" ONLY_IF_DIFFERENT)
    file(REMOVE "${def}.new")
    if(NOT EXISTS "${lib}" OR "${def}" IS_NEWER_THAN "${lib}")
      # Named from their own folder: dlltool names the library's symbols after the path it is
      # given, which would put the build folder into the program (two builds in two folders
      # must give the same bytes).
      execute_process(COMMAND "${AMBREL_DLLTOOL}" --input-def "${name}.def"
                              --output-delaylib "lib${name}_late.a"
                      WORKING_DIRECTORY "${folder}" RESULT_VARIABLE made)
      if(NOT made EQUAL 0)
        message(FATAL_ERROR "dlltool could not make the late-bound import library of ${dll}")
      endif()
    endif()
    list(APPEND libs "${lib}")
  endforeach()
  add_library(${target} INTERFACE)
  # delayimp: mingw-w64's helper that binds each function at its first call.
  target_link_libraries(${target} INTERFACE ${libs} delayimp)
endfunction()

# ambrel::late_bound_system_libs: the system libraries that the window needs only once it is on
# the screen (COM, the shell's known folders and its launcher, memory streams), bound at their
# first call rather than at the program's start. Loading and starting them at start-up
# (ole32 with combase and rpcrt4, shell32 with shcore and shlwapi) came before the window and
# made it late; now their cost falls after it is shown. Linked before the libraries themselves,
# so that these functions come from here; any other function of theirs is bound as usual.
if(WIN32 AND NOT TARGET ambrel::late_bound_system_libs)
  ambrel_late_bound_imports(ambrel_late_bound_system_libs program
    "ole32.dll|CoInitializeEx CoTaskMemFree CoUninitialize"
    "shell32.dll|SHGetKnownFolderPath ShellExecuteExW"
    "shlwapi.dll|SHCreateMemStream")
  add_library(ambrel::late_bound_system_libs ALIAS ambrel_late_bound_system_libs)
endif()
