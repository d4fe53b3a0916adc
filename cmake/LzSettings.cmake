# Build settings: the hosts of the remote services, the keys of the
# error-tracking service, the cloud-storage identity and the CA bundle.
# The defaults point at the local services (tests/services) on 127.0.0.1, so a
# plain build runs against them; docs/configuration.md says how a production
# build sets them. The values are written into a generated unit
# (settings.cpp), never into the sources.

include(LzEdition)

# Below 32768, out of the range Linux (32768-60999) and Windows (49152-65535)
# take the local ends of outgoing connections from: a test's closed client
# connection can hold a port of that range for a minute and keep the run
# command's services from starting.
set(LZ_LOCAL_HTTPS_PORT 27443 CACHE STRING "Port of the local services' HTTPS listener")
set(LZ_LOCAL_HTTP_PORT 27480 CACHE STRING "Port of the local services' plain HTTP listener")
set(LZ_LOCAL_TELEMETRY_PORT 27444 CACHE STRING "Port of the local event and error-report services")
set(_https "https://127.0.0.1:${LZ_LOCAL_HTTPS_PORT}")
set(_http "http://127.0.0.1:${LZ_LOCAL_HTTP_PORT}")
set(_telemetry "https://127.0.0.1:${LZ_LOCAL_TELEMETRY_PORT}")

set(LZ_CDN_URL "${_https}" CACHE STRING "CDN base (scheme and host) of the setup descriptor and the archive")
set(LZ_CDN_HTTP_URL "${_http}" CACHE STRING "CDN base of the game metadata (plain HTTP)")
set(LZ_API_URL "${_http}" CACHE STRING "Base of the launcher API (game list)")
set(LZ_SITE_URL "${_https}" CACHE STRING "Publisher web site: connectivity probe root and licence page host")
set(LZ_EVENTS_URL "${_telemetry}/events" CACHE STRING "Analytics event-collection endpoint")
set(LZ_SENTRY_STORE_URL "${_telemetry}/api/50/store/" CACHE STRING "Error-tracking store endpoint")
set(LZ_SENTRY_PUBLIC_KEY "c2f09a17e4b35d8c7e1b0f92b7d43c58" CACHE STRING "Error-tracking public key")
set(LZ_SENTRY_SECRET_KEY "4d1a8c03f6e27b95a0c3d8e1f47b2a6c" CACHE STRING "Error-tracking secret key")
set(LZ_OAUTH_TOKEN_URL "${_https}/oauth2/v4/token" CACHE STRING "OAuth 2.0 token endpoint (also the JWT audience)")
set(LZ_STORAGE_URL "${_https}" CACHE STRING "Cloud storage REST endpoint (before /v0/b/)")
set(LZ_STORAGE_BUCKET "lzelvo-setup-dumps" CACHE STRING "Cloud storage bucket of crash dumps")
set(LZ_SERVICE_ACCOUNT_EMAIL "crash-upload@lzelvo-setup.iam.gserviceaccount.com" CACHE STRING "Service-account e-mail (JWT issuer)")
set(LZ_SERVICE_ACCOUNT_KEY_FILE "" CACHE FILEPATH "PKCS#8 PEM file of the service-account private key; empty turns crash upload off")
set(LZ_CA_BUNDLE "${CMAKE_BINARY_DIR}/pki/ca.pem" CACHE STRING "CA bundle file for TLS; empty uses the system's store")
# Windows' certificate chain check asks the CA whether a certificate was
# revoked and fails when it cannot tell; the local test CA publishes no
# revocation list. Tests only: a product build keeps the check.
option(LZ_TLS_NO_REVOKE "Skip the certificate revocation check of TLS peers (tests against the local CA only)" OFF)
if(LZ_TLS_NO_REVOKE)
  set(LZ_TLS_NO_REVOKE_C true)
else()
  set(LZ_TLS_NO_REVOKE_C false)
endif()

# The local services' key material; made once per build folder.
if(LZ_CA_BUNDLE STREQUAL "${CMAKE_BINARY_DIR}/pki/ca.pem" OR LZ_BUILD_TESTS)
  execute_process(COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/local_pki.sh ${CMAKE_BINARY_DIR}/pki
                  RESULT_VARIABLE _pki_rc)
  if(NOT _pki_rc EQUAL 0)
    message(FATAL_ERROR "scripts/local_pki.sh failed")
  endif()
endif()
set(LZ_PKI_DIR "${CMAKE_BINARY_DIR}/pki")

set(LZ_SERVICE_ACCOUNT_KEY "")
if(LZ_SERVICE_ACCOUNT_KEY_FILE)
  file(READ "${LZ_SERVICE_ACCOUNT_KEY_FILE}" LZ_SERVICE_ACCOUNT_KEY)
endif()

# The crash dump goes to the error-tracking service's minidump endpoint,
# authorised by its public key alone; the storage upload above is used only
# by a build that names a service-account key.
set(LZ_SENTRY_MINIDUMP_URL "${_telemetry}/api/50/minidump/" CACHE STRING
    "Error-tracking minidump endpoint (the public key is added as ?sentry_key=)")

# The keys the setup trusts to sign the setup descriptor: a list of ID=FILE,
# FILE a P-256 public key in PEM form (openssl pkey -pubout). Several at once
# while a new key replaces an old one. Empty: a developer build, which takes
# unsigned descriptors and says so in its log. A test build trusts the key
# scripts/local_pki.sh made in its folder.
if(LZ_BUILD_TESTS)
  set(_release_keys_default "test-a=${CMAKE_BINARY_DIR}/pki/release_a_pub.pem")
else()
  set(_release_keys_default "")
endif()
set(LZ_RELEASE_KEYS "${_release_keys_default}" CACHE STRING
    "Trusted descriptor signing keys: ID=PUBLIC_KEY_PEM_FILE;... (empty: unsigned descriptors)")

# Authenticode signature of the Windows setup (osslsigncode). A product
# build (no tests) refuses to be made without a certificate unless told it is
# unsigned; a test build signs with the certificate scripts/local_pki.sh
# issues from its test CA.
set(LZ_CODESIGN_CERT "" CACHE FILEPATH "Code-signing certificate of the Windows setup, PEM (with its chain)")
set(LZ_CODESIGN_KEY "" CACHE FILEPATH "The certificate's private key, PEM")
set(LZ_CODESIGN_PASSWORD_FILE "" CACHE FILEPATH "File holding the private key's password; empty: none")
set(LZ_CODESIGN_TIMESTAMP_URL "" CACHE STRING "RFC 3161 time-stamping service; empty: no time stamp")
option(LZ_UNSIGNED "Make the Windows setup without a signature" OFF)

# Escapes a value for a C++ string literal.
function(lz_c_string out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "\n" "\\n" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(LZ_RELEASE_KEYS_C "")
set(LZ_DEMO_RELEASE_KEY_FILE "")
set(LZ_DEMO_RELEASE_KEY_ID "")
foreach(_entry IN LISTS LZ_RELEASE_KEYS)
  if(NOT _entry MATCHES "^([A-Za-z0-9._-]+)=(.+)$")
    message(FATAL_ERROR "LZ_RELEASE_KEYS: '${_entry}' is not ID=FILE (ID of letters, digits, . _ -)")
  endif()
  set(_id "${CMAKE_MATCH_1}")
  set(_file "${CMAKE_MATCH_2}")
  if(NOT EXISTS "${_file}")
    message(FATAL_ERROR "LZ_RELEASE_KEYS: key file ${_file} of '${_id}' not found")
  endif()
  file(READ "${_file}" _pem)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
  if(NOT _pem MATCHES "-----BEGIN PUBLIC KEY-----")
    message(FATAL_ERROR "LZ_RELEASE_KEYS: ${_file} holds no PUBLIC KEY block")
  endif()
  lz_c_string(_pem_c "${_pem}")
  string(APPEND LZ_RELEASE_KEYS_C "    {\"${_id}\", \"${_pem_c}\"},\n")
  # The demo distribution (tools/demo_dist) signs with the first key whose
  # private half lies beside it as scripts/local_pki.sh names them
  # (NAME_pub.pem and NAME_key.pem): the test keys, never a publisher's.
  if(NOT LZ_DEMO_RELEASE_KEY_FILE AND _file MATCHES "^(.*)_pub\\.pem$")
    set(_private "${CMAKE_MATCH_1}_key.pem")
    if(EXISTS "${_private}")
      set(LZ_DEMO_RELEASE_KEY_FILE "${_private}")
      set(LZ_DEMO_RELEASE_KEY_ID "${_id}")
    endif()
  endif()
endforeach()

foreach(v LZ_GAME_ID LZ_CDN_URL LZ_CDN_HTTP_URL LZ_API_URL LZ_SITE_URL LZ_EVENTS_URL LZ_SENTRY_STORE_URL
          LZ_SENTRY_MINIDUMP_URL LZ_SENTRY_PUBLIC_KEY LZ_SENTRY_SECRET_KEY LZ_OAUTH_TOKEN_URL LZ_STORAGE_URL
          LZ_STORAGE_BUCKET LZ_SERVICE_ACCOUNT_EMAIL LZ_SERVICE_ACCOUNT_KEY LZ_CA_BUNDLE)
  lz_c_string(${v}_C "${${v}}")
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/src/base/settings.cpp.in ${CMAKE_BINARY_DIR}/generated/settings.cpp @ONLY)
