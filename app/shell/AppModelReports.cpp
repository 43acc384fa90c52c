/*
 * Hands the model's crash report work to a ProblemReports object, which is built on the first call
 * with the model's settings, clock and report folder. A report that is found waits in the model as
 * the pending crash; sending it or marking it seen clears it.
 */
#include "app/shell/AppModel.h"

#include "app/shell/ProblemReports.h"

#include <QPointer>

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
    // The mail program answers later; the report is dealt with from now on.
    problemReports().send(m_pendingCrash, [self = QPointer<AppModel>(this)](ProblemReports::Sent sent) {
        if (!self)
            return;
        if (sent.takesBack)
            self->takeBackNotice(*sent.takesBack);
        if (sent.notice)
            self->setNotice(sent.notice);
    });
    markCrashReportSeen();
}

void AppModel::markCrashReportSeen()
{
    // Needs the pending crash, so it runs before the next line empties it.
    problemReports().markSeen(m_pendingCrash);
    setPendingCrash(std::nullopt);
}

} // namespace Shell
