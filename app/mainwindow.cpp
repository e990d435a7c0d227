#include "mainwindow.h"

#include "catalog.h"
#include "commlog.h"
#include "fixedrowheightdelegate.h"
#include "harmonicpanel.h"
#include "modelregistry.h"
#include "multimeterpanel.h"
#include "parampanel.h"
#include "realtimepanel.h"
#include "recordpanel.h"
#include "serialtransport.h"
#include "statustimes.h"
#include "tcptransport.h"
#include "theme.h"
#include "toolkitstyle.h"
#include "waveformpanel.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSerialPortInfo>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include <future>

namespace {

constexpr int NavWidth = 150;
constexpr int MultiMeterRow = 4;
constexpr int DefaultNetPort = 2000;

QLabel* barLabel(const QString& text, bool fixed = true)
{
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("barLabel"));
    if (fixed)
        label->setSizePolicy(QSizePolicy::Fixed, label->sizePolicy().verticalPolicy());
    return label;
}

QHBoxLayout* barRow()
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    return row;
}

// A minimum width never below what the texts need: a fixed pixel minimum would let the
// layout squeeze "Ethernet" or "Disconnect" out of their controls.
void keepWhole(QWidget* w, int minimum, const QStringList& texts = {})
{
    w->ensurePolished();
    int needed = w->sizeHint().width();
    if (auto* button = qobject_cast<QPushButton*>(w)) {
        const QString shown = button->text();
        for (const QString& t : texts) {
            button->setText(t);
            needed = qMax(needed, button->sizeHint().width());
        }
        button->setText(shown);
    }
    w->setMinimumWidth(qMax(minimum, needed));
}

// 150 px, or more where a translated item would not fit beside the list's right border.
int navListWidth(QListWidget* list)
{
    constexpr int Border = 1;
    constexpr int Slack = 4;
    list->ensurePolished();
    return qMax(NavWidth, list->sizeHintForColumn(0) + 2 * list->frameWidth() + Border + Slack);
}

void useFixedRows(QComboBox* combo)
{
    combo->setItemDelegate(new FixedRowHeightDelegate(combo));
    combo->view()->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

} // namespace

MainWindow::MainWindow(QWidget* parent, PageBuild pages) : QMainWindow(parent)
{
    // Looking for serial ports reads thousands of device files; that goes on beside
    // building the window, which needs the list only once the bar is built.
    auto ports = std::async(std::launch::async, [] { return QSerialPortInfo::availablePorts(); });
    m_session = new MeterSession(this);

    setWindowTitle(translate("岚拓仪器上位机"));

    startNewLog();
    for (Transport* link : {static_cast<Transport*>(m_session->serialLink()),
                            static_cast<Transport*>(m_session->tcpLink())}) {
        connect(link, &Transport::connectedChanged, this, &MainWindow::onConnected);
        connect(link, &Transport::logMessage, this, [](const QString& text) { appendLog(text); });
    }

    buildUi();
    // Before the multi-meter page, which looks for ports itself: one search at a time.
    fillPorts(ports.get());
    if (pages == PageBuild::AtOnce)
        buildLatePages();
    else
        watchForFirstPaint();
    wirePages();
    wireRunInfo();
    buildShortcuts();

    m_connStateLabel = new QLabel(translate("○ 未连接"));
    m_connStateLabel->setObjectName(QStringLiteral("connStateLabel"));
    m_connStateLabel->setStyleSheet(QString::fromLatin1(ConnStateDisconnectedStyle));
    statusBar()->addPermanentWidget(m_connStateLabel);
    buildLinkHealth();
    wireSession();

    // The model's tiles and tables come with loadSettings, which applies the saved model.
    loadSettings();
    restoreSplitters(this);
    placeWindow();
    connect(m_modelCombo, qOverload<int>(&QComboBox::currentIndexChanged), this, &MainWindow::onModelSelected);
    statusBar()->showMessage(translate("未连接"));
    startJournal();
}

MainWindow::~MainWindow()
{
    // Child widgets die after this body; no auto-save may run on half-destroyed pages.
    for (QObject* sender : {static_cast<QObject*>(m_modelCombo), static_cast<QObject*>(m_linkModeCombo),
                            static_cast<QObject*>(m_portCombo), static_cast<QObject*>(m_baudCombo),
                            static_cast<QObject*>(m_addrSpin)})
        disconnect(sender, nullptr, this, nullptr);
    // The dock hides while its children go, after the links are gone.
    m_framesDock->toggleViewAction()->disconnect(this);
    // The run ends here too, so that it is not offered as abandoned at the next start.
    if (m_sampling)
        onSampling(false);
    onMultiSamplingStopped();
    disconnect(m_session, nullptr, this, nullptr);
    for (Transport* link : {static_cast<Transport*>(m_session->serialLink()),
                            static_cast<Transport*>(m_session->tcpLink())})
        disconnect(link, nullptr, this, nullptr);
    m_session->shutdown();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    ensurePages();
    if (!journalLetsClose()) {
        event->ignore();
        return;
    }
    prepareToClose();
    event->accept();
}

void MainWindow::prepareToClose()
{
    ensurePages();
    if (m_sampling)
        onSampling(false);
    onMultiSamplingStopped();
    saveSettings();
    saveWindowLayout();
    m_session->shutdown();
}

void MainWindow::buildUi()
{
    // Built from the window down, each widget made inside its parent: a finished tree
    // moved into the window has its fonts, palettes and style sheet worked out again for
    // every widget, once per level it is moved up.
    auto* central = new QWidget(this);
    setCentralWidget(central);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The bar's place stays as high on the multi-meter page, which has connection
    // controls of its own: the navigation list does not move when that page is chosen.
    auto* barStack = new QStackedWidget(central);
    barStack->setObjectName(QStringLiteral("barStack"));
    barStack->addWidget(buildAppBar(barStack));
    auto* titleBar = new QWidget(barStack);
    titleBar->setObjectName(QStringLiteral("titleBar"));
    titleBar->setAttribute(Qt::WA_StyledBackground, true);
    titleBar->setStyleSheet(QStringLiteral("QWidget#titleBar{background:#FFFFFF;border-bottom:1px solid #E4E7ED;}"));
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(20, 10, 20, 10);
    auto* title = new QLabel(translate("岚拓仪器上位机"), titleBar);
    title->setObjectName(QStringLiteral("titleOnly"));
    title->setStyleSheet(toolkitStyleSheet(QStringLiteral("color:#1F2329;font-size:15px;font-weight:500;")));
    auto* note = new QLabel(translate("多表召测使用本页自己的型号和连接"), titleBar);
    note->setObjectName(QStringLiteral("titleNote"));
    note->setStyleSheet(QStringLiteral("color:#909399;"));
    titleRow->addWidget(title);
    titleRow->addSpacing(16);
    titleRow->addWidget(note);
    titleRow->addStretch();
    barStack->addWidget(titleBar);
    layout->addWidget(barStack);
    layout->addWidget(buildBody(central), 1);
}

QWidget* MainWindow::buildAppBar(QWidget* parent)
{
    m_appBar = new QWidget(parent);
    m_appBar->setObjectName(QStringLiteral("appBar"));
    // A plain QWidget paints no style-sheet background without this.
    m_appBar->setAttribute(Qt::WA_StyledBackground, true);
    auto* bar = new QVBoxLayout(m_appBar);
    bar->setContentsMargins(20, 10, 20, 10);
    bar->setSpacing(8);

    QHBoxLayout* row1 = barRow();
    auto* title = new QLabel(translate("岚拓仪器上位机"), m_appBar);
    title->setObjectName(QStringLiteral("appTitle"));
    row1->addWidget(title);
    row1->addSpacing(16);

    row1->addWidget(barLabel(translate("型号")));
    m_modelCombo = new QComboBox(m_appBar);
    m_modelCombo->setObjectName(QStringLiteral("modelCombo"));
    m_modelCombo->addItems(modelNames());
    keepWhole(m_modelCombo, 130);
    m_modelCombo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    useFixedRows(m_modelCombo);
    row1->addWidget(m_modelCombo);
    row1->addSpacing(12);

    row1->addWidget(barLabel(translate("通讯")));
    m_linkModeCombo = new QComboBox(m_appBar);
    m_linkModeCombo->setObjectName(QStringLiteral("linkModeCombo"));
    m_linkModeCombo->addItems({translate("串口"), translate("网口")});
    keepWhole(m_linkModeCombo, 88);
    m_linkModeCombo->setToolTip(translate("串口 = RS-232/485;  网口 = Modbus RTU over TCP"));
    connect(m_linkModeCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::onLinkModeChanged);
    row1->addWidget(m_linkModeCombo);
    row1->addStretch();

    auto* about = new QPushButton(translate("关于"), m_appBar);
    about->setObjectName(QStringLiteral("aboutBtn"));
    about->setFlat(true);
    // Narrower padding than other buttons: in English row 1 is full at 1024 px.
    about->setStyleSheet(QStringLiteral("color:#5B6472;padding:6px 8px;"));
    connect(about, &QPushButton::clicked, this, &MainWindow::showAbout);
    row1->addWidget(about);
    row1->addSpacing(6);

    m_connectBtn = new QPushButton(translate("连 接"), m_appBar);
    m_connectBtn->setObjectName(QStringLiteral("primaryBtn"));
    // Wide enough for "断开" too, which it shows while connected.
    keepWhole(m_connectBtn, 96, {translate("连 接"), translate("断开")});
    connect(m_connectBtn, &QPushButton::clicked, this, &MainWindow::onConnectClicked);
    row1->addWidget(m_connectBtn);
    bar->addLayout(row1);

    QHBoxLayout* row2 = barRow();
    m_serialGroup = new QWidget(m_appBar);
    m_serialGroup->setObjectName(QStringLiteral("serialGroup"));
    // The theme's QWidget rule would paint the grey page background into the white bar.
    m_serialGroup->setStyleSheet(QStringLiteral("QWidget#serialGroup{background:transparent;}"));
    QHBoxLayout* serial = barRow();
    m_serialGroup->setLayout(serial);
    serial->addWidget(barLabel(translate("端口")));
    m_portCombo = new QComboBox(m_serialGroup);
    m_portCombo->setObjectName(QStringLiteral("portCombo"));
    m_portCombo->setMinimumWidth(220);
    m_portCombo->setMaximumWidth(320);
    // Any device can be typed in: virtual ports and ports added later are not listed.
    m_portCombo->setEditable(true);
    m_portCombo->setInsertPolicy(QComboBox::NoInsert);
    useFixedRows(m_portCombo);
    connect(m_portCombo, &QComboBox::currentTextChanged, m_portCombo, &QComboBox::setToolTip);
    serial->addWidget(m_portCombo);
    auto* refresh = new QPushButton(translate("刷新"), m_serialGroup);
    refresh->setObjectName(QStringLiteral("refreshBtn"));
    connect(refresh, &QPushButton::clicked, this, &MainWindow::refreshPorts);
    serial->addWidget(refresh);
    serial->addWidget(barLabel(translate("波特率")));
    m_baudCombo = new QComboBox(m_serialGroup);
    m_baudCombo->setObjectName(QStringLiteral("baudCombo"));
    m_baudCombo->addItems({QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                           QStringLiteral("57600"), QStringLiteral("115200"), QStringLiteral("2400"),
                           QStringLiteral("1200"), QStringLiteral("4800")});
    m_baudCombo->setCurrentText(QStringLiteral("115200"));
    keepWhole(m_baudCombo, 112);
    useFixedRows(m_baudCombo);
    serial->addWidget(m_baudCombo);
    row2->addWidget(m_serialGroup);

    m_netGroup = new QWidget(m_appBar);
    m_netGroup->setObjectName(QStringLiteral("netGroup"));
    m_netGroup->setStyleSheet(QStringLiteral("QWidget#netGroup{background:transparent;}"));
    QHBoxLayout* net = barRow();
    m_netGroup->setLayout(net);
    net->addWidget(barLabel(QStringLiteral("IP")));
    m_ipEdit = new QLineEdit(m_netGroup);
    m_ipEdit->setObjectName(QStringLiteral("ipEdit"));
    m_ipEdit->setPlaceholderText(QStringLiteral("192.168.1.200"));
    m_ipEdit->setMinimumWidth(150);
    connect(m_ipEdit, &QLineEdit::returnPressed, this, [this] {
        if (!m_session->isOpen())
            onConnectClicked();
    });
    net->addWidget(m_ipEdit);
    net->addWidget(barLabel(translate("端口")));
    m_netPortSpin = new QSpinBox(m_netGroup);
    m_netPortSpin->setObjectName(QStringLiteral("netPortSpin"));
    m_netPortSpin->setRange(1, 65535);
    m_netPortSpin->setValue(DefaultNetPort);
    m_netPortSpin->setMaximumWidth(88);
    net->addWidget(m_netPortSpin);
    m_netGroup->setVisible(false);
    row2->addWidget(m_netGroup);

    row2->addSpacing(8);
    row2->addWidget(barLabel(translate("地址")));
    m_addrSpin = new QSpinBox(m_appBar);
    m_addrSpin->setObjectName(QStringLiteral("addrSpin"));
    m_addrSpin->setRange(1, 255);
    m_addrSpin->setValue(1);
    m_addrSpin->setMinimumWidth(70);
    m_addrSpin->setToolTip(translate("从站地址 1~255(单表)"));
    row2->addWidget(m_addrSpin);
    auto* scan = new QPushButton(translate("扫描…"), m_appBar);
    scan->setObjectName(QStringLiteral("scanBtn"));
    scan->setToolTip(translate("在总线上查找仪表的地址和波特率"));
    // Narrower padding than other buttons, as the about button's: in English row 2 is
    // full at 1024 px.
    scan->setStyleSheet(QStringLiteral("padding:6px 8px;"));
    connect(scan, &QPushButton::clicked, this, &MainWindow::onScanClicked);
    row2->addWidget(scan);
    row2->addStretch();

    // In row 2 rather than row 1: in English row 1 cannot hold everything at 1024 px.
    row2->addWidget(barLabel(translate("语言"), false));
    m_languageCombo = new QComboBox(m_appBar);
    m_languageCombo->setObjectName(QStringLiteral("languageCombo"));
    m_languageCombo->addItems({QStringLiteral("中文"), QStringLiteral("English")});
    m_languageCombo->setCurrentIndex(isEnglish() ? 1 : 0);
    keepWhole(m_languageCombo, 92);
    m_languageCombo->setToolTip(translate("切换界面语言(重启程序后生效)"));
    connect(m_languageCombo, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &MainWindow::onLanguageChanged);
    row2->addWidget(m_languageCombo);
    bar->addLayout(row2);

    // Left to right, row by row.
    QWidget* order[] = {m_modelCombo, m_linkModeCombo, about,        m_connectBtn, m_portCombo,
                        refresh,      m_baudCombo,     m_ipEdit,     m_netPortSpin, m_addrSpin,
                        scan,         m_languageCombo};
    for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);

    return m_appBar;
}

QWidget* MainWindow::buildBody(QWidget* parent)
{
    auto* body = new QWidget(parent);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_navList = new QListWidget(body);
    m_navList->setObjectName(QStringLiteral("navList"));
    m_navList->addItems({translate("实时数据"), translate("参数设置"), translate("召测 / 趋势图"),
                         translate("谐波分析"), translate("多表召测"), translate("存储数据")});
    m_navList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_navList->setFixedWidth(navListWidth(m_navList));
    layout->addWidget(m_navList);

    auto* content = new QWidget(body);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(16, 14, 16, 14);
    contentLayout->setSpacing(0);
    m_pageStack = new QStackedWidget(content);
    m_pageStack->setObjectName(QStringLiteral("pageStack"));
    contentLayout->addWidget(m_pageStack);
    layout->addWidget(content, 1);

    // The other pages take the places held here when they are built.
    m_realtimePanel = new RealtimePanel(m_pageStack);
    m_pageStack->addWidget(m_realtimePanel);
    for (int page = m_pageStack->count(); page < m_navList->count(); ++page)
        m_pageStack->addWidget(new QWidget(m_pageStack));

    connect(m_navList, &QListWidget::currentRowChanged, this, &MainWindow::onNavRowChanged);
    m_navList->setCurrentRow(0);
    return body;
}

void MainWindow::onNavRowChanged(int row)
{
    if (row < 0)
        return;
    if (row >= FirstLatePageRow)
        ensurePages();
    m_pageStack->setCurrentIndex(row);
    // The bar is hidden there, its place kept (buildUi).
    static_cast<QStackedWidget*>(m_appBar->parentWidget())->setCurrentIndex(row == MultiMeterRow ? 1 : 0);
    restoreSplitters(m_pageStack->currentWidget());
}

void MainWindow::wirePages()
{
    if (pagesBuilt())
        wireLatePages();
}

void MainWindow::wireLatePages()
{
    connect(m_paramPanel, &ParamPanel::readRequested, this, &MainWindow::onParamRead);
    connect(m_paramPanel, &ParamPanel::writeRequested, this, &MainWindow::onParamWrite);
    connect(m_paramPanel, &ParamPanel::readAllStarted, this, &MainWindow::onParamReadAllStarted);
    connect(m_paramPanel, &ParamPanel::readAllQueued, this, &MainWindow::onParamReadAllQueued);
    connect(m_paramPanel, &ParamPanel::writeChangedRequested, this, &MainWindow::onParamWriteChanged);
    connect(m_paramPanel, &ParamPanel::saveRequested, this, &MainWindow::onParamSave);
    connect(m_paramPanel, &ParamPanel::loadRequested, this, &MainWindow::onParamLoad);

    connect(m_multiMeterPanel, &MultiMeterPanel::aboutToConnect, this, [this] {
        // The multi-meter page takes the bus: the main link must not come back for it,
        // and whatever runs on it ends now.
        m_session->cancelReconnect();
        if (!m_session->isOpen())
            return;
        if (m_sampling)
            onSampling(false);
        m_session->disconnectLink();
        m_connectBtn->setText(translate("连 接"));
    });

    connect(m_waveformPanel, &WaveformPanel::samplingRequested, this, &MainWindow::onSampling);
    connect(m_waveformPanel, &WaveformPanel::journalRequested, this, &MainWindow::onJournalRuns);
    connect(m_waveformPanel, &WaveformPanel::exportRequested, this, &MainWindow::onExport);
    connect(m_waveformPanel, &WaveformPanel::clearSamplesRequested, this, &MainWindow::onClearSamples);
    connect(m_waveformPanel, &WaveformPanel::unitChanged, this, &MainWindow::onSampleUnitChanged);

    connect(m_harmonicPanel, &HarmonicPanel::readRequested, this, &MainWindow::onHarmonicRead);
    connect(m_harmonicPanel, &HarmonicPanel::exportRequested, this, &MainWindow::onHarmonicExport);
    connect(m_harmonicPanel, &HarmonicPanel::unitChanged, this, &MainWindow::onHarmonicUnitChanged);

    connect(m_recordPanel, &RecordPanel::readRequested, this, &MainWindow::onRecordRead);
    connect(m_recordPanel, &RecordPanel::cancelRequested, this, &MainWindow::onRecordCancel);
    connect(m_recordPanel, &RecordPanel::continueRequested, this, &MainWindow::onRecordContinue);
    connect(m_recordPanel, &RecordPanel::exportRequested, this, &MainWindow::onRecordExport);
    connect(m_recordPanel, &RecordPanel::clearRequested, this, &MainWindow::onRecordClear);
    connect(m_recordPanel, &RecordPanel::recordControlRequested, this, &MainWindow::onRecordControl);
}
