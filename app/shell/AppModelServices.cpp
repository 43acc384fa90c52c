#include "app/shell/AppModel.h"

#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>

namespace Shell {

namespace {

const QString kProblemReportSeen = QStringLiteral("problemReport.seen");

} // namespace

void AppModel::checkForCrashReport()
{
    const std::optional<QDateTime> seen = m_settings.dateValue(kProblemReportSeen);
    if (!seen) {
        // A first start offers no report from before the program was used.
        m_settings.setDate(kProblemReportSeen, m_clock.now());
        return;
    }
    const QFileInfoList reports = QDir(m_crashReportFolder)
                                      .entryInfoList({ QStringLiteral("Tidewren-*.ips") }, QDir::Files, QDir::Time);
    std::optional<QString> newest;
    for (const QFileInfo& report : reports) {
        if (report.lastModified().toUTC() > *seen) {
            newest = report.absoluteFilePath();
            break;
        }
    }
    setPendingCrash(newest);
}

void AppModel::sendProblemReport()
{
    // The report and its mail come with the problem-report service.
}

} // namespace Shell
