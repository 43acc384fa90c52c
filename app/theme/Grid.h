#pragma once

// A layout-checking aid: views mark regions as named areas and elements as
// named probes; a debugging overlay can draw an 8-point grid with the frames
// recorded for those names. In the shipped program marking records nothing
// and the overlay is never placed, so the aid changes nothing on screen.

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>

namespace Ui::GridProbes {

enum class Kind { area, probe };

QString rawValue(Kind kind);
std::optional<Kind> kindFromRaw(const QString& raw);

// One recorded frame, in window coordinates.
struct Probe {
    Kind kind = Kind::probe;
    QString name;
    QString area; // an area names itself
    std::optional<QString> edge; // "lead" is the only edge used
    double inset = 0; // the area's content inset; 0 for probes
    double x = 0, y = 0, width = 0, height = 0;

    bool operator==(const Probe&) const = default;
    QJsonObject toJson() const;
    // None when a member is missing or of the wrong type, or the kind is unknown.
    static std::optional<Probe> fromJson(const QJsonObject& object);
};

// The recorded frames. Nothing in the shipped program writes to it.
class Store : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QHash<QString, Probe>& probes() const { return m_probes; }
    const QHash<QString, QUuid>& owners() const { return m_owners; }

private:
    QHash<QString, Probe> m_probes;
    QHash<QString, QUuid> m_owners;
};

// Marks `widget` as an area; records nothing and leaves the widget unchanged.
void gridArea(QWidget* widget, const QString& name, double inset);
// Marks `widget` as a probe in `area`; records nothing and leaves it unchanged.
void gridProbe(QWidget* widget, const QString& name, const QString& area, const std::optional<QString>& edge = {});

// The positions of the grid lines across `length` points: 0, 8, 16, … up to
// and including `length` when it falls on the step.
QList<double> gridLines(double length);

// The overlay: the grid and the recorded frames of a store, passing every
// mouse event through. Never placed in the shipped program.
class GridOverlay : public QWidget {
    Q_OBJECT
public:
    explicit GridOverlay(const Store& store, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Store& m_store;
};

} // namespace Ui::GridProbes
