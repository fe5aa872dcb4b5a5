# The house rules the build enforces: the model side (the audio layer, the model and
# the library) never reaches Qt Widgets, and includes point one way,
# views -> model -> library -> audio.

# Fails the configuration when `target` links one of the `FORBIDDEN` targets, directly
# or through any library it links. Runs once every target of the tree is defined.
function(vorlix_forbid_links target)
  cmake_parse_arguments(ARG "" "" "FORBIDDEN" ${ARGN})
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY \"${CMAKE_SOURCE_DIR}\"
      CALL _vorlix_check_links \"${target}\" \"${ARG_FORBIDDEN}\")")
endfunction()

function(_vorlix_link_closure target out)
  set(seen "")
  set(pending "${target}")
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen OR NOT TARGET "${current}")
      continue()
    endif()
    list(APPEND seen "${current}")
    get_target_property(aliased "${current}" ALIASED_TARGET)
    if(aliased)
      list(APPEND pending "${aliased}")
    endif()
    set(links "")
    get_target_property(imported "${current}" IMPORTED)
    if(NOT imported)
      get_target_property(direct "${current}" LINK_LIBRARIES)
      if(direct)
        list(APPEND links ${direct})
      endif()
    endif()
    get_target_property(interface "${current}" INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND links ${interface})
    endif()
    foreach(link ${links})
      # $<LINK_ONLY:X> and similar wrappers still link X.
      string(REGEX REPLACE "^\\$<[A-Z_]+:(.*)>$" "\\1" link "${link}")
      list(APPEND pending "${link}")
    endforeach()
  endwhile()
  set(${out} "${seen}" PARENT_SCOPE)
endfunction()

function(_vorlix_check_links target forbidden)
  _vorlix_link_closure("${target}" closure)
  foreach(name ${forbidden})
    if(name IN_LIST closure)
      message(FATAL_ERROR "${target} must not link ${name} (linked through: ${closure}). "
        "The model side builds without widgets; what it shows goes through interfaces the app fills.")
    endif()
  endforeach()
endfunction()

# Adds a build step to `target` that fails when one of its sources includes a Qt Widgets
# header or a header of a higher floor. RULES are pairs "folder:regex": a source under
# src/<folder>/ must not include a path matching regex.
function(vorlix_check_includes target)
  cmake_parse_arguments(ARG "" "" "RULES" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(files "")
  foreach(source ${sources})
    if(NOT IS_ABSOLUTE "${source}")
      set(source "${source_dir}/${source}")
    endif()
    if(source MATCHES "\\.(h|cpp)$")
      list(APPEND files "${source}")
    endif()
  endforeach()
  get_target_property(widget_include_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
  set(widget_dir "")
  foreach(dir ${widget_include_dirs})
    if(dir MATCHES "/QtWidgets$")
      set(widget_dir "${dir}")
    endif()
  endforeach()
  set(settings "${CMAKE_CURRENT_BINARY_DIR}/${target}_include_check.cmake")
  set(text "")
  foreach(name FILES RULES)
    string(APPEND text "set(${name}\n")
    if(name STREQUAL "FILES")
      set(values ${files})
    else()
      set(values ${ARG_RULES})
    endif()
    foreach(value ${values})
      string(APPEND text "  [==[${value}]==]\n")
    endforeach()
    string(APPEND text ")\n")
  endforeach()
  string(APPEND text "set(SOURCE_ROOT [==[${CMAKE_SOURCE_DIR}/src]==])\n")
  string(APPEND text "set(WIDGET_DIR [==[${widget_dir}]==])\n")
  file(CONFIGURE OUTPUT "${settings}" CONTENT "${text}" @ONLY)
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/${target}_include_check.stamp")
  add_custom_command(OUTPUT "${stamp}"
    COMMAND ${CMAKE_COMMAND} "-DSETTINGS=${settings}" "-DSTAMP=${stamp}"
            -P "${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake"
    DEPENDS ${files} "${settings}" "${CMAKE_SOURCE_DIR}/cmake/CheckIncludes.cmake"
    COMMENT "Checking that ${target} includes no widget and nothing above it"
    VERBATIM)
  add_custom_target(${target}_include_check DEPENDS "${stamp}")
  add_dependencies(${target} ${target}_include_check)
endfunction()
