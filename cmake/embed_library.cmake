# Writes the C++ source that holds the script library: the files of SOURCES in their
# order, the first one (the prelude) as it stands, each later one as a group whose
# failure leaves the other groups installed, all inside one function applied to the
# global object.
#
#   cmake -DOUTPUT=<file.cpp> -DSOURCES=<a.js|b.js|...> -P embed_library.cmake
set(delimiter "QBLIB")
set(body "(function (g) {\n\"use strict\";\n")
set(first TRUE)
string(REPLACE "|" ";" SOURCES "${SOURCES}")
foreach(source IN LISTS SOURCES)
  file(READ "${source}" text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${source} holds the raw string delimiter )${delimiter}\"")
  endif()
  get_filename_component(name "${source}" NAME_WE)
  if(first)
    string(APPEND body "${text}\n")
    set(first FALSE)
  else()
    string(APPEND body "group(\"${name}\", function () {\n${text}});\n")
  endif()
endforeach()
string(APPEND body "})(globalThis);\n")
set(code "// Generated from js/library by cmake/embed_library.cmake: edit the scripts there.
#include \"host/polyfills.h\"

namespace qb::js {

namespace {

constexpr char kLibrary[] = R\"${delimiter}(${body})${delimiter}\";

} // namespace

std::string_view polyfill_library()
{
  return {kLibrary, sizeof kLibrary - 1};
}

} // namespace qb::js
")
# Rewritten only when it changed, so that an unchanged library compiles nothing again.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
  if(old STREQUAL code)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${code}")
