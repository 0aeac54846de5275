// What the server and nr must agree on to find each other on one machine: the companion paths,
// the connection profile (address and certificate of the loopback TLS channel) and the API key
// file beside it. Both programs link this library alone (OpenSSL and core only).
//
// Use:
//   server: Bundle() -> cli path; Path(cli) -> profile path; Write(path, addr, cert_der) when AI
//           access is on, Remove(path, cert_der) when it goes off or the server stops,
//           ClearKey(path) whenever the access mode changes.
//   nr:     Bundle() -> cli path; Path(cli); Read(path) -> address + certificate before every
//           command (never cached: both change at every server start); LoadKey(path) before a
//           keyed request; StoreKey(path, key) after pairing. Then Transport (aiconnect/tls.h).
// Every failure comes back as a core::Error whose message is the user-facing text.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace norrin::aiconnect {

// The user-facing messages of a profile or key that cannot be used.
inline constexpr std::string_view kMsgNotConnected =
    "未连接。请打开同目录的Norrin，在设置中开启 AI 接入";
inline constexpr std::string_view kMsgProfileInvalid = "本机连接无效，请重新开启 AI 接入";
inline constexpr std::string_view kMsgBadAddress = "无效的本机地址";
inline constexpr std::string_view kMsgNoKey =
    "尚未配置 API Key，请运行 nr ai connect 并请用户在系统窗口确认";
inline constexpr std::string_view kMsgKeyTooShort = "API Key 过短，未保存";

// Keys shorter than this are never stored and never loaded.
inline constexpr size_t kMinKeyBytes = 32;

struct BundlePaths {
  std::string cli;    // <folder of the running executable>/nr
  std::string guide;  // <folder>/norrin/SKILL.md
};

// The companion paths beside the running executable (symbolic links are not resolved).
core::Result<BundlePaths> Bundle();
// The rule behind Bundle, for a reported executable path and the working directory at start
// (empty when it was not available): a relative path is joined to that directory, with a leading
// "./" dropped first.
core::Result<BundlePaths> BundleFrom(std::string_view exe, std::string_view start_dir);

// The per-user configuration folder: $XDG_CONFIG_HOME (absolute), else $HOME/.config
// (macOS: $HOME/Library/Application Support).
core::Result<std::string> ConfigDir();
// <config>/norrin/ai/<sha256 hex of cli path>.json
core::Result<std::string> Path(std::string_view cli_path);
// The profile file name for a CLI path, without the folder.
std::string ProfileFileName(std::string_view cli_path);

// Stores content at target atomically: folders made with 0700, a ".profile-" temporary file
// (0600) in the target's folder renamed over the target; no temporary file is ever left behind.
core::Status Save(const std::string& target, std::string_view content);

// {"address":...,"certificate":<standard Base64 of the DER bytes>} stored with Save.
core::Status Write(const std::string& path, std::string_view address, std::string_view cert_der);
// The profile's JSON text (as Write stores it).
std::string EncodeProfile(std::string_view address, std::string_view cert_der);

struct Profile {
  std::string address;  // exactly https://127.0.0.1:PORT
  std::string cert;     // DER bytes, not parsed here
};
// A valid profile, or one of kMsgNotConnected, kMsgProfileInvalid, kMsgBadAddress.
core::Result<Profile> Read(const std::string& path);
// The checks of Read on file content already in memory.
core::Result<Profile> DecodeProfile(std::string_view content);
// True for exactly "https://127.0.0.1:" followed by a port number (digits only, 0..65535).
bool ValidAddress(std::string_view address);
// Deletes the profile only when it is valid and holds exactly cert_der, so an older server never
// deletes the profile of a newer one.
void Remove(const std::string& path, std::string_view cert_der);

// The key file: profile path + ".key", the key's bytes and nothing else.
std::string KeyPath(const std::string& profile_path);
core::Result<std::string> LoadKey(const std::string& profile_path);
core::Status StoreKey(const std::string& profile_path, std::string_view key);
void ClearKey(const std::string& profile_path);

}  // namespace norrin::aiconnect
