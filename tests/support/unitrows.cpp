/*
 * Derives the expected CSV row from the simulated unit's own frame: two big-endian channel values,
 * the same values as volts, then four levels from bit 3 down to bit 0.
 */
#include "unitrows.h"

#include <QStringList>

#include "simunit.h"

QString expectedUnitRow(int sample, std::uint32_t frameIndex, const QString& time) {
    const auto f = SimUnit::frame(frameIndex);
    const int ch1 = f[1] * 256 + f[2];
    const int ch2 = f[3] * 256 + f[4];
    const auto volts = [](int raw) {
        // Integer arithmetic with a zero-padded remainder: 305 gives 3.05, not 3.5.
        return QStringLiteral("%1.%2").arg(raw / 100).arg(raw % 100, 2, 10, QChar('0'));
    };
    return QStringList{QString::number(sample),
                       time,
                       QString::number(ch1),
                       QString::number(ch2),
                       volts(ch1),
                       volts(ch2),
                       QString::number((f[5] >> 3) & 1),
                       QString::number((f[5] >> 2) & 1),
                       QString::number((f[5] >> 1) & 1),
                       QString::number(f[5] & 1)}
        .join(',');
}
