/*
 * Checks the sources that tell the program when the computer is under strain: heat, a power-saving
 * profile and memory stalls. Files in a temporary folder stand in for the kernel's, and a fake
 * clock moves the polling on, so a test writes new figures, advances the time or fires a trigger,
 * and then compares the level and the number of signals. The pure functions that turn figures into
 * levels are tested first, then the sources that read files and report changes. A file or zone
 * that is absent counts as no strain.
 */
#include "platform/MemoryPressure.h"
#include "platform/PowerProfile.h"
#include "platform/Thermal.h"

#include "tests/support/FakeClock.h"
#include "tests/support/FakePressure.h"
#include "tests/support/TempDir.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Platform;
using namespace std::chrono_literals;

namespace {

ThermalZone zone(qint64 temp, QList<ThermalZone::Trip> trips)
{
    return ThermalZone { temp, std::move(trips) };
}

// Lays a zone out as the kernel does under /sys/class/thermal, one value to a file with a newline
// after it. Calling it again for the same zone overwrites the temperature, which is how a test
// heats or cools it.
void writeZone(TestSupport::TempDir& dir, int n, qint64 temp, const QList<ThermalZone::Trip>& trips)
{
    const QString base = QStringLiteral("thermal_zone%1/").arg(n);
    dir.write(base + QStringLiteral("temp"), QByteArray::number(temp) + '\n');
    for (int i = 0; i < trips.size(); ++i) {
        dir.write(base + QStringLiteral("trip_point_%1_type").arg(i), trips[i].type.toLatin1() + '\n');
        dir.write(base + QStringLiteral("trip_point_%1_temp").arg(i), QByteArray::number(trips[i].temp) + '\n');
    }
}

// Thousandths of a degree Celsius: 85000 is 85 °C.
const QList<ThermalZone::Trip> laptopTrips {
    { QStringLiteral("active"), 60000 },
    { QStringLiteral("passive"), 85000 },
    { QStringLiteral("hot"), 95000 },
    { QStringLiteral("critical"), 105000 },
};

} // namespace

TEST(ThermalTest, ZoneTemperatureAgainstItsTripPoints)
{
    struct Case {
        qint64 temp;
        QList<ThermalZone::Trip> trips;
        ThermalState expected;
    };
    const QList<ThermalZone::Trip> onlyCritical { { QStringLiteral("critical"), 100000 } };
    // A threshold is reached at its exact value: 85000 against a passive trip of 85000 is already
    // serious. With only a critical trip at 100000, the margin of 5000 puts the limit at 95000, so
    // 94000 is still nominal. A trip at 0 must be passed over, or every temperature would lie
    // above it.
    const QList<Case> cases {
        { 40000, laptopTrips, ThermalState::nominal },
        { 60000, laptopTrips, ThermalState::fair },      // fans on
        { 75000, laptopTrips, ThermalState::fair },      // within 10 °C of throttling
        { 85000, laptopTrips, ThermalState::serious },   // throttling
        { 95000, laptopTrips, ThermalState::critical },  // hot
        { 94000, onlyCritical, ThermalState::nominal },
        { 95000, onlyCritical, ThermalState::critical }, // 5 °C before shutdown
        { 120000, {}, ThermalState::nominal },            // no trips, no judgement
        { 50000, { { QStringLiteral("passive"), 0 } }, ThermalState::nominal }, // unused trip
    };
    for (const Case& c : cases)
        EXPECT_EQ(thermalStateOf(zone(c.temp, c.trips)), c.expected) << c.temp;
}

TEST(ThermalTest, HottestZoneDecides)
{
    EXPECT_EQ(thermalStateOf(QList<ThermalZone> {}), ThermalState::nominal);
    // 40 °C alone is nominal and 90 °C is past the passive trip at 85 °C; the worse zone wins,
    // with no averaging.
    EXPECT_EQ(thermalStateOf({ zone(40000, laptopTrips), zone(90000, laptopTrips) }), ThermalState::serious);
}

TEST(ThermalTest, ReadsZonesAndSkipsUnreadableOnes)
{
    TestSupport::TempDir dir;
    writeZone(dir, 0, 50000, laptopTrips);
    dir.makeFolder(QStringLiteral("thermal_zone1")); // no temperature
    // Cooling devices stand beside the zones in the same kernel folder and must not be taken for
    // zones.
    dir.write(QStringLiteral("cooling_device0/type"), "Fan\n");
    const QList<ThermalZone> zones = readThermalZones(dir.path());
    ASSERT_EQ(zones.size(), 1);
    EXPECT_EQ(zones[0].temp, 50000);
    ASSERT_EQ(zones[0].trips.size(), 4);
    // The trips keep the order of their file numbers, so index 2 is trip_point_2.
    EXPECT_EQ(zones[0].trips[2].type, QStringLiteral("hot"));
    EXPECT_EQ(zones[0].trips[2].temp, 95000);
}

TEST(ThermalTest, SystemSourceTellsOnlyChanges)
{
    TestSupport::TempDir dir;
    TestSupport::FakeClock clock;
    writeZone(dir, 0, 50000, laptopTrips);
    SystemThermal thermal(clock, dir.path());
    QSignalSpy changed(&thermal, &ThermalSource::thermalStateChanged);
    // The first reading is there without the clock having moved.
    EXPECT_EQ(thermal.thermalState(), ThermalState::nominal);

    clock.advance(5s);
    EXPECT_EQ(changed.count(), 0);
    // 99 °C is past the hot trip at 95 °C, so the state jumps from nominal straight to critical
    // with a single signal.
    writeZone(dir, 0, 99000, laptopTrips);
    clock.advance(5s);
    EXPECT_EQ(thermal.thermalState(), ThermalState::critical);
    EXPECT_EQ(changed.count(), 1);
    clock.advance(5s);
    EXPECT_EQ(changed.count(), 1);
    // 86 °C lies between the passive and the hot trip. Cooling down is told as well as heating up.
    writeZone(dir, 0, 86000, laptopTrips);
    clock.advance(5s);
    EXPECT_EQ(thermal.thermalState(), ThermalState::serious);
    EXPECT_EQ(changed.count(), 2);
}

TEST(ThermalTest, ComputerWithoutZonesStaysNominalWithoutPolling)
{
    TestSupport::TempDir dir;
    TestSupport::FakeClock clock;
    SystemThermal thermal(clock, dir.path());
    EXPECT_EQ(thermal.thermalState(), ThermalState::nominal);
    // A timer left here would wake the computer again and again for a reading it cannot give.
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(PowerProfileTest, PowerSavingNames)
{
    EXPECT_TRUE(isPowerSaverProfile(QStringLiteral("power-saver")));
    EXPECT_FALSE(isPowerSaverProfile(QStringLiteral("balanced")));
    EXPECT_FALSE(isPowerSaverProfile(QStringLiteral("performance")));
    // The firmware's file has its own word for saving power, "low-power" where the daemon says
    // "power-saver", and its text ends with a newline that must not spoil the match.
    EXPECT_TRUE(isLowPowerPlatformProfile("low-power\n"));
    EXPECT_FALSE(isLowPowerPlatformProfile("quiet\n"));
    EXPECT_FALSE(isLowPowerPlatformProfile("balanced\n"));
}

TEST(PowerProfileTest, FirmwareProfileWithoutDaemon)
{
    TestSupport::TempDir dir;
    const QString file = dir.write(QStringLiteral("platform_profile"), "low-power\n");
    // The test home has no system bus of its own; the firmware file decides.
    SystemPowerProfile profile(file);
    // Where the daemon answers, its profile counts and not the file, so the expectations below
    // would not hold.
    if (profile.followsDaemon())
        GTEST_SKIP() << "power-profiles-daemon runs here";
    EXPECT_TRUE(profile.isLowPower());
    // The same object must see the new text, so the file is read again and not remembered from the
    // start.
    dir.write(QStringLiteral("platform_profile"), "balanced\n");
    EXPECT_FALSE(profile.isLowPower());
    EXPECT_FALSE(SystemPowerProfile(dir.filePath(QStringLiteral("missing"))).isLowPower());
}

TEST(MemoryPressureTest, ParsesStallFigures)
{
    const QByteArray text = "some avg10=12.50 avg60=3.00 avg300=0.50 total=123456\n"
                            "full avg10=1.25 avg60=0.00 avg300=0.00 total=456\n";
    // Only avg10 and total are kept of each line: first the two averages, "some" before "full",
    // then the two totals in the same order.
    EXPECT_EQ(parsePressure(text), (PressureFigures { { 12.5, 1.25 }, 123456, 456 }));
    // A text without its "full" line, or without totals, is refused whole; zeros filled in for the
    // gaps would pass for a calm machine.
    EXPECT_EQ(parsePressure("some avg10=1.00 avg60=0.00 avg300=0.00 total=1\n"), std::nullopt);
    EXPECT_EQ(parsePressure("some avg10=1.00\nfull avg10=1.00\n"), std::nullopt);
    EXPECT_EQ(parsePressure(""), std::nullopt);
}

TEST(MemoryPressureTest, LevelOfAStallShare)
{
    // The pair is the "some" share and then the "full" share, in percent. The warning begins at
    // exactly 5.
    EXPECT_EQ(memoryEventOf({ 0, 0 }), MemoryEvent::normal);
    EXPECT_EQ(memoryEventOf({ 4.99, 0 }), MemoryEvent::normal);
    EXPECT_EQ(memoryEventOf({ 5, 0 }), MemoryEvent::warning);
    EXPECT_EQ(memoryEventOf({ 30, 5 }), MemoryEvent::critical);
    // Totals count microseconds: 150'000 of 2'000'000 is 7.5 %, and the 3 of the "full" total make
    // 0.00015 %.
    const PressureFigures before { {}, 1'000'000, 500 };
    // 150 ms of 2 s is 7.5 %; totals that went back are no stall.
    EXPECT_EQ(stallShare(before, { {}, 1'150'000, 503 }, 2s), (PressureAverages { 7.5, 0.00015 }));
    EXPECT_EQ(stallShare(before, { {}, 10, 500 }, 2s), (PressureAverages { 0, 0 }));
}

// A trigger only wakes a look at the kernel's figures: the averages on the
// first look after a quiet time, the totals' growth over the window on every
// look after it. The level follows the figures alone, and goes as soon as
// they read normal.
TEST(MemoryPressureTest, TriggersWakeALookAndTheKernelsFiguresSetTheLevel)
{
    struct Step {
        std::optional<MemoryEvent> fired; // else a window passes
        QByteArray figures;               // what the file says then
        MemoryEvent level;
        int events;                       // told so far
    };
    struct Case {
        const char* name;
        QList<Step> steps;
    };
    // Its arguments are the "some" and "full" averages, then the "some" and "full" totals.
    const auto f = TestSupport::pressureFile;
    // In the third case "some" grows by 300'000 in both the second and the third step, but "full"
    // by 20'000 and then by 200'000, which alone turns the warning into critical. The fourth step
    // adds 150'000 and 5'000 and falls back to a warning; the last adds nothing and reads normal.
    // In the case fired again, the second trigger tells nothing by itself: the count stays at 1
    // until the next window's look makes it 2, though the level has not changed.
    const QList<Case> cases {
        { "fired with no stall accounted, as on a loaded machine",
          { { MemoryEvent::critical, f(0, 0, 1000, 10), MemoryEvent::normal, 0 },
            { MemoryEvent::warning, f(0, 0, 1000, 10), MemoryEvent::normal, 0 },
            { std::nullopt, f(0.01, 0, 1200, 13), MemoryEvent::normal, 0 },
            { std::nullopt, f(0.01, 0, 1200, 13), MemoryEvent::normal, 0 } } },
        { "averages confirm at once; the level goes when the totals stop",
          { { MemoryEvent::critical, f(30, 12, 5'000'000, 2'000'000), MemoryEvent::critical, 1 },
            { std::nullopt, f(30, 14, 5'400'000, 2'300'000), MemoryEvent::critical, 1 },
            // The averages still read high: they lag the stall by seconds.
            { std::nullopt, f(25, 11, 5'400'000, 2'300'000), MemoryEvent::normal, 2 },
            { std::nullopt, f(20, 9, 5'400'000, 2'300'000), MemoryEvent::normal, 2 } } },
        { "averages calm, the totals' growth over the window confirms",
          { { MemoryEvent::warning, f(0.5, 0, 100'000, 0), MemoryEvent::normal, 0 },
            { std::nullopt, f(1, 0, 400'000, 20'000), MemoryEvent::warning, 1 },
            { std::nullopt, f(4, 1, 700'000, 220'000), MemoryEvent::critical, 2 },
            { std::nullopt, f(6, 2, 850'000, 225'000), MemoryEvent::warning, 3 },
            { std::nullopt, f(6, 2, 850'000, 225'000), MemoryEvent::normal, 4 } } },
        { "fired again while critical: told again at the next look",
          { { MemoryEvent::critical, f(20, 10, 0, 0), MemoryEvent::critical, 1 },
            { MemoryEvent::critical, f(20, 10, 300'000, 300'000), MemoryEvent::critical, 1 },
            { std::nullopt, f(20, 10, 600'000, 600'000), MemoryEvent::critical, 2 },
            { std::nullopt, f(20, 10, 900'000, 900'000), MemoryEvent::critical, 2 } } },
        { "a file that cannot be read is no pressure",
          { { MemoryEvent::critical, "garbage", MemoryEvent::normal, 0 } } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        TestSupport::FakeClock clock;
        TestSupport::FakePressureTriggers triggers;
        // The file must be there before the source is made, since a source without one is not
        // armed.
        const QString file = dir.write(QStringLiteral("memory"), f(0, 0, 0, 0));
        PsiMemoryPressure source(clock, file, triggers);
        QList<MemoryEvents> told;
        QObject::connect(&source, &MemoryPressureSource::pressureEvent, &source,
                         [&told](MemoryEvents events) { told.append(events); });
        for (qsizetype i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            // Written before the trigger or the clock moves, because the look that follows reads
            // the file as it stands then.
            dir.write(QStringLiteral("memory"), step.figures);
            // A trigger has its look without the clock moving; a step without one lets a window
            // pass, so that the look already scheduled runs.
            if (step.fired)
                triggers.fire(*step.fired);
            else
                clock.advance(PsiMemoryPressure::kWindow);
            EXPECT_EQ(source.level(), step.level) << "step " << i;
            EXPECT_EQ(told.size(), step.events) << "step " << i;
            // last() may not be called on an empty list, and in some cases nothing is told at
            // first.
            if (!told.isEmpty()) {
                // What listeners heard last must agree with level(), so those who only follow the
                // signal are not left with an old state.
                EXPECT_EQ(told.last(), MemoryEvents(source.level())) << "step " << i;
            }
        }
        // Calm again, nothing more is looked at.
        clock.advance(PsiMemoryPressure::kWindow);
        // The extra window brings no growth in the totals. Once the level is normal no timer may
        // remain, or an idle machine would go on being polled until the next trigger.
        if (source.level() == MemoryEvent::normal) {
            EXPECT_EQ(clock.pendingTimers(), 0);
        }
    }
}

TEST(MemoryPressureTest, KernelWithoutPressureInformationReportsNothing)
{
    TestSupport::TempDir dir;
    TestSupport::FakeClock clock;
    // Without the kernel's file there is nothing to set a trigger on, so the source stays unarmed
    // and does not fall back to polling.
    PsiMemoryPressure source(clock, dir.filePath(QStringLiteral("no-such-file")));
    EXPECT_FALSE(source.isArmed());
    EXPECT_EQ(clock.pendingTimers(), 0);
    relieveAllocator(); // harmless at any time
}
