#include "mainwindow.h"

#include "catalog.h"
#include "harmonicpanel.h"
#include "recordpanel.h"
#include "settingsmatch.h"
#include "waveformpanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>

namespace {

constexpr int MinAddr = 1;
constexpr int MaxAddr = 255;
constexpr int DefaultNetPort = 2000;

QStringList itemTexts(const QComboBox* combo)
{
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

} // namespace

void MainWindow::loadSettings()
{
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));

        const int model = matchModelItem(itemTexts(m_modelCombo), s.value(QStringLiteral("model")).toString());
        if (model >= 0)
            m_modelCombo->setCurrentIndex(model);
        applyProfile();

        m_baudCombo->setCurrentText(s.value(QStringLiteral("baud"), QStringLiteral("115200")).toString());

        const int addr = s.value(QStringLiteral("addr"), 1).toInt();
        m_addrSpin->setValue(addr >= MinAddr && addr <= MaxAddr ? addr : 1);

        m_ipEdit->setText(s.value(QStringLiteral("netHost")).toString());
        m_netPortSpin->setValue(s.value(QStringLiteral("netPort"), DefaultNetPort).toInt());

        const bool net = s.value(QStringLiteral("linkMode")).toString() == QLatin1String("net");
        m_linkModeCombo->setCurrentIndex(net ? 1 : 0);
        m_serialGroup->setVisible(!net);
        m_netGroup->setVisible(net);

        const QString savedPort = s.value(QStringLiteral("port")).toString();
        const int port = matchPortItem(itemTexts(m_portCombo), savedPort);
        if (port >= 0)
            m_portCombo->setCurrentIndex(port);
        else if (!savedPort.trimmed().isEmpty() && savedPort != QLatin1String("(无串口)"))
            m_portCombo->setEditText(savedPort.trimmed());   // not detected now, still the user's port
    }
    m_waveformPanel->loadSettings();
    m_recordPanel->loadRecordSettings();
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        m_harmonicPanel->setCurrentUnit(s.value(QStringLiteral("harmUnit"), 0).toInt());
    }

    // Only now, so that restoring the values above does not write them back.
    const auto save = [this] { saveSettings(); };
    connect(m_modelCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_linkModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_portCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_portCombo->lineEdit(), &QLineEdit::editingFinished, this, save);
    connect(m_baudCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_addrSpin, qOverload<int>(&QSpinBox::valueChanged), this, save);
}

void MainWindow::saveSettings()
{
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("model"), m_modelCombo->currentText());
        const QString portText = m_portCombo->currentText().trimmed();
        const bool placeholder = portText == translate("(无串口)") || portText == QStringLiteral("(无串口)");
        s.setValue(QStringLiteral("port"),
                   placeholder ? QString() : portText.section(QLatin1Char(' '), 0, 0));
        s.setValue(QStringLiteral("baud"), m_baudCombo->currentText());
        s.setValue(QStringLiteral("addr"), m_addrSpin->value());
        s.setValue(QStringLiteral("linkMode"), m_session->isNetMode() ? QStringLiteral("net") : QStringLiteral("serial"));
        s.setValue(QStringLiteral("netHost"), m_ipEdit->text().trimmed());
        s.setValue(QStringLiteral("netPort"), m_netPortSpin->value());
        s.setValue(QStringLiteral("harmUnit"), m_harmonicPanel->currentUnit());
    }
    m_waveformPanel->saveSettings();
    m_recordPanel->saveRecordSettings();
}
