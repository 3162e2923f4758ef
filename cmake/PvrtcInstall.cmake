# cmake --install: the codec's headers (include/pvrtc/), its library, the
# CMake package pvrtc (find_package(pvrtc) gives pvrtc::pvrtc) and pvrtc.pc.
# The tool installs itself from tool/.
include(CMakePackageConfigHelpers)

set(PVRTC_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/pvrtc)

# A shared build installs libpvrtc.so (c/) as pvrtc::pvrtc, else the static
# library.
if(TARGET pvrtc_shared)
  set(PVRTC_INSTALLED_LIBRARY pvrtc_shared)
else()
  set(PVRTC_INSTALLED_LIBRARY pvrtc)
endif()
install(TARGETS ${PVRTC_INSTALLED_LIBRARY} EXPORT pvrtcTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
)
# The public headers are the ones at the top of pvrtc/; its subfolders hold
# the library's internals.
file(GLOB PVRTC_PUBLIC_HEADERS ${PROJECT_SOURCE_DIR}/pvrtc/*.h)
install(FILES ${PVRTC_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/pvrtc)
install(EXPORT pvrtcTargets NAMESPACE pvrtc:: DESTINATION ${PVRTC_PACKAGE_DIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/pvrtcConfig.cmake.in
  ${PROJECT_BINARY_DIR}/pvrtcConfig.cmake
  INSTALL_DESTINATION ${PVRTC_PACKAGE_DIR}
)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/pvrtcConfigVersion.cmake
  VERSION ${PROJECT_VERSION}
  COMPATIBILITY SameMajorVersion
)
install(FILES ${PROJECT_BINARY_DIR}/pvrtcConfig.cmake ${PROJECT_BINARY_DIR}/pvrtcConfigVersion.cmake
  DESTINATION ${PVRTC_PACKAGE_DIR}
)

# pkg-config: the prefix is found from the .pc file's own place, so the
# package works wherever it is installed (cmake --install --prefix DIR).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(PVRTC_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH PVRTC_PC_UP "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" PVRTC_PC_UP "${PVRTC_PC_UP}")
  set(PVRTC_PC_PREFIX "\${pcfiledir}/${PVRTC_PC_UP}")
endif()
# A static library carries its thread dependency to every link, and the C++
# standard library to a C program's.
get_target_property(PVRTC_LIBRARY_TYPE ${PVRTC_INSTALLED_LIBRARY} TYPE)
if(PVRTC_LIBRARY_TYPE STREQUAL "STATIC_LIBRARY")
  set(PVRTC_PC_LIBS "-pthread -lstdc++")
  set(PVRTC_PC_LIBS_PRIVATE "")
else()
  set(PVRTC_PC_LIBS "")
  set(PVRTC_PC_LIBS_PRIVATE "-pthread")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/pvrtc.pc.in ${PROJECT_BINARY_DIR}/pvrtc.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/pvrtc.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
