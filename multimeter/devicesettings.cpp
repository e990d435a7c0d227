/*
 * Loads and stores the meter list, the acquisition settings and the page choices through
 * QSettings. The load and save functions each obtain their own store from openStore, which looks
 * at the path kept by storeFile, so useStoreFile has to run before the first read or write it
 * should affect. Device fields and the interval are checked when read, not when saved.
 */
#include "devicesettings.h"

#include "addresslist.h"
#include "catalog.h"
#include "multimeterrules.h"

#include <QSettings>
#include <memory>

namespace DeviceSettings {
namespace {

QString& storeFile()
{
    static QString path;
    return path;
}

// The caller owns the returned object; the functions below hold it in a unique_ptr, and its
// destruction at their end writes pending changes out.
QSettings* openStore()
{
    if (!storeFile().isEmpty())
        return new QSettings(storeFile(), QSettings::IniFormat);
    return new QSettings(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
}

// A default name ("表%1" or its English) saved in one language reads in the interface's
// language; any other name is the user's and stays as typed.
QString storedName(const QString& stored)
{
    const char* const defaultFormat = "表%1";
    for (const QString& format : {QString::fromUtf8(defaultFormat), catalog().value(QString::fromUtf8(defaultFormat))}) {
        const int at = format.indexOf(QLatin1String("%1"));
        if (at < 0)
            continue;
        const QString head = format.left(at);
        const QString tail = format.mid(at + 2);
        // Demanding more characters than head and tail together leaves at least one for the
        // number, so a bare "表" stays a user's name while "表12" goes on with "12".
        if (stored.size() <= head.size() + tail.size() || !stored.startsWith(head) || !stored.endsWith(tail))
            continue;
        const QString number = stored.mid(head.size(), stored.size() - head.size() - tail.size());
        bool digits = true;
        for (const QChar c : number)
            digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        if (digits)
            return translate(defaultFormat).arg(number);
    }
    return stored;
}

} // namespace

void useStoreFile(const QString& path)
{
    storeFile() = path;
}

QVector<MeterDevice> loadDevices(int* dropped)
{
    QVector<MeterDevice> meters;
    std::unique_ptr<QSettings> s(openStore());
    const int stored = s->beginReadArray(QStringLiteral("multDevices"));
    const int n = qMin(stored, kMaxMeters);
    // With 300 stored entries n is 256 and dropped becomes 44.
    if (dropped)
        *dropped = stored - n;
    for (int i = 0; i < n; ++i) {
        s->setArrayIndex(i);
        MeterDevice m;
        const int addr = s->value(QStringLiteral("addr"), 1).toInt();
        // The range is tested on the int, before narrowing: 300 becomes 1 here, whereas a plain
        // cast to quint8 would give 44.
        m.addr = quint8(addr >= 1 && addr <= 255 ? addr : 1);
        m.name = storedName(s->value(QStringLiteral("name")).toString());
        m.host = s->value(QStringLiteral("host")).toString();
        const int port = s->value(QStringLiteral("port"), int(kDefaultMeterPort)).toInt();
        m.port = quint16(port >= 1 && port <= 65535 ? port : kDefaultMeterPort);
        meters.append(m);
    }
    // The array has to be closed first, or multAddrs would be looked up inside multDevices.
    s->endArray();
    if (!meters.isEmpty())
        return meters;
    const QVector<quint8> addrs = parseAddressList(s->value(QStringLiteral("multAddrs"), QStringLiteral("1")).toString());
    for (int j = 0; j < addrs.size(); ++j) {
        MeterDevice m;
        m.addr = addrs.at(j);
        // Numbered by position, not by address: of "3,7", address 7 gets the number 2.
        m.name = translate("表%1").arg(j + 1);
        meters.append(m);
    }
    return meters;
}

void saveDevices(const QVector<MeterDevice>& meters)
{
    std::unique_ptr<QSettings> s(openStore());
    // A shorter list must not leave the tail of a longer one behind.
    s->remove(QStringLiteral("multDevices"));
    // An empty list is stored with size 0, so the next loadDevices falls back to multAddrs.
    s->beginWriteArray(QStringLiteral("multDevices"), meters.size());
    for (int i = 0; i < meters.size(); ++i) {
        s->setArrayIndex(i);
        s->setValue(QStringLiteral("addr"), int(meters.at(i).addr));
        s->setValue(QStringLiteral("name"), meters.at(i).name);
        s->setValue(QStringLiteral("host"), meters.at(i).host);
        s->setValue(QStringLiteral("port"), int(meters.at(i).port));
    }
    s->endArray();
}

int baudRate()
{
    std::unique_ptr<QSettings> s(openStore());
    return s->value(QStringLiteral("multBaud"), kDefaultMultBaud).toInt();
}

int interval()
{
    std::unique_ptr<QSettings> s(openStore());
    // A hand-edited store may hold anything; the dialog's range is what the page runs.
    bool ok = false;
    // Read as 64 bits so that a huge number is clamped instead of failing: 5000000000 gives 3600,
    // -5 gives 0, and text that is no number gives the default.
    const qlonglong v = s->value(QStringLiteral("multInterval"), kDefaultMultInterval).toLongLong(&ok);
    return ok ? int(qBound(qlonglong(0), v, qlonglong(kMaxSampleIntervalS))) : kDefaultMultInterval;
}

void saveAcquisition(int baud, int intervalSeconds)
{
    std::unique_ptr<QSettings> s(openStore());
    s->setValue(QStringLiteral("multBaud"), baud);
    s->setValue(QStringLiteral("multInterval"), intervalSeconds);
}

PageChoices pageChoices()
{
    std::unique_ptr<QSettings> s(openStore());
    PageChoices c;
    c.model = s->value(QStringLiteral("multModel")).toString();
    c.port = s->value(QStringLiteral("multPort")).toString();
    // Any text but "net", or none, means serial.
    c.tcpMode = s->value(QStringLiteral("multLinkMode")).toString() == QLatin1String("net");
    return c;
}

void savePageChoices(const PageChoices& c)
{
    std::unique_ptr<QSettings> s(openStore());
    s->setValue(QStringLiteral("multModel"), c.model);
    s->setValue(QStringLiteral("multPort"), c.port);
    s->setValue(QStringLiteral("multLinkMode"), c.tcpMode ? QStringLiteral("net") : QStringLiteral("serial"));
}

} // namespace DeviceSettings
