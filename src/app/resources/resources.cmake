# Windows resources of the setup executable (icon 101, fonts 102 and 103,
# manifest, version block), joined to the target `lzelvo_setup`. Included by
# src/app/CMakeLists.txt on Windows only.
set(LZ_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
if(NOT LZ_FONT_DIR)
  set(LZ_FONT_DIR /usr/share/fonts/truetype/roboto/unhinted/RobotoTTF)
endif()
foreach(f Roboto-Regular.ttf Roboto-Medium.ttf)
  if(NOT EXISTS ${LZ_FONT_DIR}/${f})
    message(FATAL_ERROR "${LZ_FONT_DIR}/${f} is missing (Debian package fonts-roboto-unhinted)")
  endif()
endforeach()
configure_file(${LZ_RESOURCE_DIR}/setup.rc.in ${CMAKE_BINARY_DIR}/generated/setup.rc @ONLY)
target_sources(lzelvo_setup PRIVATE ${CMAKE_BINARY_DIR}/generated/setup.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/setup.rc APPEND PROPERTY OBJECT_DEPENDS
             ${LZ_RESOURCE_DIR}/setup.ico ${LZ_RESOURCE_DIR}/setup.manifest
             ${LZ_FONT_DIR}/Roboto-Regular.ttf ${LZ_FONT_DIR}/Roboto-Medium.ttf)
# A 32-bit GUI program (WIN32 on add_executable gives -mwindows).
target_link_options(lzelvo_setup PRIVATE -mwindows)
