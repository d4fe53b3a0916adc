// The constants that tie a build to its game and language edition, and the
// addresses of the services it talks to. Everything here is fixed when the
// program is built; nothing is read from a file, the registry or the command
// line. All values are constant-initialised, so they are usable from any
// static initialiser and from any thread.
#pragma once

#include <cstddef>
#include <string>

#include "lz_edition.h"  // generated: LZ_GAME_ID, LZ_LANGUAGE

namespace lzelvo_setup {

// Product and file names.
inline constexpr const char kProductName[] = "Zelvo Vizo Zezori EN";
inline constexpr const char kLauncherExe[] = "launcherzelvo.exe";
inline constexpr const char kSetupExe[] = "game-center_setup.exe";
inline constexpr const char kLauncherAgentExe[] = "launcherzelvo_agent.exe";
inline constexpr const char kUninstallerExe[] = "uninstall.exe";
inline constexpr const char kGameListFile[] = "GameList.json";
inline constexpr const char kSetupVersion[] = "3.0.2";
// The uninstaller's one switch: remove without a window or a question (the
// entry's "QuietUninstallString"). The installing setup takes no switches.
inline constexpr const char kQuietSwitch[] = "/S";

// The game of this build: the build setting LZ_GAME_ID (cmake/LzEdition.cmake).
inline constexpr const char kGameId[] = LZ_GAME_ID;
inline constexpr const char kLauncherGameId[] = "8619CA4D34D52";
inline constexpr const char kGamesFolderName[] = "GamesZelvo";
inline constexpr const char kTempDirTemplate[] = "launcherzelvo_setup_XXXXXX";
// The launcher data folder below the local application-data folder, in its
// Windows form. Portable code builds the folder from the two names below with
// the platform's path join (platform/folders.h).
inline constexpr const char kLauncherDataSubdir[] = "\\zelvo\\launcher_en";
inline constexpr const char kPublisherDataDirName[] = "zelvo";
inline constexpr const char kLauncherDataDirName[] = "launcher_en";
inline constexpr const char kSplashImageName[] = "splash.jpg";

// Local file names of what the downloader fetches.
inline constexpr const char kDescriptorFileName[] = "setup_desc.json";
inline constexpr const char kGameMetaFileName[] = LZ_GAME_ID ".json";

// Service addresses. The hosts are build settings (cmake/LzSettings.cmake);
// the paths are fixed. Defined in the generated settings unit.
extern const char* const kDescriptorUrl;   // CDN, HTTPS: /game-center_en/setup_desc.json
extern const char* const kGameMetaUrl;     // CDN, plain HTTP: /launcher_test/meta/<kGameId>.json
extern const char* const kApiBaseUrl;      // launcher API, plain HTTP: /launcher/production
extern const char* const kProbeUrl;        // publisher's web site root, the connectivity probe
extern const char* const kLicenseUrl;      // licence agreement page, HTTPS: /pages/eula
extern const char* const kEventsUrl;       // analytics event collection: /events
extern const char* const kSentryStoreUrl;  // error-tracking store: /api/50/store/
// The error-tracking service's minidump endpoint (/api/50/minidump/): the
// crash dump's upload unless the build names a service-account key.
extern const char* const kSentryMinidumpUrl;
extern const char* const kSentryPublicKey;
extern const char* const kSentrySecretKey;
extern const char* const
    kOAuthTokenUrl;                    // OAuth 2.0 token endpoint: /oauth2/v4/token (JWT audience)
extern const char* const kOAuthScope;  // storage-only scope (devstorage.read_write)
extern const char* const kStorageBaseUrl;  // storage REST endpoint + /v0/b/<bucket>/o/
extern const char* const kServiceAccountEmail;
// PKCS#8 PEM text of the service account's private key. Empty when the build
// has none: the crash dump then goes to kSentryMinidumpUrl.
extern const char* const kServiceAccountKey;
// CA bundle file for TLS peer verification; empty means the system's store.
extern const char* const kCaBundle;
// True only in test builds against the local CA (LZ_TLS_NO_REVOKE): TLS
// skips the certificate revocation check, which Windows fails for a CA
// without a revocation list. Product builds check revocation.
extern const bool kTlsNoRevoke;

// A key the setup trusts to sign the setup descriptor: the publisher's name
// for it (the "key_id" of a signature) and its P-256 public key in PEM form.
struct ReleaseKey {
  const char* id;
  const char* public_key_pem;
};
// The build's trusted keys (LZ_RELEASE_KEYS), kReleaseKeyCount of them. None
// in a developer build, which takes unsigned descriptors.
extern const ReleaseKey* const kReleaseKeys;
extern const std::size_t kReleaseKeyCount;

// The title of the build's game shown in the window: the title of the first
// catalogue id equal to kGameId, or kGameId itself when none matches.
std::string GetGameTitle();

namespace internal {
// GetGameTitle for any game id; exposed for tests.
std::string GameTitleFor(const std::string& game_id);
}  // namespace internal

}  // namespace lzelvo_setup
