// Every text the user sees, in the two language editions of the program.
// The edition is fixed when the program is built (kBuildLanguage); nothing is
// read from the system locale or from a file. The table is built during static
// initialisation and is read-only afterwards, so lookups are safe from any
// thread without a lock; strings handed out stay valid until the process ends.
#pragma once

#include <string>

namespace lzelvo_setup {

// Number of every text. The numbers 0 to 16 are at the same time the error
// codes (base/error.h): an error code indexes its headline directly. The
// numbers are contiguous and only ever appended.
enum TextId : int {
  TextErrorNone = 0,
  TextErrorDownloader = 1,
  TextErrorFileOpen = 2,
  TextErrorInvalidDescriptor = 3,
  TextErrorCreateProcess = 4,
  TextErrorCreateTempDir = 5,
  TextErrorGetTempDir = 6,
  TextErrorGetDefaultInstallDir = 7,
  TextErrorCreateDir = 8,
  TextErrorPermissionsDir = 9,
  TextErrorRegistry = 10,
  TextErrorApplicationDir = 11,
  TextErrorRemoveFile = 12,
  TextErrorCreateLink = 13,
  TextErrorGetDiskSpace = 14,
  TextErrorRenameFile = 15,
  TextErrorConnection = 16,
  TextErrorCode = 17,
  TextTitle = 18,
  TextStartInstall = 19,
  TextStartUninstall = 20,
  TextCancel = 21,
  TextCancelInstallation = 22,
  TextUserAccept = 23,
  TextLicense = 24,
  TextSelectDir = 25,
  TextSelectDirLabel = 26,
  TextSelectLauncherDirLabel = 27,
  TextChangeDir = 28,
  TextInstallDescription = 29,
  TextInstallGameCenter = 30,
  TextInstall = 31,
  TextUninstall = 32,
  TextInstallError = 33,
  TextNo = 34,
  TextYes = 35,
  TextSelectDirError = 36,
  TextExit = 37,
  TextUninstallError = 38,
  TextUninstallDescription = 39,
  TextUninstallSuccess = 40,
  TextCreateLink = 41,
  TextClose = 42,
  TextCloseLauncher = 43,
  TextSelectGameDir = 44,
  TextUninstallAllGames = 45,
  TextUninstallGames = 46,
  TextConnectionProblem = 47,
  TextLoadingProblem = 48,
  TextConnectionRetrieved = 49,
  TextCheckConnection = 50,
  TextInstallGameDescription = 51,
  TextRules = 52,
  TextSelectCurrentGameDir = 53,
  TextSize = 54,
  TextDistrPath = 55,
  TextAdditionalParams = 56,
  TextCreateLauncherLink = 57,
  TextCreateGameLink = 58,
  TextStartPlaying = 59,
  TextReturn = 60,
  TextSave = 61,
  TextNotEnoughSpace = 62,
  TextLauncherSetupIsRun = 63,
  TextGamesSearch = 64,
  TextSearchLabel1 = 65,
  TextSearchLabel2 = 66,
  TextDone = 67,
  TextGames = 68,
  TextEpilogue = 69,
  TextEpilogueQuestion = 70,
  TextEpilogueAnswer1 = 71,
  TextEpilogueAnswer2 = 72,
  TextEpilogueAnswer3 = 73,
  TextEpilogueAnswer4 = 74,
  TextEpilogueAnswer5 = 75,
  TextEpilogueAnswer6 = 76,
  TextEpilogueAnswer7 = 77,
  TextReason = 78,
  TextEpilogueNext = 79,
  TextAlreadyInstalled = 80,
  TextSearchNotFound = 81,
  TextUninstallProgram = 82,
  // The detail of a remote document that answered with an HTTP error status
  // (it follows "Download failed: "); "%s" takes "HTTP <status>".
  TextServerUnavailable = 83,
  // The detail of a refused install: space needed and free (two "%s").
  TextSpaceNeeded = 84,
};

inline constexpr int kTextCount = 85;

// Language index; the value selects the half of the text table.
enum Language : int {
  Russian = 0,
  English = 1,
};

// The language code of this build: "EN" or "RU". Any other code selects
// Russian.
inline constexpr const char kBuildLanguage[] = "EN";

class TextTable {
 public:
  // The language of this build, decided from kBuildLanguage on the first call
  // and cached for the rest of the process.
  static Language CurrentLanguage();

  // The text of `id` in the build's language. `id` must be a TextId value
  // (0 to kTextCount - 1); there is no range check.
  static const std::string& Get(TextId id);

  // The text whose key name is `key` (exact, case-sensitive), as a pointer
  // into the table. For a key that is not in the table, `key` itself is
  // returned, so a missing entry shows its own name.
  static const char* Get(const char* key);
};

// `text` with its first "%s" replaced by the decimal `percent`; the rest of
// the text (the " %)" after the placeholder) stays as it is. A text without
// "%s" comes back unchanged. For the progress lines, which must never be used
// as printf formats.
std::string FillPercent(const std::string& text, int percent);

// `text` with its first "%s" replaced by `title` (a game's display title).
// A text without "%s" comes back unchanged.
std::string FillTitle(const std::string& text, const std::string& title);

namespace internal {
// The language a build with language code `code` uses: English for "EN",
// Russian for "RU" and for everything else.
Language LanguageFor(const char* code);

// Makes every later lookup use the language of build language code `code`,
// as if kBuildLanguage were `code`. For tests of the other edition; call it
// while no other thread looks texts up, and call it with kBuildLanguage to
// return to the build's language.
void SetBuildLanguageForTesting(const char* code);

// Lookups in an explicit language, independent of the build's language.
const std::string& TextIn(Language language, TextId id);
const char* TextIn(Language language, const char* key);
}  // namespace internal

}  // namespace lzelvo_setup
