#pragma once

// What the quit tests share: a store that watches Downloads with one rule
// for notes, and the real program started on it as a user starts it.

#include "tests/support/TempDir.h"

#include <QProcess>
#include <QSet>
#include <QString>

#include <gtest/gtest.h>

namespace Session {

// Makes the store at `storePath`: `downloads` watched, with one rule,
// "Notes", that moves text files into `notes`. `handled` are the files the
// folder held when it was added, which only Sort Now sorts.
::testing::AssertionResult makeNotesStore(
    const QString& storePath, const QString& downloads, const QString& notes, const QSet<quint64>& handled = {});

// Starts `program`, the real tidewren, in `home`; success once its start is
// done: its handler for SIGTERM is in place and its event loop about to run.
::testing::AssertionResult startProgram(QProcess& program, const TestSupport::TempDir& home);

} // namespace Session
