# Run before a shared library is linked (cmake -P): writes a version script
# that keeps the library's own copies of type information and virtual tables
# that every user emits for itself (templates, classes without an out-of-line
# virtual function) out of its dynamic symbol table.
#
#   -DNM=<nm> -DOUTPUT=<script> -DOBJECTS=<object;object;...>
#
# Exported, the dynamic loader looks each one up by its long mangled name as
# the process starts and pages in the string table it compares against; with
# shared pointers and the reactive library's sinks that is most of our string
# tables. A type compared across libraries still matches: the C++ runtime
# compares type names as strings when their addresses differ.
#
# Only the weak copies of class template instances and of classes local to a
# function are kept local: every object file that needs one emits it. g++
# also marks the one copy of some plain classes weak (final classes whose
# virtual functions are defined out of line), which other libraries expect
# to find here; plain class names therefore stay exported.
cmake_minimum_required(VERSION 3.25)

set(names "")
# Appends the defined global symbols of `objects` to `names`.
macro(list_symbols objects)
    execute_process(COMMAND "${NM}" -g --defined-only -P ${objects}
        OUTPUT_VARIABLE listing RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${NM} could not list the symbols of the objects")
    endif()
    string(APPEND names "${listing}")
endmacro()

set(chunk "")
set(count 0)
# In slices, so that a library of many objects stays below the command
# line's limit.
foreach(object IN LISTS OBJECTS)
    list(APPEND chunk "${object}")
    math(EXPR count "${count} + 1")
    if(count EQUAL 200)
        list_symbols("${chunk}")
        set(chunk "")
        set(count 0)
    endif()
endforeach()
if(chunk)
    list_symbols("${chunk}")
endif()

# "name type value size" per line; V and W are weak objects and functions.
string(REGEX MATCHALL "(^|\n)_ZT[ISV][A-Za-z0-9_]* [VW]" weak "${names}")
set(local "")
foreach(entry IN LISTS weak)
    string(REGEX REPLACE "^\n?([A-Za-z0-9_]+) [VW]$" "\\1" name "${entry}")
    # A plain class: [N] [St] (<length><identifier>)+ [E], nothing else.
    string(SUBSTRING "${name}" 4 -1 rest)
    set(nested OFF)
    if(rest MATCHES "^N")
        set(nested ON)
        string(SUBSTRING "${rest}" 1 -1 rest)
    endif()
    if(rest MATCHES "^St")
        string(SUBSTRING "${rest}" 2 -1 rest)
    endif()
    set(parts 0)
    while(rest MATCHES "^([0-9]+)")
        set(digits "${CMAKE_MATCH_1}")
        string(LENGTH "${digits}" skip)
        math(EXPR skip "${skip} + ${digits}")
        string(LENGTH "${rest}" length)
        if(skip GREATER length)
            break()
        endif()
        string(SUBSTRING "${rest}" ${skip} -1 rest)
        math(EXPR parts "${parts} + 1")
    endwhile()
    if(parts GREATER 0 AND ((nested AND rest STREQUAL "E") OR (NOT nested AND rest STREQUAL "")))
        continue()
    endif()
    list(APPEND local "${name}")
endforeach()
# A name weak in one object and strong in another is the strong one's.
string(REGEX MATCHALL "(^|\n)_ZT[ISV][A-Za-z0-9_]* [BDRT]" strong "${names}")
foreach(entry IN LISTS strong)
    string(REGEX REPLACE "^\n?([A-Za-z0-9_]+) [BDRT]$" "\\1" name "${entry}")
    list(REMOVE_ITEM local "${name}")
endforeach()
list(REMOVE_DUPLICATES local)
list(SORT local)

# Linkers refuse an empty list of names: a library with none exports all.
if(local)
    set(script "{\n  local:\n")
    foreach(name IN LISTS local)
        string(APPEND script "    ${name};\n")
    endforeach()
    string(APPEND script "};\n")
else()
    set(script "{\n  global: *;\n};\n")
endif()
# Unchanged contents keep the file's time, and so the link's inputs, as they were.
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${script}" @ONLY)
