// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReplyReader.h"

#include "LogLine.h"
#include "SecretText.h"
#include "XmlBounds.h"

#include <QDebug>
#include <QDomDocument>

#include <cmath>

QHash<QString, NimNet::RESPONSE_STATUS> ReplyReader::statusTable()
{
    // The service's own words, byte for byte: "wrong auth token" has spaces and
    // "folder_name_too_bid" its historical spelling.
    return {
        {QStringLiteral("logged"), NimNet::LOGGED},
        {QStringLiteral("upload_ok"), NimNet::UPLOAD_OK},
        {QStringLiteral("get_ticket_ok"), NimNet::GET_TICKET_OK},
        {QStringLiteral("s_folder_exists"), NimNet::S_FOLDER_EXISTS},
        {QStringLiteral("create_ok"), NimNet::CREATE_OK},
        {QStringLiteral("share_ok"), NimNet::SHARE_OK},
        {QStringLiteral("get_account_info_ok"), NimNet::GET_ACCOUNT_INFO_OK},
        {QStringLiteral("s_get_user_info"), NimNet::S_GET_USER_INFO},
        {QStringLiteral("get_auth_token_ok"), NimNet::GET_AUTH_TOKEN_OK},
        {QStringLiteral("listing_ok"), NimNet::LISTING_OK},
        {QStringLiteral("not_logged_in"), NimNet::NOT_LOGGED_IN},
        {QStringLiteral("get_auth_token_error"), NimNet::GET_AUTH_TOKEN_ERROR},
        {QStringLiteral("wrong auth token"), NimNet::WRONG_AUTH_TOKEN},
        {QStringLiteral("application_restricted"), NimNet::APPLICATION_RESTRICTED},
        {QStringLiteral("upload_some_files_failed"), NimNet::UPLOAD_SOME_FILES_FAILED},
        {QStringLiteral("not_enough_free_space"), NimNet::NOT_ENOUGH_FREE_SPACE},
        {QStringLiteral("filesize_limit_exceeded"), NimNet::FILESIZE_LIMIT_EXCEEDED},
        {QStringLiteral("access_denied"), NimNet::ACCESS_DENIED},
        {QStringLiteral("upload_wrong_folder_id"), NimNet::UPLOAD_WRONG_FOLDER_ID},
        {QStringLiteral("upload_invalid_file_name"), NimNet::UPLOAD_INVALID_FILE_NAME},
        {QStringLiteral("no_parent"), NimNet::NO_PARENT},
        {QStringLiteral("invalid_folder_name"), NimNet::INVALID_FOLDER_NAME},
        {QStringLiteral("e_no_access"), NimNet::E_NO_ACCESS},
        {QStringLiteral("e_no_folder_name"), NimNet::E_NO_FOLDER_NAME},
        {QStringLiteral("folder_name_too_bid"), NimNet::FOLDER_NAME_TOO_BIG},
        {QStringLiteral("e_input_params"), NimNet::E_INPUT_PARAMS},
        {QStringLiteral("invalid_login"), NimNet::INVALID_LOGIN},
        {QStringLiteral("login_limit"), NimNet::LOGIN_LIMIT},
        {QStringLiteral("e_folder_id"), NimNet::E_FOLDER_ID},
    };
}

ReplyReader::Reading ReplyReader::read(const QByteArray &body,
                                       const QHash<QString, NimNet::RESPONSE_STATUS> &table)
{
    Reading reading;
    const int nul = body.indexOf('\0');
    QString text = QString::fromUtf8(nul < 0 ? body : body.left(nul));

    const auto bare = table.constFind(text);
    if (bare != table.constEnd()) {
        LogLine(reading.log) << "Not a XML response!: " << text;
        reading.status = bare.value();
        SecretText::wipe(text);
        return reading;
    }

    QDomDocument document;
    QString message;
    int line = 0;
    int column = 0;
    auto fail = [&](auto &&explain) {
        explain();
        LogLine(reading.log) << "XML Was: " << SecretText::masked(text);
        SecretText::wipe(text);
        reading.status = NimNet::XML_ERROR;
        return reading;
    };

    // The answer is scanned before the DOM is built: the DOM parser's recursion would overflow
    // the stack on deep nesting.
    const XmlBounds::Verdict verdict = XmlBounds::check(text, XmlBounds::reply);
    if (verdict.malformed) {
        return fail([&] {
            LogLine(reading.log) << "XML Error: Parse error at line " << verdict.line << ", "
                                 << "column " << verdict.column << ": " << verdict.reason;
        });
    }
    if (!verdict.ok) {
        return fail([&] { LogLine(reading.log) << "XML Error: Refused: " << verdict.reason; });
    }
    if (!document.setContent(text, false, &message, &line, &column)) {
        return fail([&] {
            LogLine(reading.log) << "XML Error: Parse error at line " << line << ", "
                                 << "column " << column << ": " << message;
        });
    }
    reading.root = document.documentElement();
    if (reading.root.tagName() != QLatin1String("response"))
        return fail([&] {
            LogLine(reading.log) << "XML Error: Not a response file"
                                 << "\n";
        });
    const QDomNode first = reading.root.firstChild();
    if (first.isNull())
        return fail([&] { LogLine(reading.log) << "XML Error: child is NULL"; });
    if (first.nodeName() != QLatin1String("status"))
        return fail([&] { LogLine(reading.log) << "XML Error: node name not a \"status\"\n"; });

    reading.status = table.value(first.toElement().text(), NimNet::UNKNOWN_STATUS);
    SecretText::wipe(text);
    return reading;
}

double ReplyReader::number(const QDomElement &element)
{
    if (element.isNull())
        return 0;
    bool ok = false;
    const double value = element.text().trimmed().toDouble(&ok);
    // "nan" and "inf" parse, but are no byte count, and a NaN limit has no integer form.
    return ok && std::isfinite(value) ? value : 0;
}
