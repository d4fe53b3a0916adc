# lz_sign_executable(TARGET): signs the Windows executable of TARGET after
# each link with osslsigncode (Authenticode, SHA-256), with the certificate of
# LZ_CODESIGN_CERT / LZ_CODESIGN_KEY (cmake/LzSettings.cmake). A test build
# without one signs with the test certificate of its PKI folder; a product
# build without one stops here unless LZ_UNSIGNED is on.
function(lz_sign_executable target)
  set(cert "${LZ_CODESIGN_CERT}")
  set(key "${LZ_CODESIGN_KEY}")
  if(NOT cert AND LZ_BUILD_TESTS AND NOT LZ_UNSIGNED)
    set(cert "${LZ_PKI_DIR}/codesign.pem")
    set(key "${LZ_PKI_DIR}/codesign.key")
  endif()
  if(NOT cert)
    if(LZ_UNSIGNED)
      message(STATUS "The setup is not signed (LZ_UNSIGNED): Windows shows it from an unknown publisher")
      return()
    endif()
    message(FATAL_ERROR "A product build signs the setup: give LZ_CODESIGN_CERT and LZ_CODESIGN_KEY "
                        "(docs/publishing.md), or -DLZ_UNSIGNED=ON for an unsigned setup")
  endif()
  if(NOT key OR NOT EXISTS "${cert}" OR NOT EXISTS "${key}")
    message(FATAL_ERROR "Code signing: certificate ${cert} or key ${key} not found")
  endif()
  if(WIN32)  # only the Windows build signs (scripts/windows/install_wine.sh installs it)
    find_program(LZ_OSSLSIGNCODE osslsigncode REQUIRED)
  endif()
  # The description Windows shows in its elevation prompt: the product name
  # (kProductName).
  set(options -h sha256 -n "Zelvo Vizo Zezori EN Setup")
  if(LZ_CODESIGN_PASSWORD_FILE)
    list(APPEND options -readpass "${LZ_CODESIGN_PASSWORD_FILE}")
  endif()
  if(LZ_CODESIGN_TIMESTAMP_URL)
    list(APPEND options -ts "${LZ_CODESIGN_TIMESTAMP_URL}")
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${LZ_OSSLSIGNCODE} sign -certs "${cert}" -key "${key}" ${options}
            -in "$<TARGET_FILE:${target}>" -out "$<TARGET_FILE:${target}>.signed"
    COMMAND ${CMAKE_COMMAND} -E rename "$<TARGET_FILE:${target}>.signed" "$<TARGET_FILE:${target}>"
    COMMENT "Signing $<TARGET_FILE_NAME:${target}>"
    VERBATIM)
endfunction()
