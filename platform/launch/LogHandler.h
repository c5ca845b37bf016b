// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QtGlobal>

// The program's diagnostics file: every qDebug, qWarning, qCritical and qFatal line goes to
// "<private temporary folder>/<application name><yyyy-MM-dd>.log", one file per day, appended to.
//
// Each line is "dd.MM.yyyy hh:mm:ss Level:" immediately followed by the message and "\r\n", and
// is flushed at once. Lines written by different threads never interleave. A fatal message ends
// the process after its line is on disk.
namespace LogHandler {

// true: opens the log and routes all diagnostics into it, and, when `passOn` holds, on to the
// handler it replaces (the toolkit's own prints them on standard error); false: restores the
// toolkit's default handler.
void install(bool enable, bool passOn = true);

void openLogFile();
void closeLogFile();

// Path of the open log file; empty when none is open.
QString logFilePath();

void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &text);

} // namespace LogHandler
