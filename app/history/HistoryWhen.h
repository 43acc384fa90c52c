#pragma once

// The text of a History row's "When" cell, in the user's locale and time
// zone: the hour and minute alone for a row of today or yesterday, else the
// abbreviated weekday, the day, the abbreviated month, the hour and the
// minute, never the year; in the order and with the separators the locale
// uses ("Tue, Mar 5, 9:41 AM", "Di., 5. März, 09:41"). GUI thread.

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace Ui::HistoryWhen {

QString text(const QDateTime& date, bool timeOnly, const QLocale& locale = QLocale());

} // namespace Ui::HistoryWhen
