# What a build system needs to take the installed library: a pkg-config file
# and a CMake package whose target cert_util::cert_util brings GLib along.
include(CMakePackageConfigHelpers)

set(CERT_UTIL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cert_util)

# pkg-config joins these to its own prefix variable; GNUInstallDirs paths may
# also be absolute.
foreach(_dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${_dir}}")
    set(CERT_UTIL_PC_${_dir} "${CMAKE_INSTALL_${_dir}}")
  else()
    set(CERT_UTIL_PC_${_dir} "\${prefix}/${CMAKE_INSTALL_${_dir}}")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/cert_util.pc.in ${PROJECT_BINARY_DIR}/cert_util.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/cert_util.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

install(EXPORT cert_util-targets NAMESPACE cert_util:: DESTINATION ${CERT_UTIL_CMAKE_DIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/cert_util-config.cmake.in
  ${PROJECT_BINARY_DIR}/cert_util-config.cmake INSTALL_DESTINATION ${CERT_UTIL_CMAKE_DIR})
# The soname carries the major version, and so does compatibility.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/cert_util-config-version.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/cert_util-config.cmake ${PROJECT_BINARY_DIR}/cert_util-config-version.cmake
  DESTINATION ${CERT_UTIL_CMAKE_DIR})

# The tool's manual page goes wherever the tool goes.
if(TARGET cert-util)
  include(${CMAKE_CURRENT_LIST_DIR}/man_synopsis.cmake)
  cert_util_man_synopsis(${PROJECT_SOURCE_DIR}/tools/cert-util/main.cpp CERT_UTIL_SYNOPSIS)
  configure_file(${PROJECT_SOURCE_DIR}/man/cert-util.1.in ${PROJECT_BINARY_DIR}/cert-util.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/cert-util.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()
