# The build number of the version record is the build date. The date is
# written into a generated header by a step that runs on every build, so an
# incremental build never keeps the date of the last time common/version.cpp
# happened to be compiled.
set(TAVRIN_BUILD_DATE_DIR ${CMAKE_BINARY_DIR}/generated)
set(TAVRIN_BUILD_DATE_HEADER ${TAVRIN_BUILD_DATE_DIR}/tavrin_build_date.h)
add_custom_target(tavrin_build_date
  COMMAND ${CMAKE_COMMAND} -DOUT=${TAVRIN_BUILD_DATE_HEADER} -P ${CMAKE_SOURCE_DIR}/cmake/write_build_date.cmake
  BYPRODUCTS ${TAVRIN_BUILD_DATE_HEADER}
  COMMENT "Checking the build date"
  VERBATIM)
add_dependencies(tavrin_common tavrin_build_date)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/common/version.cpp TARGET_DIRECTORY tavrin_common
  APPEND PROPERTY INCLUDE_DIRECTORIES ${TAVRIN_BUILD_DATE_DIR})
