# What `cmake --install` puts below the prefix: the command in bin/, the samples in
# share/xpromo/, the component headers in include/xpromo/, and a CMake package with which an
# engine links the components: find_package(xpromo) and xpromo::platform, xpromo::board, ...
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(XPROMO_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/xpromo)
set(XPROMO_EXPORTED xpromo_platform)
foreach(sub ${XPROMO_SUBSYSTEMS})
  list(APPEND XPROMO_EXPORTED xpromo_${sub})
endforeach()

install(TARGETS ${XPROMO_EXPORTED} EXPORT xpromoTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xpromo)
foreach(dir platform ${XPROMO_SUBSYSTEMS})
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/xpromo/${dir} FILES_MATCHING PATTERN "*.h")
endforeach()
install(EXPORT xpromoTargets NAMESPACE xpromo:: DESTINATION ${XPROMO_CMAKE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/xpromoConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfig.cmake INSTALL_DESTINATION ${XPROMO_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/xpromoConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/xpromoConfigVersion.cmake DESTINATION ${XPROMO_CMAKE_DIR})

if(TARGET xpromo)
  install(TARGETS xpromo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# Found by the command from its own location: <prefix>/bin/../share/xpromo/samples.
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/samples DESTINATION ${CMAKE_INSTALL_DATADIR}/xpromo)
