# What `cmake --install` puts below the prefix: the command in bin/, the samples in
# share/xpromo/, the headers in include/xpromo/ (the paths the tree writes), and a CMake package
# that a game takes in part: find_package(xpromo COMPONENTS board) loads xpromo::platform and
# xpromo::board and asks only for the packages those two need; COMPONENTS host adds the
# reference host (xpromo::host and its parts xpromo::host_core, ...).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(XPROMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xpromo)
set(XPROMO_CORE_COMPONENTS platform ${XPROMO_SUBSYSTEMS})
set(XPROMO_COMPONENTS ${XPROMO_CORE_COMPONENTS})
foreach(part ${XPROMO_HOST_PARTS})
  list(APPEND XPROMO_COMPONENTS host_${part})
endforeach()
list(APPEND XPROMO_COMPONENTS host)

# The find_dependency arguments (or pkg:NAME:MODULE) for a library that another links: its
# users find them too, PUBLIC ones always and PRIVATE ones of a static library (whose users
# link them).
function(xpromo_package_of dep user out)
  if(dep STREQUAL "nlohmann_json::nlohmann_json")
    set(found "nlohmann_json|3")
  elseif(dep STREQUAL "fmt::fmt")
    set(found "fmt")
  elseif(dep STREQUAL "Threads::Threads")
    set(found "Threads")
  elseif(dep STREQUAL "SQLite::SQLite3")
    set(found "SQLite3")
  elseif(dep STREQUAL "CURL::libcurl")
    set(found "CURL")
  elseif(dep MATCHES "^PkgConfig::(.+)$")
    get_property(module GLOBAL PROPERTY XPROMO_PKG_MODULE_${CMAKE_MATCH_1})
    if(NOT module)
      message(FATAL_ERROR "${user} links ${dep}: find it with xpromo_pkg_module so that the "
        "installed package can find it too")
    endif()
    set(found "pkg:${CMAKE_MATCH_1}:${module}")
  else()
    message(FATAL_ERROR "${user} links ${dep}: say in cmake/install.cmake how the installed "
      "package finds it")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Each component its own export set, and one file that says what each needs.
set(components_file ${CMAKE_CURRENT_BINARY_DIR}/xpromo-components.cmake)
file(WRITE ${components_file} "# Generated: the components this package holds and what each needs.\n")
file(APPEND ${components_file} "set(_xpromo_components ${XPROMO_COMPONENTS})\n")
file(APPEND ${components_file} "set(_xpromo_default_components ${XPROMO_CORE_COMPONENTS})\n")
foreach(component ${XPROMO_COMPONENTS})
  set(target xpromo_${component})
  install(TARGETS ${target} EXPORT xpromo-${component}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(EXPORT xpromo-${component} NAMESPACE xpromo:: DESTINATION ${XPROMO_CMAKE_DIR}
    FILE xpromo-${component}-targets.cmake)
  get_target_property(links ${target} INTERFACE_LINK_LIBRARIES)
  set(requires "")
  set(packages "")
  foreach(link ${links})
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
    if(link MATCHES "^xpromo_(.+)$")
      list(APPEND requires ${CMAKE_MATCH_1})
    elseif(link)
      xpromo_package_of(${link} ${target} package)
      list(APPEND packages ${package})
    endif()
  endforeach()
  file(APPEND ${components_file} "set(_xpromo_requires_${component} ${requires})\n")
  file(APPEND ${components_file} "set(_xpromo_packages_${component} ${packages})\n")
endforeach()

# Headers of the parts this build has; the content server's socket stream and the PNG decoder's
# two paths are their own business.
set(header_excludes PATTERN connection_stream.h EXCLUDE PATTERN png_fast.h EXCLUDE)
if(NOT XPROMO_CONSOLE_WINDOW)
  list(APPEND header_excludes PATTERN host/gui EXCLUDE)
endif()
if(NOT XPROMO_EMBEDDED_SERVER)
  list(APPEND header_excludes PATTERN content_server.h EXCLUDE)
endif()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/xpromo/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xpromo
  FILES_MATCHING PATTERN "*.h" ${header_excludes})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/xpromoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfig.cmake INSTALL_DESTINATION ${XPROMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xpromoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfigVersion.cmake ${components_file}
  DESTINATION ${XPROMO_CMAKE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/xpromo)

if(XPROMO_COMMAND)
  install(TARGETS xpromo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # Found by the command from its own location: <prefix>/bin/../share/xpromo/samples.
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples DESTINATION ${CMAKE_INSTALL_DATADIR}/xpromo)
endif()
