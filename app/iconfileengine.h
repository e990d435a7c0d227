#pragma once

#include <QIcon>
#include <QIconEngine>
#include <QImage>
#include <QVector>

#include <future>
#include <memory>

// An icon read from a file on a worker thread, image by image as QIcon reads a file:
// start-up goes on at once, and whatever first needs the icon's pixels (the window's
// creation, for its title bar) waits for the rest of the read there.
class IconFileEngine : public QIconEngine
{
public:
    explicit IconFileEngine(const QString& path);

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine* clone() const override;
    QString key() const override;
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    bool isNull() override;
#else
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) const override;
    void virtual_hook(int id, void* data) override;
#endif

    // Every image of the file, in its order; none for a file that cannot be read.
    static QVector<QImage> readImages(const QString& path);

private:
    struct Read
    {
        std::shared_future<QVector<QImage>> images;
        QIcon icon;
        bool done = false;
    };

    // The icon of the images read, made in the thread that asks (pixmaps are made in the
    // GUI thread only).
    const QIcon& icon() const;

    std::shared_ptr<Read> m_read;
};
