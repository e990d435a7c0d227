/*
 * Checks that Qt's own dialogs and standard buttons follow the interface language. The first test
 * offers folders without translation files. The data-driven one stores a language in the settings,
 * runs prepareApplication and reads the texts of newly built dialogs. Both judge a text by whether
 * hasChinese finds a Chinese character in it. The English row has to come before the Chinese one,
 * which is skipped where Qt's Chinese file is not installed.
 */
#include "catalog.h"
#include "startup.h"
#include "testenv.h"
#include "toolkittranslation.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One character from U+4E00 to U+9FFF is enough, so "保存(S)" counts as Chinese; a full-width colon
// alone does not.
bool hasChinese(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    }
    return false;
}

// The texts a non-native save dialog shows on its buttons and labels.
QStringList fileDialogTexts()
{
    QFileDialog dialog;
    // The lookups below need Qt's own dialog, whose buttons and labels are child widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList texts;
    const auto* box = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (const QAbstractButton* b : box ? box->buttons() : QList<QAbstractButton*>())
        texts << b->text();
    // A name that is not found adds no text, so callers check the count before they judge the
    // texts.
    for (const char* name : {"fileNameLabel", "fileTypeLabel", "lookInLabel"}) {
        if (const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name)))
            texts << label->text();
    }
    return texts;
}

QStringList messageBoxButtonTexts()
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("t"),
                    QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QStringList texts;
    for (const QAbstractButton* b : box.buttons())
        texts << b->text();
    return texts;
}

bool qtChineseInstalled()
{
    for (const QString& dir : toolkitTranslationDirs(QString())) {
        if (QFileInfo(dir + QStringLiteral("/qtbase_zh_CN.qm")).isFile())
            return true;
    }
    return false;
}

} // namespace

// Runs in this order: nothing is installed before the Chinese start-up (translators stay
// on the application once installed).
class TestToolkitTranslation : public QObject
{
    Q_OBJECT
private slots:
    void missingFilesInstallNothing();
    void startup_data();
    void startup();
};

// A folder without Qt's files: nothing installed, nothing fails, Qt's English stays.
void TestToolkitTranslation::missingFilesInstallNothing()
{
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    const QStringList installed =
        installToolkitTranslations(*qApp, {empty.path(), empty.path() + QStringLiteral("/none")});
    QVERIFY2(installed.isEmpty(), qPrintable(installed.join(QLatin1Char(' '))));
    const QStringList texts = fileDialogTexts();
    QVERIFY(texts.size() >= 3);
    for (const QString& t : texts)
        QVERIFY2(!hasChinese(t), qPrintable(t));
}

void TestToolkitTranslation::startup_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("chinese");
    QTest::newRow("English") << "en" << false;
    QTest::newRow("中文") << "zh" << true;
}

// Start-up as the program does it: the file dialog and the standard buttons speak the
// interface's language.
void TestToolkitTranslation::startup()
{
    QFETCH(QString, language);
    QFETCH(bool, chinese);
    // Without Qt's file the Chinese row could only fail, so it is skipped.
    if (chinese && !qtChineseInstalled())
        LANTUO_SKIP_MISSING_PEER("qtbase_zh_CN.qm (qttranslations5-l10n / qt6-translations-l10n)");
    {
        // The block ends the QSettings object, which writes the value out before
        // prepareApplication runs.
        QSettings s(QStringLiteral("岚拓仪器"), QStringLiteral("LantuoHMI"));
        s.setValue(QStringLiteral("language"), language);
    }
    prepareApplication(*qobject_cast<QApplication*>(qApp), TestEnv::binDir());
    QCOMPARE(isEnglish(), !chinese);

    QStringList texts = fileDialogTexts() + messageBoxButtonTexts();
    // At least three texts from the file dialog plus the four message box buttons.
    QVERIFY(texts.size() >= 7);
    for (const QString& t : qAsConst(texts))
        QVERIFY2(hasChinese(t) == chinese, qPrintable(t));
    // The language flag is global and outlives the row.
    setEnglish(false);
}

QTEST_MAIN(TestToolkitTranslation)
#include "tst_toolkittranslation.moc"
