# Batched compilation: a target's C++ files are compiled a few at a time through generated files
# that include them, so the headers they share (the standard library, nlohmann_json, GoogleTest)
# are parsed and their inline code generated once a batch rather than once a file.

# Files that compile on their own even when their target is batched: a file whose nested types
# of its header's classes hold types of its anonymous namespace, which GCC takes for a header
# once it is included into a batch (-Wsubobject-linkage).
function(xpromo_compile_alone)
  set_source_files_properties(${ARGN} PROPERTIES XPROMO_COMPILE_ALONE ON)
endfunction()

# xpromo_batch(TARGET [SIZE N] [OWN_BATCH REGEX]): compiles TARGET's .cpp files in batches of N
# in path order (0, the default: one batch), those whose path below the target's folder matches
# REGEX in one batch of their own. Done at the end of the calling folder, so that sources added
# and files marked to compile alone after this call count. Nothing when XPROMO_BATCH_BUILD is off.
function(xpromo_batch target)
  if(NOT XPROMO_BATCH_BUILD)
    return()
  endif()
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SIZE;OWN_BATCH" "")
  if(NOT DEFINED arg_SIZE)
    set(arg_SIZE 0)
  endif()
  # Kept on the target, and the call written out with the target's name in it: a deferred call
  # reads its arguments when it runs, in the folder's scope, not this function's.
  set_target_properties(${target} PROPERTIES XPROMO_BATCH_SIZE ${arg_SIZE}
    XPROMO_OWN_BATCH "${arg_OWN_BATCH}")
  cmake_language(EVAL CODE "cmake_language(DEFER CALL xpromo_make_batches [[${target}]])")
endfunction()

function(xpromo_make_batches target)
  get_target_property(size ${target} XPROMO_BATCH_SIZE)
  get_target_property(own_batch ${target} XPROMO_OWN_BATCH)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/batches/${target})
  set(kept "")
  set(names "")
  set(count 0)
  foreach(src ${sources})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${dir})
    get_source_file_property(alone ${abs} XPROMO_COMPILE_ALONE)
    if(NOT abs MATCHES "\\.cpp$" OR alone)
      list(APPEND kept ${src})
      continue()
    endif()
    file(RELATIVE_PATH rel ${dir} ${abs})
    if(own_batch AND rel MATCHES "${own_batch}")
      set(name own)
    elseif(size GREATER 0)
      math(EXPR name "${count} / ${size}")
      math(EXPR count "${count} + 1")
    else()
      set(name 0)
    endif()
    list(APPEND names ${name})
    string(APPEND batch_${name} "#include \"${abs}\"\n")
  endforeach()
  list(REMOVE_DUPLICATES names)
  foreach(name ${names})
    # Rewritten only when its list changes, so a new configure rebuilds nothing.
    file(CONFIGURE OUTPUT ${out}/batch_${name}.cpp CONTENT "${batch_${name}}" @ONLY)
    list(APPEND kept ${out}/batch_${name}.cpp)
  endforeach()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
endfunction()
