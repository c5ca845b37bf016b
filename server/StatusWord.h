// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The status words of the REST interface 1.0, byte for byte as clients compare them (including
// the one with spaces and the misspelt "folder_name_too_bid").
namespace StatusWord {
inline constexpr const char *logged = "logged";
inline constexpr const char *uploadOk = "upload_ok";
inline constexpr const char *folderExists = "s_folder_exists";
inline constexpr const char *createOk = "create_ok";
inline constexpr const char *shareOk = "share_ok";
inline constexpr const char *accountInfoOk = "get_account_info_ok";
inline constexpr const char *userInfo = "s_get_user_info";
inline constexpr const char *listingOk = "listing_ok";
inline constexpr const char *notLoggedIn = "not_logged_in";
inline constexpr const char *wrongAuthToken = "wrong auth token";
inline constexpr const char *applicationRestricted = "application_restricted";
inline constexpr const char *notEnoughFreeSpace = "not_enough_free_space";
inline constexpr const char *filesizeLimitExceeded = "filesize_limit_exceeded";
inline constexpr const char *accessDenied = "access_denied";
inline constexpr const char *uploadWrongFolderId = "upload_wrong_folder_id";
inline constexpr const char *uploadInvalidFileName = "upload_invalid_file_name";
inline constexpr const char *noParent = "no_parent";
inline constexpr const char *invalidFolderName = "invalid_folder_name";
inline constexpr const char *noFolderName = "e_no_folder_name";
inline constexpr const char *folderNameTooBig = "folder_name_too_bid";
inline constexpr const char *inputParams = "e_input_params";
inline constexpr const char *invalidLogin = "invalid_login";
inline constexpr const char *loginLimit = "login_limit";
inline constexpr const char *folderId = "e_folder_id";
// Not read by the client; the logout answer needs a word of its own.
inline constexpr const char *logoutOk = "logout_ok";
} // namespace StatusWord
