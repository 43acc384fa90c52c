#pragma once

// A PDF assembled from its objects by hand, for tests that need a page laid
// out exactly (a rotated page, a text layer in a standard font) without a
// PDF library writing it.

#include <QByteArray>
#include <QList>

namespace TestSupport {

// The objects are numbered from 1 in their order; the first is the catalog.
QByteArray handMadePdf(const QList<QByteArray>& objects);

} // namespace TestSupport
