/*
 * Asks for a size and a path, renders the image at that size and writes it as PNG. The overload
 * for a finished picture wraps it in a scaling renderer and takes the same path.
 */
#include "chartimage.h"

#include "catalog.h"
#include "exportpath.h"
#include "imagesizedialog.h"
#include "userprompt.h"

#include <QDateTime>
#include <QPainter>
#include <QSaveFile>

QString saveChartImage(QWidget* parent, const ChartRenderer& render, const QSize& shown, const QString& namePattern)
{
    ImageSizeDialog sizeDialog(shown, parent);
    if (UserPrompt::exec(&sizeDialog) != QDialog::Accepted)
        return QString();
    const QSize size = sizeDialog.chosenSize();
    const QString name = namePattern.arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = UserPrompt::saveFileName(parent, translate("保存图片"), defaultExportPath(name),
                                                  translate("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return QString();
    // Rendering waits until both dialogs are accepted, so a cancel costs no drawing.
    const QImage image = render(size);
    QSaveFile file(path);
    // commit() runs only after a complete encode; otherwise the QSaveFile is destroyed uncommitted
    // and its temporary data is discarded.
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit())
        return translate("已保存图片到 %1").arg(path);
    return translate("保存图片失败: %1").arg(file.errorString().isEmpty() ? path : file.errorString());
}

QString saveChartImage(QWidget* parent, const QImage& image, const QString& namePattern)
{
    const auto scaled = [&image](const QSize& size) {
        if (size == image.size())
            return image;
        QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
        canvas.fill(Qt::white);
        // The aspect ratio is kept and the rest stays white: an 800x400 picture on a 1000x1000
        // canvas becomes 1000x500, drawn 250 pixels from the top.
        const QImage fitted = image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QPainter(&canvas).drawImage((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2, fitted);
        return canvas;
    };
    return saveChartImage(parent, scaled, image.size(), namePattern);
}
