/*
 * Asks for the size of a chart image: the size on screen, which is the default, or a width and
 * height typed in. The constructor ties the two number fields to the second radio button, and
 * chosenSize() reads the choice back from the widgets.
 */
#include "imagesizedialog.h"

#include "catalog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {
QSpinBox* sideSpin(const char* name, int value)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(ImageSizeDialog::MinSide, ImageSizeDialog::MaxSide);
    // A chart smaller or larger than the limits starts at the nearest one: a width of 80 shows as
    // 100.
    spin->setValue(std::clamp(value, ImageSizeDialog::MinSide, ImageSizeDialog::MaxSide));
    spin->setSuffix(QStringLiteral(" px"));
    return spin;
}
} // namespace

ImageSizeDialog::ImageSizeDialog(const QSize& shown, QWidget* parent) : QDialog(parent), m_shown(shown)
{
    setWindowTitle(translate("图片尺寸"));
    auto* layout = new QVBoxLayout(this);
    m_shownRadio = new QRadioButton(translate("显示尺寸 (%1 × %2)").arg(shown.width()).arg(shown.height()));
    m_shownRadio->setObjectName(QStringLiteral("shownSizeRadio"));
    m_shownRadio->setChecked(true);
    layout->addWidget(m_shownRadio);
    auto* chosenRadio = new QRadioButton(translate("指定尺寸"));
    chosenRadio->setObjectName(QStringLiteral("chosenSizeRadio"));
    layout->addWidget(chosenRadio);

    auto* sides = new QHBoxLayout;
    sides->setContentsMargins(24, 0, 0, 0);
    m_width = sideSpin("imageWidthSpin", shown.width());
    m_height = sideSpin("imageHeightSpin", shown.height());
    sides->addWidget(new QLabel(translate("宽")));
    sides->addWidget(m_width);
    sides->addWidget(new QLabel(translate("高")));
    sides->addWidget(m_height);
    sides->addStretch();
    layout->addLayout(sides);
    // The fields start disabled by hand because toggled() fires on a change, not for the initial
    // state. After that it switches them on and off with the radio button.
    for (QSpinBox* spin : {m_width, m_height}) {
        spin->setEnabled(false);
        connect(chosenRadio, &QRadioButton::toggled, spin, &QWidget::setEnabled);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QSize ImageSizeDialog::chosenSize() const
{
    // The shown size is returned as it was given, without the limits of the fields, so a chart 80
    // wide stays 80. The answer does not tell whether the dialog was accepted; the caller learns
    // that from the dialog's result.
    return m_shownRadio->isChecked() ? m_shown : QSize(m_width->value(), m_height->value());
}
