#pragma once

#include <QObject>
#include <QStringList>
#include <QVector>

#include <thread>

// Resolves the fonts a style sheet names on a worker thread while the window is built.
// The font database, its fallback lists and fontconfig's set-up are shared by every
// thread; done here, the window's first text does not wait for them. The fonts
// themselves are per thread and are still made where they are used.
class FontWarmup : public QObject
{
    Q_OBJECT
public:
    FontWarmup(const QVector<QStringList>& families, QObject* parent);
    // Waits for the worker: it uses the application's font database.
    ~FontWarmup() override;

    void wait();

    // Every distinct font-family list of the sheet, in order, names unquoted.
    static QVector<QStringList> sheetFamilies(const QString& sheet);

private:
    std::thread m_worker;
};
