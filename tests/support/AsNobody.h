#pragma once

// A test running as root that checks what another user meets: it leaves
// files in a folder of nobody's and runs itself again as nobody.

#include "tests/support/TestEnvironment.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace TestSupport {

// A temporary folder of nobody's that nobody reaches, for a test running as
// root that leaves files there for nobody to open; null with `whyNot` set
// when this run cannot give one, and then the test is skipped. A folder that
// cannot be made or given away is also a failure of the test.
std::unique_ptr<QTemporaryDir> folderOfNobodys(std::string& whyNot);
// The test that is running, run again by this program as nobody, with
// `variable` set to `value` and its temporary folders in `folder` (of
// nobody's): a failure names what went wrong in that run, and `whyNot` is
// set when it could not run there, and then the test is skipped.
::testing::AssertionResult passesAsNobody(
    const QString& folder, const char* variable, const QString& value, int timeoutMs, std::string& whyNot);
// The same for the root run of a test: skipped where it cannot run as
// nobody, failed where it failed there. The caller returns after it.
void runAgainAsNobody(const QString& folder, const char* variable, const QString& value, int timeoutMs);

} // namespace TestSupport
