#include "tst_paramtools_support.h"

#include "startup.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QListWidget>
#include <QPainter>
#include <QScreen>

using namespace ParamTools;

// Pictures of the drop-down of choices and of the range warning, for the documents.
// Runs only when LANTUO_SCREENSHOT_DIR names the folder to write to (see
// tst_singlemeter_screens.cpp for the command).
class TstParamToolsScreens : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void choiceEditor();
    void rangeWarning();

private:
    QString m_dir;
};

void TstParamToolsScreens::initTestCase()
{
    m_dir = qEnvironmentVariable("LANTUO_SCREENSHOT_DIR");
    if (m_dir.isEmpty())
        QSKIP("LANTUO_SCREENSHOT_DIR not set");
    prepareApplication(*qApp);
}

void TstParamToolsScreens::choiceEditor()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5340A"}));
    Window w;
    w.window->resize(1100, 720);
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5340A"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    w.child<QListWidget>("navList")->setCurrentRow(1);
    paramButton(w, "读取全部")->click();
    QVERIFY(w.waitForStatus(QStringLiteral("读取全部完成: 成功 71 行, 失败 0 行"), 30000));
    const QVector<RegisterDef> regs = createProfile(QStringLiteral("5340A"))->paramRegisters();
    typeInto(w, rowOf(regs, 0x0042), QStringLiteral("2.5"));
    const int row = rowOf(regs, 0x006C);
    QTableWidget* table = w.paramTable();
    table->scrollToItem(table->item(row, 1), QAbstractItemView::PositionAtCenter);
    table->setCurrentCell(row, 1);
    table->editItem(table->item(row, 1));
    auto* combo = table->findChild<QComboBox*>(QStringLiteral("choiceEditor"));
    QVERIFY(combo);
    combo->showPopup();
    QWidget* popup = combo->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(popup));
    QTest::qWait(300);   // let the last repaint reach the screen

    // The popup is a window of its own: paint it over the main window where it stands.
    QPixmap shot = w.window->grab();
    QPainter painter(&shot);
    painter.drawPixmap(popup->mapToGlobal(QPoint()) - w.window->mapToGlobal(QPoint()), popup->grab());
    painter.end();
    QVERIFY(shot.save(m_dir + QStringLiteral("/param-choices.png")));
    combo->hidePopup();
}

void TstParamToolsScreens::rangeWarning()
{
    Simulator sim;
    QVERIFY(sim.start({"--port", "0", "--model", "5560"}));
    Window w;
    Answers answers(w);
    answers.answer = 1;
    QVERIFY(QTest::qWaitForWindowExposed(w.window.get()));
    w.connectTcp(QStringLiteral("5560"), sim.port());
    QVERIFY(w.waitForStatus(kInfoDone));
    w.child<QListWidget>("navList")->setCurrentRow(1);
    const int row = rowOf(createProfile(QStringLiteral("5560"))->paramRegisters(), 0x0042);
    typeInto(w, row, QStringLiteral("99"));
    paramButton(w, "写入本行")->click();
    QCOMPARE(w.prompts.size(), 1);

    // The box the seam shows for that prompt, shown without running it modally.
    QList<QAbstractButton*> buttons;
    const std::unique_ptr<QMessageBox> box = UserPrompt::buildMessageBox(w.window.get(), w.prompts[0], &buttons);
    box->setWindowModality(Qt::NonModal);
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QTest::qWait(300);
    QVERIFY(box->grab().save(m_dir + QStringLiteral("/param-range-warning.png")));
}

QTEST_MAIN(TstParamToolsScreens)
#include "tst_paramtools_screens.moc"
