# Syntax colouring: the tree-sitter runtime from the system, and the grammars named in
# grammars/package.json, fetched with `npm ci --ignore-scripts` into the build directory (nothing
# lands in the source tree), each compiled into a static library with its highlight queries
# embedded in a generated source of velto_core. Whatever is missing (the runtime, a C compiler,
# npm, the network) leaves the feature out: the editor builds and works without colour, and
# --version says so. Included from the top CMakeLists.txt once velto_core exists.
option(VELTO_SYNTAX "Colour source text with the tree-sitter grammars fetched from npm" ON)
set(VELTO_SYNTAX_GRAMMARS "" CACHE INTERNAL "the grammars compiled in")

if(NOT VELTO_SYNTAX)
  message(STATUS "Syntax colouring: left out (VELTO_SYNTAX is OFF)")
  return()
endif()

# ---------------------------------------------------------------------------------------------
# The runtime: its header, its library (the static archive first, so that the editor needs no
# shared library of it at run time) and the range of grammar ABI versions it loads.

pkg_check_modules(TREE_SITTER QUIET tree-sitter)
find_path(VELTO_TREE_SITTER_INCLUDE tree_sitter/api.h HINTS ${TREE_SITTER_INCLUDE_DIRS})
find_library(VELTO_TREE_SITTER_LIBRARY NAMES libtree-sitter.a tree-sitter
             HINTS ${TREE_SITTER_LIBRARY_DIRS})
if(NOT VELTO_TREE_SITTER_INCLUDE OR NOT VELTO_TREE_SITTER_LIBRARY)
  message(STATUS "Syntax colouring: left out (no tree-sitter runtime; Debian: libtree-sitter-dev)")
  return()
endif()
file(STRINGS ${VELTO_TREE_SITTER_INCLUDE}/tree_sitter/api.h abi_lines
     REGEX "^#define TREE_SITTER_(MIN_COMPATIBLE_)?LANGUAGE_VERSION [0-9]+")
set(abi_max 0)
set(abi_min 0)
foreach(line IN LISTS abi_lines)
  string(REGEX MATCH "[0-9]+$" number "${line}")
  if(line MATCHES "MIN_COMPATIBLE")
    set(abi_min ${number})
  else()
    set(abi_max ${number})
  endif()
endforeach()
if(abi_min EQUAL 0)
  set(abi_min ${abi_max})
endif()

include(CheckLanguage)
check_language(C)
if(NOT CMAKE_C_COMPILER)
  message(STATUS "Syntax colouring: left out (no C compiler for the grammars' parsers)")
  return()
endif()
enable_language(C)

# ---------------------------------------------------------------------------------------------
# The fetch: npm ci into the build directory, only when the lock file differs from the one the
# installed packages came from, so that a reconfigure or a rebuild does not reach the network.

find_program(VELTO_NPM npm)
set(grammar_dir ${CMAKE_BINARY_DIR}/grammars)
set(grammar_modules ${grammar_dir}/node_modules)
set(fetched_stamp ${grammar_modules}/.velto-fetched)
configure_file(${CMAKE_SOURCE_DIR}/grammars/package.json ${grammar_dir}/package.json COPYONLY)
configure_file(${CMAKE_SOURCE_DIR}/grammars/package-lock.json ${grammar_dir}/package-lock.json
               COPYONLY)
file(SHA256 ${grammar_dir}/package-lock.json lock_hash)
set(fetched_hash "")
if(EXISTS ${fetched_stamp})
  file(READ ${fetched_stamp} fetched_hash)
endif()
if(NOT fetched_hash STREQUAL lock_hash)
  if(NOT VELTO_NPM)
    message(STATUS "Syntax colouring: left out (no npm to fetch the grammars with)")
    return()
  endif()
  message(STATUS "Fetching the grammars with npm ci")
  # Their install scripts would build node bindings the editor does not use: never run them.
  execute_process(
    COMMAND ${VELTO_NPM} ci --ignore-scripts --no-audit --no-fund --prefer-offline
            --loglevel=error --fetch-retries=1 --fetch-timeout=60000
    WORKING_DIRECTORY ${grammar_dir}
    RESULT_VARIABLE npm_status
    OUTPUT_VARIABLE npm_output
    ERROR_VARIABLE npm_output
    TIMEOUT 600)
  if(NOT npm_status EQUAL 0)
    string(REGEX MATCH "[^\n]+" npm_first "${npm_output}")
    message(STATUS "Syntax colouring: left out (npm ci failed: ${npm_first})")
    file(REMOVE_RECURSE ${grammar_modules})
    return()
  endif()
  file(WRITE ${fetched_stamp} "${lock_hash}")
endif()

# ---------------------------------------------------------------------------------------------
# One static library per grammar, compiled with its own warnings off (the code is not ours), and
# the highlight queries as the package lists them in tree-sitter.json (a list may name another
# package's queries first, as C++ builds on C's), concatenated in that order.

# A path a package's tree-sitter.json gives: its own file, or one under node_modules/ that npm
# may have put in the top directory instead of under the package.
function(velto_query_path package_dir relative out)
  set(path ${package_dir}/${relative})
  if(NOT EXISTS ${path} AND relative MATCHES "^node_modules/")
    set(path ${grammar_dir}/${relative})
  endif()
  set(${out} ${path} PARENT_SCOPE)
endfunction()

# The grammar's C name and its highlight query files.
function(velto_grammar_meta package_dir package out_name out_queries)
  string(REGEX REPLACE "^tree-sitter-" "" name ${package})
  string(REPLACE "-" "_" name ${name})
  set(queries "")
  if(EXISTS ${package_dir}/tree-sitter.json)
    file(READ ${package_dir}/tree-sitter.json meta)
    string(JSON given ERROR_VARIABLE error GET "${meta}" grammars 0 name)
    if(NOT error)
      string(REPLACE "-" "_" name ${given})
    endif()
    string(JSON kind ERROR_VARIABLE error TYPE "${meta}" grammars 0 highlights)
    if(kind STREQUAL "STRING")
      string(JSON relative GET "${meta}" grammars 0 highlights)
      velto_query_path(${package_dir} ${relative} path)
      list(APPEND queries ${path})
    elseif(kind STREQUAL "ARRAY")
      string(JSON count LENGTH "${meta}" grammars 0 highlights)
      math(EXPR last "${count} - 1")
      foreach(i RANGE ${last})
        string(JSON relative GET "${meta}" grammars 0 highlights ${i})
        velto_query_path(${package_dir} ${relative} path)
        list(APPEND queries ${path})
      endforeach()
    endif()
  endif()
  if(NOT queries)
    list(APPEND queries ${package_dir}/queries/highlights.scm)
  endif()
  set(${out_name} ${name} PARENT_SCOPE)
  set(${out_queries} ${queries} PARENT_SCOPE)
endfunction()

# The ABI version a generated parser declares.
function(velto_parser_abi parser out)
  file(STRINGS ${parser} lines LIMIT_COUNT 1 REGEX "^#define LANGUAGE_VERSION [0-9]+")
  string(REGEX MATCH "[0-9]+$" number "${lines}")
  set(${out} "${number}" PARENT_SCOPE)
endfunction()

function(velto_grammar_library target package_dir)
  set(sources ${package_dir}/src/parser.c)
  foreach(scanner scanner.c scanner.cc)
    if(EXISTS ${package_dir}/src/${scanner})
      list(APPEND sources ${package_dir}/src/${scanner})
    endif()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PRIVATE ${package_dir}/src)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(options)
    list(FILTER options EXCLUDE REGEX "-W")
    set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
  endif()
  target_compile_options(${target} PRIVATE -w -g0)
  set_target_properties(${target} PROPERTIES C_STANDARD 11 C_EXTENSIONS ON
                                             COMPILE_WARNING_AS_ERROR OFF)
endfunction()

# The bytes of a file as a C++ initialiser list.
function(velto_bytes_of file out)
  file(READ ${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()

file(READ ${grammar_dir}/package.json manifest)
string(JSON package_count LENGTH "${manifest}" dependencies)
math(EXPR last_package "${package_count} - 1")
set(grammar_targets "")
set(declarations "")
set(tables "")
set(entries "")
set(built "")
foreach(i RANGE ${last_package})
  string(JSON package MEMBER "${manifest}" dependencies ${i})
  set(package_dir ${grammar_modules}/${package})
  if(NOT EXISTS ${package_dir}/src/parser.c)
    message(STATUS "Syntax colouring: ${package} has no src/parser.c; left out")
    continue()
  endif()
  velto_parser_abi(${package_dir}/src/parser.c abi)
  if(abi LESS abi_min OR abi GREATER abi_max)
    message(STATUS "Syntax colouring: ${package} has ABI ${abi}, the runtime loads "
                   "${abi_min} to ${abi_max}; left out")
    continue()
  endif()
  file(READ ${package_dir}/package.json package_manifest)
  string(JSON version GET "${package_manifest}" version)
  velto_grammar_meta(${package_dir} ${package} name queries)
  set(query_bytes "")
  foreach(query IN LISTS queries)
    if(NOT EXISTS ${query})
      message(STATUS "Syntax colouring: ${package} lists ${query}, which is not there")
      continue()
    endif()
    velto_bytes_of(${query} bytes)
    string(APPEND query_bytes "${bytes}0x0a,")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${query})
  endforeach()
  velto_grammar_library(velto_grammar_${name} ${package_dir})
  list(APPEND grammar_targets velto_grammar_${name})
  list(APPEND built "${name} ${version}")
  string(APPEND declarations "const TSLanguage *tree_sitter_${name}(void);\n")
  string(APPEND tables "constexpr unsigned char highlights_${name}[] = {${query_bytes}};\n")
  string(APPEND entries "    CompiledGrammar{\"${name}\", \"${version}\", ${abi}, tree_sitter_${name},\n"
                        "                    highlights_${name}, sizeof highlights_${name}},\n")
endforeach()

if(NOT grammar_targets)
  message(STATUS "Syntax colouring: left out (no grammar could be used)")
  return()
endif()

set(generated ${CMAKE_BINARY_DIR}/generated/compiled_grammars.cpp)
file(WRITE ${generated}.new
     "// Generated by cmake/syntax.cmake from the grammar packages: the parsers compiled in and\n"
     "// their highlight queries. Do not edit.\n"
     "#include \"grammars.h\"\n\n"
     "#include <iterator>\n\n"
     "extern \"C\" {\n${declarations}}\n\n"
     "namespace velto {\n\nnamespace {\n${tables}} // namespace\n\n"
     "const CompiledGrammar compiled_grammars[] = {\n${entries}};\n"
     "const std::size_t compiled_grammar_count = std::size(compiled_grammars);\n"
     "const int runtime_abi_min = ${abi_min};\n"
     "const int runtime_abi_max = ${abi_max};\n\n"
     "} // namespace velto\n")
configure_file(${generated}.new ${generated} COPYONLY)

target_sources(velto_core PRIVATE ${generated})
target_include_directories(velto_core PRIVATE ${VELTO_TREE_SITTER_INCLUDE})
target_compile_definitions(velto_core PUBLIC VELTO_SYNTAX_BUILT=1)
target_link_libraries(velto_core PUBLIC ${grammar_targets} ${VELTO_TREE_SITTER_LIBRARY})
set(VELTO_SYNTAX_GRAMMARS "${built}" CACHE INTERNAL "the grammars compiled in")
list(JOIN built ", " built_text)
message(STATUS "Syntax colouring: ${built_text} (runtime ABI ${abi_min} to ${abi_max})")
