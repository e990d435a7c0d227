/*
 * Restores the window's controls from the settings store and writes them back. loadSettings reads
 * the link and model values, turning stored texts into selector items through settingsmatch and
 * numbers into valid ones through settingslimits, and finally connects the controls to
 * saveSettings. What belongs to the waveform, record and harmonic pages is handled separately, in
 * loadLatePageSettings and behind the pagesBuilt() checks, because those pages may not exist yet.
 * Each QSettings object is opened with the same two names; another pair would be another store.
 */
#include "mainwindow.h"

#include "catalog.h"
#include "harmonicpanel.h"
#include "recordpanel.h"
#include "settingslimits.h"
#include "settingsmatch.h"
#include "statustimes.h"
#include "waveformpanel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSettings>
#include <QSpinBox>
#include <QStatusBar>
#include <QTimer>

namespace {

// Plain texts in item order, so that an index found in the list is also the index in the combo.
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
        // This only collects what to report. The correction itself happens again at each
        // limitedSetting call below.
        const QStringList corrected = correctedSettings(s);
        if (!corrected.isEmpty()) {
            // After the constructor's own first message, which would replace it.
            const QString note = translate("设置里有超出范围的数值, 已修正: %1").arg(corrected.join(QStringLiteral(", ")));
            QTimer::singleShot(0, this, [this, note] { statusBar()->showMessage(note, StatusTime::Procedure); });
        }

        const int model = matchModelItem(itemTexts(m_modelCombo), s.value(QStringLiteral("model")).toString());
        if (model >= 0)
            m_modelCombo->setCurrentIndex(model);
        // Runs whether or not a stored model matched; without a match the combo keeps the item it
        // had.
        applyProfile();

        m_baudCombo->setCurrentText(s.value(QStringLiteral("baud"), QStringLiteral("115200")).toString());

        m_addrSpin->setValue(limitedSetting(s, QStringLiteral("addr")));

        m_ipEdit->setText(s.value(QStringLiteral("netHost")).toString());
        m_netPortSpin->setValue(limitedSetting(s, QStringLiteral("netPort")));

        // Only the exact text "net" selects the network link. An absent key or any other text
        // means serial, which is index 0.
        const bool net = s.value(QStringLiteral("linkMode")).toString() == QLatin1String("net");
        m_linkModeCombo->setCurrentIndex(net ? 1 : 0);
        // Set directly, because setCurrentIndex emits no change signal when the index is already
        // the current one.
        m_serialGroup->setVisible(!net);
        m_netGroup->setVisible(net);

        const QString savedPort = s.value(QStringLiteral("port")).toString();
        const int port = matchPortItem(itemTexts(m_portCombo), savedPort);
        if (port >= 0)
            m_portCombo->setCurrentIndex(port);
        // The placeholder item, saved in either language, is no port of the user's.
        else if (!savedPort.trimmed().isEmpty() && savedPort != QString::fromUtf8("(无串口)")
                 && savedPort != catalog().value(QString::fromUtf8("(无串口)")))
            m_portCombo->setEditText(savedPort.trimmed());   // not detected now, still the user's port
    }
    if (pagesBuilt())
        loadLatePageSettings();

    // Only now, so that restoring the values above does not write them back.
    const auto save = [this] { saveSettings(); };
    connect(m_modelCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_linkModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_portCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    // A typed port name need not change the current index, so the line edit needs its own
    // connection. The combo has to be editable, or lineEdit() would be null.
    connect(m_portCombo->lineEdit(), &QLineEdit::editingFinished, this, save);
    connect(m_baudCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, save);
    connect(m_addrSpin, qOverload<int>(&QSpinBox::valueChanged), this, save);
}

// Uses all three panels without a null check, so it may run only when pagesBuilt() holds.
void MainWindow::loadLatePageSettings()
{
    m_waveformPanel->loadSettings();
    {
        // The page takes any number its spin boxes can show and 0 for no number at all
        // (the fastest interval); a corrected value replaces what it took.
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        for (const char* name : {"interval", "xWindow"}) {
            const QString key = QStringLiteral("wave/") + QLatin1String(name);
            auto* spin = m_waveformPanel->findChild<QSpinBox*>(QLatin1String(name) + QStringLiteral("Spin"));
            // With the key absent the spin box keeps what the page gave it, rather than the
            // table's fallback. A stored wave/interval of 5000 becomes 3600 here.
            if (spin && s.contains(key))
                spin->setValue(limitedSetting(s, key));
        }
    }
    m_recordPanel->loadRecordSettings();
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        m_harmonicPanel->setCurrentUnit(limitedSetting(s, QStringLiteral("harmUnit")));
    }
}

void MainWindow::saveSettings()
{
    {
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("model"), m_modelCombo->currentText());
        const QString portText = m_portCombo->currentText().trimmed();
        // Compared with both the translated and the untranslated text, since the item may show
        // either one.
        const bool placeholder = portText == translate("(无串口)") || portText == QStringLiteral("(无串口)");
        // Only the part before the first space is kept: "COM3 USB Serial" is stored as "COM3",
        // which matchPortItem finds again as the start of an item even if the description has
        // changed. The placeholder is stored as an empty text, which selects nothing on loading.
        s.setValue(QStringLiteral("port"),
                   placeholder ? QString() : portText.section(QLatin1Char(' '), 0, 0));
        s.setValue(QStringLiteral("baud"), m_baudCombo->currentText());
        s.setValue(QStringLiteral("addr"), m_addrSpin->value());
        // Stored from the session's own mode, not from the combo's index.
        s.setValue(QStringLiteral("linkMode"), m_session->isNetMode() ? QStringLiteral("net") : QStringLiteral("serial"));
        s.setValue(QStringLiteral("netHost"), m_ipEdit->text().trimmed());
        s.setValue(QStringLiteral("netPort"), m_netPortSpin->value());
        // Pages not built yet have changed nothing of theirs.
        if (pagesBuilt())
            s.setValue(QStringLiteral("harmUnit"), m_harmonicPanel->currentUnit());
    }
    if (!pagesBuilt())
        return;
    m_waveformPanel->saveSettings();
    m_recordPanel->saveRecordSettings();
}
