/*
 * Holds the setup's user-visible texts in two languages and looks them up by TextId or by the id's
 * name. Texts() and Keys() are function-local statics built on their first call; TextTable::Get
 * picks the language through CurrentLanguage, which decides it once from kBuildLanguage via
 * internal::LanguageFor and caches it in g_language, unless SetBuildLanguageForTesting stored one
 * first. FillPercent and FillTitle put a value in place of the first "%s" of a looked-up text.
 */
#include "gui/texts.h"

#include <atomic>
#include <cstring>
#include <map>

namespace lzelvo_setup {
namespace {

// The table is built on first use rather than as namespace-scope objects, so
// that static initialisers of other files can already look texts up.

// Russian texts first (language 0), then the English ones (language 1); the
// position of a text is language * kTextCount + id.
const std::string* Texts() {
  static const std::string texts[2 * kTextCount] = {
      /*  0 */ "Неизвестная ошибка",
      /*  1 */ "Ошибка загрузки",
      /*  2 */ "Ошибка открытия файла",
      /*  3 */ "Неверный формат дескриптора",
      /*  4 */ "Ошибка создания процесса",
      /*  5 */ "Ошибка создания временной директории",
      /*  6 */ "Ошибка получения временной директории",
      /*  7 */ "Ошибка получения директории для установки программ по умолчанию",
      /*  8 */ "Ошибка создания директории",
      /*  9 */ "Ошибка доступа к директории",
      /* 10 */ "Ошибка реестра",
      /* 11 */ "Ошибка получения пути приложения",
      /* 12 */ "Ошибка удаления файла",
      /* 13 */ "Ошибка создания ярлыка",
      /* 14 */ "Ошибка получения дискового пространства",
      /* 15 */ "Ошибка переименования файла",
      /* 16 */ "Пожалуйста, проверьте ваше подключение",
      /* 17 */ "Код ошибки",
      /* 18 */ "Игровой центр Zelvo",
      /* 19 */ "НАЧАТЬ УСТАНОВКУ",
      /* 20 */ "НАЧАТЬ УДАЛЕНИЕ",
      /* 21 */ "ОТМЕНИТЬ",
      /* 22 */ "Отмена установки...",
      /* 23 */ "Я принимаю",
      /* 24 */ "пользовательское соглашение",
      /* 25 */ "Путь установки",
      /* 26 */ "Выберите путь установки игры",
      /* 27 */ "Выберите путь установки Игрового центра",
      /* 28 */ "СМЕНИТЬ ПАПКУ",
      /* 29 */ "Установка Игрового центра",
      /* 30 */ "Установка Игрового центра (%s %)",
      /* 31 */ "Идет подготовка к установке (%s %)",
      /* 32 */ "Удаление Игрового центра (%s %)",
      /* 33 */ "Ошибка установки: %s. Попробовать ещё раз?",
      /* 34 */ "Нет",
      /* 35 */ "Да",
      /* 36 */ "Ошибка выбора директории установки: %s.",
      /* 37 */ "Закрыть приложение?",
      /* 38 */ "Ошибка удаления: %s.",
      /* 39 */ "Удаление Игрового центра Zelvo",
      /* 40 */ "Удаление Игрового центра Zelvo успешно завершено!",
      /* 41 */ "Создать ярлык Игрового центра на рабочем столе",
      /* 42 */ "Закрыть",
      /* 43 */ "Для продолжения установки необходимо закрыть Игровой центр Zelvo. Закрыть?",
      /* 44 */ "Путь установки игр Zelvo",
      /* 45 */ "Удалить все игры Zelvo",
      /* 46 */ "Выберите игры, которые хотите удалить.",
      /* 47 */ "Нет соединения с Интернетом.",
      /* 48 */ "Загрузка продолжится автоматически при восстановлении соединения.",
      /* 49 */ "Соединение восстановлено.",
      /* 50 */ "Пожалуйста, проверьте подключение к Интернету.",
      /* 51 */ "Установка %s",
      /* 52 */ "Правила клиентских игр",
      /* 53 */ "Путь установки",
      /* 54 */ " ГБ",
      /* 55 */ "Дистрибутив игры будет сохранен в директории:",
      /* 56 */ "Дополнительные параметры",
      /* 57 */ "Создать ярлык Игрового центра на рабочем столе",
      /* 58 */ "Создать ярлык игры на рабочем столе",
      /* 59 */ "Запустить игру сразу после установки",
      /* 60 */ "ВЕРНУТЬСЯ",
      /* 61 */ "СОХРАНИТЬ",
      /* 62 */ "Недостаточно места на диске",
      /* 63 */ "Установщик игры уже запущен",
      /* 64 */ "Поиск установленных игр",
      /* 65 */ "Обнаружены установленные игры. Выберите игры из",
      /* 66 */ "списка для отображения в Игровом центре.",
      /* 67 */ "ПРОДОЛЖИТЬ",
      /* 68 */ "Игры",
      /* 69 */ "Вы хотите удалить Игровой центр Zelvo?",
      /* 70 */ "Расскажите нам почему?",
      /* 71 */ "Я просто хочу переустановить Игровой центр",
      /* 72 */ "Возьму перерыв от игр, но скоро вернусь",
      /* 73 */ "Мне больше не интересны ваши игры",
      /* 74 */ "Мне неудобно играть через Игровой центр",
      /* 75 */ "Я столкнулся с техническими проблемами",
      /* 76 */ "Слишком долгая загрузка игры",
      /* 77 */ "Сейчас напишу подробно ниже",
      /* 78 */ "Опишите причину",
      /* 79 */ "ДАЛЕЕ",
      /* 80 */ "На Вашем компьютере уже установлен Игровой центр Zelvo актуальной версии. Хотите удалить?",
      /* 81 */ "Установленные игры не обнаружены",
      /* 82 */ "Производится удаление программы. Пожалуйста, подождите.",
      /* 83 */ "сервер сейчас не может выдать файл (%s), пожалуйста, попробуйте позже",
      /* 84 */ "на диске папки лаунчера нужно %s, свободно %s",
      /*  0 */ "Unknown error",
      /*  1 */ "Download failed",
      /*  2 */ "Error opening file",
      /*  3 */ "Incorrect descriptor format",
      /*  4 */ "Error creating process",
      /*  5 */ "Unable to create temporary directory",
      /*  6 */ "Unable to read temporary directory",
      /*  7 */ "Unable to read default installation directory",
      /*  8 */ "Error creating directory",
      /*  9 */ "Unable to access the directory",
      /* 10 */ "Registry error",
      /* 11 */ "Error getting application path",
      /* 12 */ "Error deleting file",
      /* 13 */ "Error creating shortcut",
      /* 14 */ "Error reading disk space",
      /* 15 */ "Error renaming file",
      /* 16 */ "Please check your connection",
      /* 17 */ "Error code",
      /* 18 */ "Zelvo Vizo Zezori",
      /* 19 */ "BEGIN INSTALLATION",
      /* 20 */ "BEGIN UNISTALLATION",
      /* 21 */ "Cancel",
      /* 22 */ "Cancel installation...",
      /* 23 */ "I accept",
      /* 24 */ "User Agreement",
      /* 25 */ "Installation path",
      /* 26 */ "Select game installation directory",
      /* 27 */ "Select Vizo Zezori installation directory",
      /* 28 */ "CHANGE FOLDER",
      /* 29 */ "Zelvo Vizo Zezori Installation",
      /* 30 */ "Installing Vizo Zezori (%s %)",
      /* 31 */ "Preparing to install (%s %)",
      /* 32 */ "Uninstalling Vizo Zezori (%s %)",
      /* 33 */ "Installation error: %s. Try again?",
      /* 34 */ "Cancel",
      /* 35 */ "Yes",
      /* 36 */ "Destination directory error: %s.",
      /* 37 */ "Exit the application?",
      /* 38 */ "Error, cannot uninstall: %s.",
      /* 39 */ "Uninstalling Zelvo Vizo Zezori",
      /* 40 */ "Zelvo Vizo Zezori has been sucessfully uninstalled!",
      /* 41 */ "Create a Vizo Zezori desktop icon",
      /* 42 */ "Close",
      /* 43 */ "To proceed with the installation the Vizo Zezori needs to be closed. Exit?",
      /* 44 */ "Zelvo games installation path",
      /* 45 */ "Delete all Zelvo games",
      /* 46 */ "Select games to uninstall.",
      /* 47 */ "No network connection.",
      /* 48 */ "Download will resume automatically once connection is restored.",
      /* 49 */ "Connection restored.",
      /* 50 */ "Please check your connection.",
      /* 51 */ "Installing %s",
      /* 52 */ "Client game rules",
      /* 53 */ "Installation path",
      /* 54 */ " GB",
      /* 55 */ "The game client will be saved to:",
      /* 56 */ "Extra parameters",
      /* 57 */ "Create a Vizo Zezori desktop icon",
      /* 58 */ "Create a %s desktop icon",
      /* 59 */ "Launch once the installation is complete",
      /* 60 */ "BACK",
      /* 61 */ "SAVE",
      /* 62 */ "Insufficient disk space",
      /* 63 */ "Setup is already running",
      /* 64 */ "Searching for installed games",
      /* 65 */ "Installed games detected. Choose games from",
      /* 66 */ "the list to show in the Vizo Zezori.",
      /* 67 */ "CONTINUE",
      /* 68 */ "Games",
      /* 69 */ "Do you want to uninstall Zelvo Vizo Zezori?",
      /* 70 */ "Tell us why?",
      /* 71 */ "I want to reinstall the Vizo Zezori",
      /* 72 */ "I want to take a break but I will return",
      /* 73 */ "I'm not interested in your games anymore",
      /* 74 */ "The Vizo Zezori is inconvenient",
      /* 75 */ "I'm having technical issues",
      /* 76 */ "Loading time is too long",
      /* 77 */ "I will answer below",
      /* 78 */ "Describe the reason",
      /* 79 */ "NEXT",
      /* 80 */ "You have the latest Zelvo Vizo Zezori installed. Uninstall?",
      /* 81 */ "No installed games detected",
      /* 82 */ "Uninstalling Zelvo Vizo Zezori. Please, wait.",
      /* 83 */ "the server cannot deliver the file right now (%s), please try again later",
      /* 84 */ "%s needed on the launcher folder's drive, %s free",
  };
  // The array lives for the rest of the program once built, so the references and c_str() pointers
  // that lookups hand out stay valid.
  return texts;
}

// Maps each id's spelled-out name to the id, for callers that hold a name string rather than a
// TextId; lookups go through std::map, so a name must match exactly, case included.
const std::map<std::string, TextId>& Keys() {
  static const std::map<std::string, TextId> keys = {
      {"TextErrorNone", TextErrorNone},
      {"TextErrorDownloader", TextErrorDownloader},
      {"TextErrorFileOpen", TextErrorFileOpen},
      {"TextErrorInvalidDescriptor", TextErrorInvalidDescriptor},
      {"TextErrorCreateProcess", TextErrorCreateProcess},
      {"TextErrorCreateTempDir", TextErrorCreateTempDir},
      {"TextErrorGetTempDir", TextErrorGetTempDir},
      {"TextErrorGetDefaultInstallDir", TextErrorGetDefaultInstallDir},
      {"TextErrorCreateDir", TextErrorCreateDir},
      {"TextErrorPermissionsDir", TextErrorPermissionsDir},
      {"TextErrorRegistry", TextErrorRegistry},
      {"TextErrorApplicationDir", TextErrorApplicationDir},
      {"TextErrorRemoveFile", TextErrorRemoveFile},
      {"TextErrorCreateLink", TextErrorCreateLink},
      {"TextErrorGetDiskSpace", TextErrorGetDiskSpace},
      {"TextErrorRenameFile", TextErrorRenameFile},
      {"TextErrorConnection", TextErrorConnection},
      {"TextErrorCode", TextErrorCode},
      {"TextTitle", TextTitle},
      {"TextStartInstall", TextStartInstall},
      {"TextStartUninstall", TextStartUninstall},
      {"TextCancel", TextCancel},
      {"TextCancelInstallation", TextCancelInstallation},
      {"TextUserAccept", TextUserAccept},
      {"TextLicense", TextLicense},
      {"TextSelectDir", TextSelectDir},
      {"TextSelectDirLabel", TextSelectDirLabel},
      {"TextSelectLauncherDirLabel", TextSelectLauncherDirLabel},
      {"TextChangeDir", TextChangeDir},
      {"TextInstallDescription", TextInstallDescription},
      {"TextInstallGameCenter", TextInstallGameCenter},
      {"TextInstall", TextInstall},
      {"TextUninstall", TextUninstall},
      {"TextInstallError", TextInstallError},
      {"TextNo", TextNo},
      {"TextYes", TextYes},
      {"TextSelectDirError", TextSelectDirError},
      {"TextExit", TextExit},
      {"TextUninstallError", TextUninstallError},
      {"TextUninstallDescription", TextUninstallDescription},
      {"TextUninstallSuccess", TextUninstallSuccess},
      {"TextCreateLink", TextCreateLink},
      {"TextClose", TextClose},
      {"TextCloseLauncher", TextCloseLauncher},
      {"TextSelectGameDir", TextSelectGameDir},
      {"TextUninstallAllGames", TextUninstallAllGames},
      {"TextUninstallGames", TextUninstallGames},
      {"TextConnectionProblem", TextConnectionProblem},
      {"TextLoadingProblem", TextLoadingProblem},
      {"TextConnectionRetrieved", TextConnectionRetrieved},
      {"TextCheckConnection", TextCheckConnection},
      {"TextInstallGameDescription", TextInstallGameDescription},
      {"TextRules", TextRules},
      {"TextSelectCurrentGameDir", TextSelectCurrentGameDir},
      {"TextSize", TextSize},
      {"TextDistrPath", TextDistrPath},
      {"TextAdditionalParams", TextAdditionalParams},
      {"TextCreateLauncherLink", TextCreateLauncherLink},
      {"TextCreateGameLink", TextCreateGameLink},
      {"TextStartPlaying", TextStartPlaying},
      {"TextReturn", TextReturn},
      {"TextSave", TextSave},
      {"TextNotEnoughSpace", TextNotEnoughSpace},
      {"TextLauncherSetupIsRun", TextLauncherSetupIsRun},
      {"TextGamesSearch", TextGamesSearch},
      {"TextSearchLabel1", TextSearchLabel1},
      {"TextSearchLabel2", TextSearchLabel2},
      {"TextDone", TextDone},
      {"TextGames", TextGames},
      {"TextEpilogue", TextEpilogue},
      {"TextEpilogueQuestion", TextEpilogueQuestion},
      {"TextEpilogueAnswer1", TextEpilogueAnswer1},
      {"TextEpilogueAnswer2", TextEpilogueAnswer2},
      {"TextEpilogueAnswer3", TextEpilogueAnswer3},
      {"TextEpilogueAnswer4", TextEpilogueAnswer4},
      {"TextEpilogueAnswer5", TextEpilogueAnswer5},
      {"TextEpilogueAnswer6", TextEpilogueAnswer6},
      {"TextEpilogueAnswer7", TextEpilogueAnswer7},
      {"TextReason", TextReason},
      {"TextEpilogueNext", TextEpilogueNext},
      {"TextAlreadyInstalled", TextAlreadyInstalled},
      {"TextSearchNotFound", TextSearchNotFound},
      {"TextUninstallProgram", TextUninstallProgram},
      {"TextServerUnavailable", TextServerUnavailable},
      {"TextSpaceNeeded", TextSpaceNeeded},
  };
  return keys;
}

// -1 until the first lookup decides the language. Two threads deciding at
// once compute the same value from the same constant.
std::atomic<int> g_language{-1};

// Replaces only the first "%s"; a second one stays as it is, and a text with none comes back
// unchanged. A lone "%" after it, as in "(%s %)", is left alone.
std::string FillFirst(const std::string& text, const std::string& value) {
  std::string result = text;
  std::string::size_type at = result.find("%s");
  if (at != std::string::npos) result.replace(at, 2, value);
  return result;
}

}  // namespace

// Relaxed ordering is enough here: the only value ever stored without the testing hook is derived
// from the same build constant, so racing first calls agree.
Language TextTable::CurrentLanguage() {
  int language = g_language.load(std::memory_order_relaxed);
  if (language < 0) {
    language = internal::LanguageFor(kBuildLanguage);
    g_language.store(language, std::memory_order_relaxed);
  }
  return static_cast<Language>(language);
}

// Out-of-range ids are not checked; the id is used directly as an offset into the current
// language's half.
const std::string& TextTable::Get(TextId id) { return internal::TextIn(CurrentLanguage(), id); }

// Returns a pointer into the static table for a known name; an unknown name comes back as the very
// pointer passed in, so its lifetime is then the caller's.
const char* TextTable::Get(const char* key) { return internal::TextIn(CurrentLanguage(), key); }

// Example: FillPercent("Preparing to install (%s %)", 42) gives "Preparing to install (42 %)".
std::string FillPercent(const std::string& text, int percent) {
  return FillFirst(text, std::to_string(percent));
}

// Same substitution as FillPercent with a ready string, e.g. "Installing %s" with a game's title.
std::string FillTitle(const std::string& text, const std::string& title) {
  return FillFirst(text, title);
}

namespace internal {

Language LanguageFor(const char* code) {
  // Exact, case-sensitive comparison: "en" or "EN " fall through to Russian.
  if (std::strcmp(code, "EN") == 0) return English;
  return Russian;  // "RU" and every unknown code
}

// Overrides the cached choice, so lookups made after it use the given language even when
// CurrentLanguage had already decided.
void SetBuildLanguageForTesting(const char* code) {
  g_language.store(LanguageFor(code), std::memory_order_relaxed);
}

const std::string& TextIn(Language language, TextId id) {
  // Russian is language 0 and English 1, matching the two halves of Texts().
  return Texts()[static_cast<int>(language) * kTextCount + static_cast<int>(id)];
}

const char* TextIn(Language language, const char* key) {
  const auto& keys = Keys();
  auto found = keys.find(key);
  // Returning the key itself lets a caller show the raw name instead of failing when a name has no
  // text.
  if (found == keys.end()) return key;
  return TextIn(language, found->second).c_str();
}

}  // namespace internal
}  // namespace lzelvo_setup
