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

# System DLLs that are not among Windows' known DLLs are delay-loaded: the
# loader would look for them beside the executable (a downloads folder) before
# main can restrict the search to System32. Their delay-load import objects
# (scripts/windows/delay_import_lib.sh) come before the ordinary import
# libraries, so they define these DLLs' functions; the first call then loads
# the DLL through the restricted search.
# tests/windows/check_imports.sh keeps the rest of the import table honest.
set(LZ_DELAY_LOAD_DLLS bcrypt crypt32 iphlpapi userenv dbghelp comctl32 winspool version secur32
    msimg32 uxtheme dwmapi winmm winhttp CACHE STRING "System DLLs the setup loads on first use")
set(_delay_dir ${CMAKE_BINARY_DIR}/delay-import)
set(_delay_objects)
foreach(dll ${LZ_DELAY_LOAD_DLLS})
  if(NOT EXISTS ${_delay_dir}/${dll}_2t.o)
    execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/windows/delay_import_lib.sh
                            ${LZ_MINGW_ARCH}-w64-mingw32 ${dll} ${_delay_dir}
                    RESULT_VARIABLE _rc OUTPUT_QUIET)
    if(NOT _rc EQUAL 0)
      message(FATAL_ERROR "no delay-load import objects for ${dll}")
    endif()
  endif()
  # Sorted names keep the link order: descriptor, thunks, tables' ends.
  file(GLOB _objects ${_delay_dir}/${dll}_*.o)
  list(SORT _objects)
  list(APPEND _delay_objects ${_objects})
endforeach()
set_source_files_properties(${_delay_objects} PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
target_sources(lzelvo_setup PRIVATE ${_delay_objects})
target_link_libraries(lzelvo_setup PRIVATE delayimp)
