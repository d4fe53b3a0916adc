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
# The fonts go in cut down to the characters the window can show: both
# languages' texts, Latin with Latin-1 and Latin Extended-A, Cyrillic and the
# usual punctuation (paths and user names), about a fifth of the whole fonts.
find_program(LZ_PYFTSUBSET pyftsubset REQUIRED)
set(LZ_FONT_UNICODES "U+0020-007E,U+00A0-017F,U+0400-045F,U+0490-0491,U+2010-2015,U+2018-201E,U+2020-2022,U+2026,U+2030,U+2039-203A,U+20AC,U+20BD,U+2116,U+2122"
    CACHE STRING "Characters the embedded fonts keep (besides those of the texts)")
set(LZ_SUBSET_FONT_DIR ${CMAKE_BINARY_DIR}/generated/fonts)
set(_subset_fonts)
foreach(f Roboto-Regular.ttf Roboto-Medium.ttf)
  add_custom_command(
    OUTPUT ${LZ_SUBSET_FONT_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${LZ_SUBSET_FONT_DIR}
    COMMAND ${LZ_PYFTSUBSET} ${LZ_FONT_DIR}/${f} --unicodes=${LZ_FONT_UNICODES}
            --text-file=${PROJECT_SOURCE_DIR}/src/texts/text_rows.inc --layout-features=*
            --name-IDs=* --notdef-outline --output-file=${LZ_SUBSET_FONT_DIR}/${f}
    DEPENDS ${LZ_FONT_DIR}/${f} ${PROJECT_SOURCE_DIR}/src/texts/text_rows.inc
    COMMENT "Cutting ${f} down to the characters the setup shows"
    VERBATIM)
  list(APPEND _subset_fonts ${LZ_SUBSET_FONT_DIR}/${f})
endforeach()
add_custom_target(lz_setup_fonts DEPENDS ${_subset_fonts})
add_dependencies(lzelvo_setup lz_setup_fonts)
configure_file(${LZ_RESOURCE_DIR}/setup.rc.in ${CMAKE_BINARY_DIR}/generated/setup.rc @ONLY)
target_sources(lzelvo_setup PRIVATE ${CMAKE_BINARY_DIR}/generated/setup.rc)
set_property(SOURCE ${CMAKE_BINARY_DIR}/generated/setup.rc APPEND PROPERTY OBJECT_DEPENDS
             ${LZ_RESOURCE_DIR}/setup.ico ${LZ_RESOURCE_DIR}/setup.manifest ${_subset_fonts})
# A 32-bit GUI program (WIN32 on add_executable gives -mwindows). The link map
# (setup.map) shows what each library adds to the executable
# (tools/size_by_library.py sums it up).
target_link_options(lzelvo_setup PRIVATE -mwindows -Wl,-Map=${CMAKE_BINARY_DIR}/setup.map)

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
