# The game and the language edition of this build: a publisher ships one setup
# per game and language, each built with its own values. Included by
# LzSettings.cmake; also runs on its own as a check of the two values
# (cmake -DLZ_GAME_ID=... -DLZ_LANGUAGE=... -P cmake/LzEdition.cmake), which
# is how the tests see that a wrong value is refused.
#
# LZ_GAME_ID becomes kGameId (the title table, the game metadata address and
# file, the games folder), LZ_LANGUAGE becomes kBuildLanguage (the column of
# the text table). The other names of the edition (product name, data folder,
# descriptor path) stay as they are.

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(LZ_GAME_ID "Amber_VALE_EN" CACHE STRING
      "Id of the game this setup is built for (letters, digits, '_', '-' and '.')")
  set(LZ_LANGUAGE "EN" CACHE STRING "Language edition of the texts: EN or RU")
  set_property(CACHE LZ_LANGUAGE PROPERTY STRINGS EN RU)
endif()

# The id goes into an address path, a file name and a folder name unchanged:
# nothing there may read it as a separator, a query or a parent folder.
if(NOT LZ_GAME_ID MATCHES "^[A-Za-z0-9_.-]+$" OR LZ_GAME_ID MATCHES "^\\.+$")
  message(FATAL_ERROR "LZ_GAME_ID \"${LZ_GAME_ID}\" is no game id: use letters, digits, '_', '-' and '.'")
endif()
if(NOT LZ_LANGUAGE MATCHES "^(EN|RU)$")
  message(FATAL_ERROR "LZ_LANGUAGE \"${LZ_LANGUAGE}\" is no edition of the text table: use EN or RU")
endif()

if(NOT CMAKE_SCRIPT_MODE_FILE)
  configure_file(${PROJECT_SOURCE_DIR}/src/base/edition.h.in
                 ${CMAKE_BINARY_DIR}/generated/edition/lz_edition.h @ONLY)
endif()
