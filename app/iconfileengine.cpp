/*
 * Reads an icon file's images on a separate thread and answers QIcon's calls through an ordinary
 * QIcon built from them. The paint, size, pixmap and null queries go through icon(), which blocks
 * until the read ends, converts the images once and keeps the result. Copies of an engine share
 * that state.
 */
#include "iconfileengine.h"

#include <QImageReader>
#include <QPixmap>

IconFileEngine::IconFileEngine(const QString& path) : m_read(std::make_shared<Read>())
{
    // The path is captured by value, since the read can outlast the caller's string.
    m_read->images = std::async(std::launch::async, [path] { return readImages(path); }).share();
}

QVector<QImage> IconFileEngine::readImages(const QString& path)
{
    // As QIcon's own file reading: image after image until one does not read.
    QVector<QImage> images;
    QImageReader reader(path);
    for (;;) {
        const QImage image = reader.read();
        // An invalid size means the read failed; if it is the first one, the list stays empty and
        // the icon null.
        if (!image.size().isValid())
            break;
        images << image;
        if (!reader.jumpToNextImage())
            break;
    }
    return images;
}

const QIcon& IconFileEngine::icon() const
{
    if (!m_read->done) {
        for (const QImage& image : m_read->images.get())
            m_read->icon.addPixmap(QPixmap::fromImage(image));
        m_read->done = true;
    }
    return m_read->icon;
}

void IconFileEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    icon().paint(painter, rect, Qt::AlignCenter, mode, state);
}

QSize IconFileEngine::actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().actualSize(size, mode, state);
}

QPixmap IconFileEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    return icon().pixmap(size, mode, state);
}

QIconEngine* IconFileEngine::clone() const
{
    // The copy shares m_read, so the file is neither read nor converted again for it.
    return new IconFileEngine(*this);
}

QString IconFileEngine::key() const
{
    return QStringLiteral("IconFileEngine");
}

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
QList<QSize> IconFileEngine::availableSizes(QIcon::Mode mode, QIcon::State state)
{
    return icon().availableSizes(mode, state);
}

bool IconFileEngine::isNull()
{
    return icon().isNull();
}
#else
QList<QSize> IconFileEngine::availableSizes(QIcon::Mode mode, QIcon::State state) const
{
    return icon().availableSizes(mode, state);
}

void IconFileEngine::virtual_hook(int id, void* data)
{
    // Qt 5 asks whether the engine is null through this hook, with data pointing to the bool to
    // fill.
    if (id == QIconEngine::IsNullHook) {
        *static_cast<bool*>(data) = icon().isNull();
        return;
    }
    QIconEngine::virtual_hook(id, data);
}
#endif
