#include "app/shell/AppModel.h"

#include "app/shell/ProblemReports.h"

namespace Shell {

ProblemReports& AppModel::problemReports()
{
    if (!m_problemReports) {
        ProblemReports::Options options = ProblemReports::defaultOptions();
        options.reportsFolder = m_crashReportFolder;
        m_problemReports = std::make_unique<ProblemReports>(m_settings, m_clock, options);
    }
    return *m_problemReports;
}

void AppModel::checkForCrashReport()
{
    setPendingCrash(problemReports().checkForCrashReport());
}

void AppModel::sendProblemReport()
{
    const ProblemReports::Sent sent = problemReports().send(m_pendingCrash);
    if (sent.notice)
        setNotice(sent.notice);
    markCrashReportSeen();
}

void AppModel::markCrashReportSeen()
{
    problemReports().markSeen(m_pendingCrash);
    setPendingCrash(std::nullopt);
}

} // namespace Shell
