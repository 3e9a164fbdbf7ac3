# What `cmake --install` puts below the prefix: the command in bin/, the samples in
# share/xpromo/, the headers in include/xpromo/ (the paths the tree writes), and a CMake package
# with which an engine links the components: find_package(xpromo) and xpromo::platform,
# xpromo::board, ...; find_package(xpromo COMPONENTS host) adds the reference host, xpromo::host.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(XPROMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xpromo)
set(XPROMO_EXPORTED xpromo_platform)
foreach(sub ${XPROMO_SUBSYSTEMS})
  list(APPEND XPROMO_EXPORTED xpromo_${sub})
endforeach()
set(XPROMO_HOST_EXPORTED xpromo_host)
foreach(part ${XPROMO_HOST_PARTS})
  list(APPEND XPROMO_HOST_EXPORTED xpromo_host_${part})
endforeach()

install(TARGETS ${XPROMO_EXPORTED} EXPORT xpromoTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS ${XPROMO_HOST_EXPORTED} EXPORT xpromoHostTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/xpromo/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xpromo
  FILES_MATCHING PATTERN "*.h")
install(EXPORT xpromoTargets NAMESPACE xpromo:: DESTINATION ${XPROMO_CMAKE_DIR})
install(EXPORT xpromoHostTargets NAMESPACE xpromo:: DESTINATION ${XPROMO_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/xpromoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfig.cmake INSTALL_DESTINATION ${XPROMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xpromoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfigVersion.cmake DESTINATION ${XPROMO_CMAKE_DIR})

install(TARGETS xpromo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Found by the command from its own location: <prefix>/bin/../share/xpromo/samples.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/samples DESTINATION ${CMAKE_INSTALL_DATADIR}/xpromo)
