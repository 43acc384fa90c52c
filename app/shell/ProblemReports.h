#pragma once

// Crash reports and the problem report the user mails: offers the newest crash
// report of the program once, writes the masked report into a private folder
// (mode 0600) and opens a new mail with it attached through the user's mail
// program. Nothing is sent by the program itself. GUI thread; AppModel owns it
// and keeps the offered report in its `pendingCrash`.

#include "platform/Desktop.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace Platform {
class Clock;
class Settings;
}

namespace Shell {

class ProblemReports {
public:
    struct Options {
        // Where the program's crash reports lie.
        QString reportsFolder;
        // The private folder the report file is written to.
        QString outputFolder;
        QString version;
        // "Debian GNU/Linux 12 (bookworm), kernel 6.1.0"
        QString os;
        QString home;
        QString supportAddress;
        // Opens the mail and answers, possibly later, whether it was opened;
        // a second answer, "not opened", takes back an "opened" given early.
        std::function<void(const Platform::Desktop::Mail&, Platform::Clock&, std::function<void(bool opened)>)>
            composeMail;
        std::function<void(const QString& path)> reveal;
    };

    static const QString fileName; // "Tidewren Problem Report.txt"

    // The program's own folders, version, system and desktop.
    static Options defaultOptions();
    static QString systemVersion();

    ProblemReports(Platform::Settings& settings, Platform::Clock& clock, Options options = defaultOptions());

    // The crash report to offer at start, if any. The first start only
    // remembers the time: reports from before it are never offered.
    std::optional<QString> checkForCrashReport();
    // The offered report is dealt with: reports up to its date are not offered again.
    void markSeen(const std::optional<QString>& pendingCrash);

    struct Sent {
        // The report file attached to the mail; none when it could not be written.
        std::optional<QString> report;
        // What the main window tells the user, if anything.
        std::optional<QString> notice;
        // The notice given earlier that this one proves wrong: the window
        // takes it back, so the user never reads it after the correction.
        std::optional<QString> takesBack;
    };
    // Writes the report (with the masked crash report when there is one) and
    // opens the mail; `done` hears what happened once the mail program has
    // answered, and again, with the notice that takes the first back, when a
    // mail program that counted as opened fails after all. The caller marks
    // the crash report seen.
    void send(const std::optional<QString>& pendingCrash, std::function<void(Sent)> done);

    // Replaces the report file: the old one is removed first, the new one is
    // written privately; none when any step fails.
    static std::optional<QString> writeReport(const QString& folder, const QString& text);

private:
    Platform::Settings& m_settings;
    Platform::Clock& m_clock;
    Options m_options;
};

} // namespace Shell
