#include "chartimage.h"

#include "catalog.h"
#include "exportpath.h"
#include "userprompt.h"

#include <QDateTime>
#include <QSaveFile>

QString saveChartImage(QWidget* parent, const QImage& image, const QString& namePattern)
{
    const QString name = namePattern.arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    const QString path = UserPrompt::saveFileName(parent, translate("保存图片"), defaultExportPath(name),
                                                  translate("PNG 图片 (*.png)"));
    if (path.isEmpty())
        return QString();
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG") && file.commit())
        return translate("已保存图片到 %1").arg(path);
    return translate("保存图片失败: %1").arg(file.errorString().isEmpty() ? path : file.errorString());
}
